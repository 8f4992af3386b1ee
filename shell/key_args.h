// Keys as commands take them: a key as typed or by its bytes
// (--key-hex HEX), the key ranges of list (--prefix, --from, --to), and a
// key as an error names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "base/status.h"
#include "explorer/state.h"

namespace vorn::shell {

using vorn::DecodeHex;  // bytes from hex digits (base/hex.h)

// A key argument as given.
struct KeyArg {
  std::string key;
  // Given by its bytes: always a key, never a word such as "..".
  bool byBytes = false;
};
// "--key-hex HEX" or "--key-hex=HEX" gives the key by its bytes; anything
// else (an argument that only looks like the option, its hex not decoding,
// included) is the key as typed, white space trimmed.
KeyArg ParseKeyArgument(std::string_view args);
inline std::string KeyArgument(std::string_view args) { return ParseKeyArgument(args).key; }

// Reads --prefix P, --from K and --to K from list's argument text; each
// value may be given as --key-hex HEX or --key-hex=HEX. Errors: an option
// without its value, hex that does not decode.
Result<explorer::State::KeyRange> ParseListRange(std::string_view args);
inline bool IsWholeBucket(const explorer::State::KeyRange& r) {
  return !r.from && !r.to && !r.prefix;
}

// The error of a read of key, naming the key where the error is about it:
// a key not found (NotFound), a key that names a bucket (InvalidArgument).
Status NamingKey(const Status& st, const std::string& key);

}  // namespace vorn::shell
