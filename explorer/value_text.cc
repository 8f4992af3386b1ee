#include "explorer/value_text.h"

#include <cstdio>

namespace vorn::explorer {

std::pair<codec::FieldType, ByteView> GetTypeAndValue(ByteView bytes) {
  if (bytes.absent() || bytes.empty()) return {codec::TypeNil, ByteView()};
  if (bytes.size() == 1) return {bytes[0], ByteView()};
  return {bytes[0], ByteView(bytes.data() + 1, bytes.size() - 1)};
}

std::optional<std::string> ListingValueText(codec::FieldType tag, ByteView payload,
                                            std::optional<codec::Undecodable>* undecodable) {
  if (payload.absent() || payload.empty()) return std::string("nil");
  return codec::FieldToString(tag, payload, undecodable);
}

std::string ValueText(ByteView stored, std::optional<codec::Undecodable>* undecodable) {
  auto [tag, payload] = GetTypeAndValue(stored);
  if (payload.absent() || payload.empty()) return "nil";
  if (auto text = codec::FieldToString(tag, payload, undecodable)) return std::move(*text);
  return HexDump(stored);
}

std::string HexDump(ByteView bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  const size_t n = bytes.size();
  out.reserve((n / 16 + 2) * 80);
  char offset[24];
  for (size_t line = 0; line < n; line += 16) {
    std::snprintf(offset, sizeof offset, "%08zx", line);
    out += offset;
    out += "  ";
    for (size_t i = 0; i < 16; ++i) {
      if (line + i < n) {
        uint8_t b = bytes[line + i];
        out += kHex[b >> 4];
        out += kHex[b & 15];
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
  std::snprintf(offset, sizeof offset, "%08zx", n);
  out += offset;
  return out;
}

}  // namespace vorn::explorer
