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

}  // namespace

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
  // A word in double quotes is a key as it stands, spaces and all.
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i].quoted ? std::string_view() : words[i].text;
    std::optional<std::string>* target = word == "--prefix" ? &range.prefix
                                         : word == "--from" ? &range.from
                                         : word == "--to"   ? &range.to
                                                            : nullptr;
    if (target == nullptr) continue;
    const std::string option(word);
    if (i + 1 >= words.size()) return Status::InvalidArgument(option + " needs a key");
    const Word& next = words[++i];
    std::string_view value = next.text;
    if (next.quoted) {
      *target = std::string(value);
      continue;
    }
    if (value == kKeyHex) {
      if (i + 1 >= words.size())
        return Status::InvalidArgument(option + " --key-hex needs hex digits");
      value = words[++i].text;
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
