// The labels of the codec's value types, as the listing's Type column shows
// them.
#pragma once

#include <string>
#include <string_view>

#include "codec/typed_bucket.h"

namespace vorn::explorer {

// The label as a view of a static text, for listings that keep no copy;
// inline, as a listing asks for it at every row.
inline std::string_view TypeLabel(codec::FieldType field_type) {
  return codec::NamesOfTag(field_type).label;
}

}  // namespace vorn::explorer
