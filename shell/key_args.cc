#include "shell/key_args.h"

#include <vector>

#include "explorer/errors.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

constexpr std::string_view kKeyHex = "--key-hex";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits at runs of white space.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < s.size();) {
    if (IsSpace(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !IsSpace(s[j])) ++j;
    words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// A key as an error names it: as typed, and in hex when it is not valid
// UTF-8 (or holds control characters a log line would escape).
std::string KeyInError(const std::string& key) {
  std::string out = ShownOnErr(machine::LossyUtf8(key), false);
  if (!machine::IsValidUtf8(key) || out != key) {
    out += " (hex ";
    machine::AppendHex(out, key);
    out += ")";
  }
  return out;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = Nibble(hex[i]), lo = Nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

KeyArg ParseKeyArgument(std::string_view args) {
  const std::string_view arg = TrimSpace(args);
  if (arg.substr(0, kKeyHex.size()) == kKeyHex && arg.size() > kKeyHex.size()) {
    const char after = arg[kKeyHex.size()];
    if (after == '=' || IsSpace(after)) {
      if (auto key = DecodeHex(TrimSpace(arg.substr(kKeyHex.size() + 1)))) {
        return {std::move(*key), true};
      }
    }
  }
  return {std::string(arg), false};
}

Result<explorer::State::KeyRange> ParseListRange(std::string_view args) {
  explorer::State::KeyRange range;
  const std::vector<std::string_view> words = Words(args);
  for (size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string>* target = words[i] == "--prefix" ? &range.prefix
                                         : words[i] == "--from" ? &range.from
                                         : words[i] == "--to"   ? &range.to
                                                                : nullptr;
    if (target == nullptr) continue;
    const std::string option(words[i]);
    if (i + 1 >= words.size()) return Status::InvalidArgument(option + " needs a key");
    std::string_view value = words[++i];
    if (value == kKeyHex) {
      if (i + 1 >= words.size())
        return Status::InvalidArgument(option + " --key-hex needs hex digits");
      value = words[++i];
    } else if (value.substr(0, kKeyHex.size() + 1) == "--key-hex=") {
      value = value.substr(kKeyHex.size() + 1);
    } else {
      *target = std::string(value);
      continue;
    }
    auto bytes = DecodeHex(value);
    if (!bytes)
      return Status::InvalidArgument(option + ": invalid hex: " + ShownOnErr(value, false));
    *target = std::move(*bytes);
  }
  return range;
}

Status NamingKey(const Status& st, const std::string& key) {
  if (st.ok()) return st;
  if (st.Is(explorer::ErrKeyNotFound()))
    return Status::NotFound("key not found: " + KeyInError(key));
  if (st.Is(explorer::ErrIsABucket())) {
    return Status::InvalidArgument("key names a bucket, not a value: " + KeyInError(key));
  }
  return st;
}

}  // namespace vorn::shell
