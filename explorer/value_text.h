// Stored values as text: split into tag and payload, decoded by the codec,
// or shown as a hex dump when the codec has no text for them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/byte_view.h"
#include "codec/typed_bucket.h"

namespace vorn::explorer {

// Tag and payload of a stored value. An absent or empty value is TypeNil with
// no payload; a lone tag byte has an absent payload.
std::pair<codec::FieldType, ByteView> GetTypeAndValue(ByteView bytes);

// The value text of a listing row: "nil" for a value without payload,
// otherwise the codec's text, which may be none. What the codec rejected is
// handed back in *undecodable, when given.
std::optional<std::string> ListingValueText(codec::FieldType tag, ByteView payload,
                                            std::optional<codec::Undecodable>* undecodable = nullptr);

// The display text of a stored value: "nil" without payload, the codec's text
// otherwise, and a hex dump of the whole value when the codec has none. What
// the codec rejected is handed back in *undecodable, when given.
std::string ValueText(ByteView stored, std::optional<codec::Undecodable>* undecodable = nullptr);

// Lines of 16 bytes: an 8-digit hex offset, the bytes in hex (an extra space
// after the eighth) and the printable ASCII column between bars; then a line
// with the total length. Lines are separated by "\n", no trailing line end.
std::string HexDump(ByteView bytes);

}  // namespace vorn::explorer
