// The commands' results in the machine formats, the format command, get,
// key arguments given by their bytes (--key-hex) and key ranges of list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pagestore/check.h"
#include "shell/action.h"

namespace vorn::shell {

// format [text|json|jsonl|csv|tsv]: without a name, writes the one in
// force; with a valid name, sets it and writes nothing.
Outcome SetFormat(explorer::State& state, CommandRegistry& registry, std::string_view args);

// get [--hex] KEY: the payload of KEY's value, byte for byte (or as hex
// text), alone on standard output. A missing key, or one that names a
// bucket, is an error naming the key.
Outcome GetPayload(explorer::State& state, CommandRegistry& registry, std::string_view args);
// A word that begins with "-": the options of get's row; otherwise the keys.
console::SuggestionList GetSuggester(explorer::State& state, const console::InputDocument& d);

// Bytes from hex digits (either case, an even number of them); none otherwise.
std::optional<std::string> DecodeHex(std::string_view hex);

// A key argument: "--key-hex HEX" or "--key-hex=HEX" gives the key by its
// bytes; anything else (an argument that only looks like the option, its
// hex not decoding, included) is the key as typed, white space trimmed.
std::string KeyArgument(std::string_view args);

// Reads --prefix P, --from K and --to K from list's argument text; each
// value may be given as --key-hex HEX or --key-hex=HEX. Errors: an option
// without its value, hex that does not decode.
Result<explorer::State::KeyRange> ParseListRange(std::string_view args);
inline bool IsWholeBucket(const explorer::State::KeyRange& r) {
  return !r.from && !r.to && !r.prefix;
}

// The listing of the current bucket's keys in a range, skip and limit
// applied, in the given machine format (command: the name in the document).
Status ListMachine(explorer::State& state, OutputFormat format, std::string_view command,
                   const explorer::State::KeyRange& range, int64_t skip, int64_t limit);
// The same rows in the text layout, read by seeking: the cost follows the
// rows listed.
Status ListRangeText(explorer::State& state, const explorer::State::KeyRange& range, int64_t skip,
                     int64_t limit);

Status CountMachine(explorer::State& state, OutputFormat format);
Status PathMachine(explorer::State& state, OutputFormat format);
Status ShowMachine(explorer::State& state, OutputFormat format, const std::string& key);
Status BucketStatsMachine(explorer::State& state, OutputFormat format);
Status DbStatsMachine(explorer::State& state, OutputFormat format);
// The report of check as one record.
void CheckMachine(const pagestore::CheckReport& report, OutputFormat format);
// Walks that meet damage in some buckets go on past them: their outcome
// says so.
Outcome TreeMachine(explorer::State& state, OutputFormat format, int64_t depth, size_t maxShown);
struct FindOptions;
Outcome FindMachine(explorer::State& state, OutputFormat format, const FindOptions& opts);

}  // namespace vorn::shell
