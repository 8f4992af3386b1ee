#include "shell/load.h"

#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "explorer/new_db.h"
#include "shell/listing.h"
#include "shell/load_records.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

const char kUsage[] = "usage: load RECORDS NEWFILE [--format json|jsonl|csv|tsv] [--force]";

struct LoadArgs {
  std::string records, target;
  std::optional<OutputFormat> format;
  bool force = false;
};

Result<LoadArgs> ParseLoadArgs(std::string_view args) {
  LoadArgs parsed;
  std::vector<std::string> files;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const bool option = !w.quoted && w.text.starts_with("--");
    if (option && w.text == "--format" && i + 1 < words.size()) {
      parsed.format = ParseFormatName(words[++i].text);
      if (!parsed.format || *parsed.format == OutputFormat::Text)
        return Status::InvalidArgument(kUsage);
    } else if (option && w.text == "--force") {
      parsed.force = true;
    } else if (option || w.text.empty()) {
      return Status::InvalidArgument(kUsage);
    } else {
      files.emplace_back(w.text);
    }
  }
  if (files.size() != 2) return Status::InvalidArgument(kUsage);
  parsed.records = files[0];
  parsed.target = files[1];
  return parsed;
}

}  // namespace

Outcome LoadRecords(explorer::State& state, CommandRegistry&, std::string_view args) {
  auto parsed = ParseLoadArgs(args);
  if (!parsed.ok()) return parsed.status();
  OutputFormat format;
  if (parsed->format) {
    format = *parsed->format;
  } else {
    auto found = DetectRecordsFormat(parsed->records);
    if (!found.ok()) return found.status();
    format = *found;
  }
  explorer::NewDbOptions options;
  options.replace = parsed->force;
  options.stream = true;
  options.strict = true;
  auto produce = [&](const std::function<Status(explorer::NewKey &&)>& emit) {
    return ReadRecords(parsed->records, format, emit);
  };
  auto written = explorer::WriteNewDb(state.HasStore() ? &state.Store() : nullptr, parsed->target,
                                      produce, options);
  if (!written.ok()) return written.status();
  console::Out(ShownOnOut("load: " + std::to_string(written->keys) + " keys in " +
                              std::to_string(written->buckets) + " buckets, " +
                              std::to_string(written->bytes) + " bytes written to " +
                              parsed->target + ", checked ok\n",
                          true));
  return Outcome();
}

}  // namespace vorn::shell
