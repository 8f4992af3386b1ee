/*
 * Copies the static label into a string the caller owns.
 */
#include "explorer/type_labels.h"

namespace vorn::explorer {

std::string TypeToString(codec::FieldType field_type) { return std::string(TypeLabel(field_type)); }

}  // namespace vorn::explorer
