#include "explorer/type_labels.h"

namespace vorn::explorer {

std::string TypeToString(codec::FieldType field_type) { return std::string(TypeLabel(field_type)); }

std::string_view TypeLabel(codec::FieldType field_type) {
  switch (field_type) {
    case codec::TypeBool: return "bool";
    case codec::TypeInt32: return "int32";
    case codec::TypeInt64: return "int64";
    case codec::TypeFloat64: return "float64";
    case codec::TypeString: return "string";
    case codec::TypeTime: return "date.Time";
    case codec::TypeNil: return "nil";
    default: return "unknown";
  }
}

}  // namespace vorn::explorer
