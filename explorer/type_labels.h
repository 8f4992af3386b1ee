// The labels of the codec's value types, as the listing's Type column shows
// them.
#pragma once

#include <string>
#include <string_view>

#include "codec/typed_bucket.h"

namespace vorn::explorer {

std::string TypeToString(codec::FieldType field_type);
// The same label as a view of a static text, for listings that keep no
// copy; inline, as a listing asks for it at every row.
inline std::string_view TypeLabel(codec::FieldType field_type) {
  switch (field_type) {
    case codec::TypeBool:
      return "bool";
    case codec::TypeInt32:
      return "int32";
    case codec::TypeInt64:
      return "int64";
    case codec::TypeFloat64:
      return "float64";
    case codec::TypeString:
      return "string";
    case codec::TypeTime:
      return "date.Time";
    case codec::TypeNil:
      return "nil";
    default:
      return "unknown";
  }
}

}  // namespace vorn::explorer
