// Small helpers of the explorer core: the path key, splitting a stored value
// into tag and payload, type labels and the hex dump of values the codec
// cannot render.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_view.h"
#include "codec/typed_bucket.h"

namespace vorn::explorer {

// The elements of path joined with "." ("" at the root). Display only: the
// caches key on the elements themselves, since names may hold dots.
std::string pathKey(const std::vector<std::string>& path);

// Tag and payload of a stored value. An absent or empty value is TypeNil with
// no payload; a lone tag byte has an absent payload.
std::pair<codec::FieldType, ByteView> GetTypeAndValue(ByteView bytes);

std::string TypeToString(codec::FieldType field_type);
// The same label as a view of a static text, for listings that keep no copy.
std::string_view TypeLabel(codec::FieldType field_type);

// The value text of a listing row: "nil" for a value without payload,
// otherwise the codec's text, which may be none.
std::optional<std::string> ListingValueText(codec::FieldType tag, ByteView payload);

// The display text of a stored value: "nil" without payload, the codec's text
// otherwise, and a hex dump of the whole value when the codec has none.
std::string ValueText(ByteView stored);

// Lines of 16 bytes: an 8-digit hex offset, the bytes in hex (an extra space
// after the eighth) and the printable ASCII column between bars; then a line
// with the total length. Lines are separated by "\n", no trailing line end.
std::string HexDump(ByteView bytes);

}  // namespace vorn::explorer
