#include "explorer/value_text.h"

#include <charconv>
#include <cstdio>

#include "base/hex.h"
#include "explorer/entry_list.h"

namespace vorn::explorer {

std::pair<codec::FieldType, ByteView> GetTypeAndValue(ByteView bytes) {
  if (bytes.absent() || bytes.empty()) return {codec::TypeNil, ByteView()};
  if (bytes.size() == 1) return {bytes[0], ByteView()};
  return {bytes[0], ByteView(bytes.data() + 1, bytes.size() - 1)};
}

std::optional<std::string_view> ListingValueTextView(
    codec::FieldType tag, ByteView payload, std::string& storage,
    std::optional<codec::Undecodable>* undecodable) {
  if (payload.absent() || payload.empty()) return std::string_view("nil");
  if (tag == codec::TypeString) return payload.str();
  if (tag == codec::TypeInt32 || tag == codec::TypeInt64) {
    // The digits std::to_string gives, written into the room storage has.
    const std::optional<int64_t> v = codec::FieldToInt64(tag, payload);
    if (!v) return std::nullopt;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *v).ptr;
    storage.assign(digits, size_t(end - digits));
    return std::string_view(storage);
  }
  std::optional<std::string> text = codec::FieldToString(tag, payload, undecodable);
  if (!text) return std::nullopt;
  storage = std::move(*text);
  return std::string_view(storage);
}

std::optional<std::string_view> KeptListingValueText(
    codec::FieldType tag, ByteView payload, std::string& storage, bool* cut,
    std::optional<codec::Undecodable>* undecodable) {
  const std::optional<std::string_view> text =
      ListingValueTextView(tag, payload, storage, undecodable);
  *cut = text && text->size() > kKeptValueBytes;
  if (!text) return std::nullopt;
  return text->substr(0, kKeptValueBytes);
}

namespace {

// Dump lines in a piece: 79 bytes each, about 64 KiB.
constexpr size_t kDumpLines = 800;

void AppendDumpLine(std::string& out, ByteView bytes, size_t line) {
  const size_t n = bytes.size();
  char offset[24];
  std::snprintf(offset, sizeof offset, "%08zx", line);
  out += offset;
  out += "  ";
  for (size_t i = 0; i < 16; ++i) {
    if (line + i < n) {
      AppendHexByte(out, bytes[line + i]);
      out += ' ';
    } else {
      out += "   ";
    }
    if (i == 7) out += ' ';
  }
  out += " |";
  for (size_t i = line; i < n && i < line + 16; ++i) {
    uint8_t b = bytes[i];
    out += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
  }
  out += "|\n";
}

}  // namespace

std::string ValueText(ByteView stored, std::optional<codec::Undecodable>* undecodable) {
  std::string text;
  WriteValueText(
      stored, [&text](std::string_view piece) { text.append(piece); },
      [undecodable](const codec::Undecodable& u) {
        if (undecodable) *undecodable = u;
      });
  return text;
}

void WriteValueText(ByteView stored, const TextSink& write,
                    const std::function<void(const codec::Undecodable&)>& rejected) {
  auto [tag, payload] = GetTypeAndValue(stored);
  if (payload.absent() || payload.empty()) return write("nil");
  if (tag == codec::TypeString) {
    // The text is the payload's bytes as stored: handed out in place.
    const std::string_view text = payload.str();
    // 150000 bytes go out as pieces of 65536, 65536 and 18928.
    for (size_t at = 0; at < text.size(); at += kValuePiece) write(text.substr(at, kValuePiece));
    return;
  }
  std::optional<codec::Undecodable> undecodable;
  std::optional<std::string> text = codec::FieldToString(tag, payload, &undecodable);
  if (undecodable && rejected) rejected(*undecodable);
  if (text) return write(*text);
  // The dump covers stored, not payload, so offset 0 shows the tag byte.
  WriteHexDump(stored, write);
}

void WriteHexDump(ByteView bytes, const TextSink& write) {
  const size_t n = bytes.size();
  std::string piece;
  // The room beyond kDumpLines full lines leaves space for the closing length line.
  piece.reserve((kDumpLines + 1) * 80);
  for (size_t line = 0; line < n; line += 16) {
    AppendDumpLine(piece, bytes, line);
    // Tested after whole lines, so no line is split between pieces.
    if (piece.size() >= kDumpLines * 79) {
      write(piece);
      piece.clear();
    }
  }
  char offset[24];
  // The length is in hex like the offsets: 20 bytes end with "00000014". An empty input gives this
  // line alone.
  std::snprintf(offset, sizeof offset, "%08zx", n);
  piece += offset;
  write(piece);
}

}  // namespace vorn::explorer
