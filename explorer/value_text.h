// Stored values as text: split into tag and payload, decoded by the codec,
// or shown as a hex dump when the codec has no text for them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/byte_view.h"
#include "codec/typed_bucket.h"

namespace vorn::explorer {

// Tag and payload of a stored value. An absent or empty value is TypeNil with
// no payload; a lone tag byte has an absent payload.
std::pair<codec::FieldType, ByteView> GetTypeAndValue(ByteView bytes);

// The value text of a listing row: "nil" for a value without payload,
// otherwise the codec's text, which may be none. No copy is made where none
// is needed: a string's text is its stored bytes in place, an integer's
// digits and any other text are made in storage (its room reused). What the
// codec rejected is handed back in *undecodable, when given.
std::optional<std::string_view> ListingValueTextView(
    codec::FieldType tag, ByteView payload, std::string& storage,
    std::optional<codec::Undecodable>* undecodable = nullptr);

// Receives a text in pieces, in order.
using TextSink = std::function<void(std::string_view)>;
// The largest piece WriteValueText hands out, about.
inline constexpr size_t kValuePiece = size_t(64) << 10;

// The value text of a listing row as a list keeps it (EntryList): no more
// than kKeptValueBytes of ListingValueTextView, *cut set when it was longer. A
// string's text is a view of its stored bytes, read no further than that;
// any other text is made in storage.
std::optional<std::string_view> KeptListingValueText(
    codec::FieldType tag, ByteView payload, std::string& storage, bool* cut,
    std::optional<codec::Undecodable>* undecodable = nullptr);

// The display text of a stored value: "nil" without payload, the codec's text
// otherwise, and a hex dump of the whole value when the codec has none. What
// the codec rejected is handed back in *undecodable, when given.
std::string ValueText(ByteView stored, std::optional<codec::Undecodable>* undecodable = nullptr);
// The same text handed to write in pieces of at most about 64 KiB, so that
// a large value is never held whole a second time: a string's pieces are
// views of the stored bytes, a hex dump is made a piece at a time. What the
// codec rejected goes to rejected, when given, before the first piece.
void WriteValueText(ByteView stored, const TextSink& write,
                    const std::function<void(const codec::Undecodable&)>& rejected = nullptr);

// Lines of 16 bytes: an 8-digit hex offset, the bytes in hex (an extra space
// after the eighth) and the printable ASCII column between bars; then a line
// with the total length. Lines are separated by "\n", no trailing line end.
// Handed to write in pieces of whole lines.
void WriteHexDump(ByteView bytes, const TextSink& write);

}  // namespace vorn::explorer
