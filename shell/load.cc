#include "shell/load.h"

#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "explorer/new_db.h"
#include "shell/file_names.h"
#include "pagestore/platform.h"
#include "shell/listing.h"
#include "shell/load_records.h"
#include "shell/machine.h"
#include "shell/record_target.h"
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
    auto format = TakeRecordFormat(words, i, kUsage);
    if (!format.ok()) return format.status();
    if (*format) {
      parsed.format = *format;
    } else if (option && w.text == "--force") {
      parsed.force = true;
    } else if (option || w.text.empty()) {
      return Status::InvalidArgument(kUsage);
    } else {
      files.push_back(ExpandHome(w.text));
    }
  }
  if (files.size() != 2) return Status::InvalidArgument(kUsage);
  parsed.records = files[0];
  parsed.target = files[1];
  return parsed;
}

// The records are read while the new file is written: never the same file,
// by identity, whatever names reach it.
Status NotTheRecords(const std::string& records, const std::string& target) {
  auto a = pagestore::OpenFile(records, /*read_only=*/true);
  auto b = pagestore::OpenFile(target, /*read_only=*/true);
  if (!a.ok() || !b.ok()) return Status::OK();
  auto same = (*a)->SameFileAs(**b);
  if (same.ok() && *same) return Status::InvalidArgument(target + " is the records file");
  return Status::OK();
}

}  // namespace

Outcome LoadRecords(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  auto parsed = ParseLoadArgs(args);
  if (!parsed.ok()) return parsed.status();
  if (Status s = NotTheRecords(parsed->records, parsed->target); !s.ok()) return s;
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
  if (registry.session.format != OutputFormat::Text) {
    machine::Renderer out(registry.session.format, false);
    out.Single({machine::Label("command", "load"), machine::Bytes("records", parsed->records),
                machine::Label("format", FormatName(format)), machine::Bytes("db", parsed->target),
                machine::Uint("keys", written->keys), machine::Uint("buckets", written->buckets),
                machine::Uint("bytes", written->bytes), machine::Bool("sorted", written->sorted)});
    out.Finish();
    return Outcome();
  }
  if (console::Quiet()) return Outcome();  // -q says only what is wrong
  console::Out(ShownOnOut("load: " + std::to_string(written->keys) + " keys in " +
                              std::to_string(written->buckets) + " buckets, " +
                              std::to_string(written->bytes) + " bytes written to " +
                              parsed->target + ", checked ok\n",
                          true));
  return Outcome();
}

}  // namespace vorn::shell
