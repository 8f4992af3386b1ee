#include "shell/salvage.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "explorer/new_file.h"
#include "explorer/salvage.h"
#include "shell/file_names.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/record_target.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

using machine::Record;
using pagestore::SalvageReport;
using pagestore::SalvageSource;

const char kUsage[] =
    "usage: salvage [FILE] [--format json|jsonl|csv|tsv] [--db NEWFILE] [--free] [--force]";

struct SalvageArgs {
  std::string file;  // records to this file; empty: standard output
  std::string db;    // a new database file instead of records
  std::optional<OutputFormat> format;
  bool free = false;
  bool force = false;
};

Result<SalvageArgs> ParseSalvageArgs(std::string_view args) {
  SalvageArgs parsed;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const bool option = !w.quoted && w.text.starts_with("--");
    auto format = TakeRecordFormat(words, i, kUsage);
    if (!format.ok()) return format.status();
    if (*format) {
      parsed.format = *format;
    } else if (option && w.text == "--db" && i + 1 < words.size() && parsed.db.empty()) {
      parsed.db = ExpandHome(words[++i].text);
      if (parsed.db.empty()) return Status::InvalidArgument(kUsage);
    } else if (option && w.text == "--free") {
      parsed.free = true;
    } else if (option && w.text == "--force") {
      parsed.force = true;
    } else if (option || !parsed.file.empty() || w.text.empty()) {
      return Status::InvalidArgument(kUsage);
    } else {
      parsed.file = ExpandHome(w.text);
    }
  }
  if (!parsed.db.empty() && (!parsed.file.empty() || parsed.format))
    return Status::InvalidArgument(kUsage);
  return parsed;
}

uint64_t TotalKeys(const SalvageReport& r) {
  uint64_t n = 0;
  for (uint64_t k : r.keys) n += k;
  return n;
}

// The summary's lines: keys by source, buckets, pages read, and each page
// that could not be read with its reason.
std::vector<std::string> SummaryLines(const SalvageReport& r) {
  std::string keys = "salvage: " + std::to_string(TotalKeys(r)) + " keys (";
  for (int i = 0; i < pagestore::salvageSourceCount; ++i) {
    keys += std::string(i ? ", " : "") +
            pagestore::SalvageSourceName(static_cast<SalvageSource>(i)) + " " +
            std::to_string(r.keys[i]);
  }
  keys += ") in " + std::to_string(r.buckets) + " buckets; " + std::to_string(r.pagesRead) +
          " pages read, " + std::to_string(r.unreadable.size()) + " unreadable";
  std::vector<std::string> lines = {keys};
  for (const pagestore::SalvageProblem& p : r.unreadable)
    lines.push_back("unreadable page " + std::to_string(p.page) + ": " + p.reason);
  if (!r.unreadable.empty()) lines.push_back("some data may be lost");
  return lines;
}

// The summary's fields, after those of the record they end.
void AppendSummary(Record& out, const SalvageReport& r, std::vector<Record>& problems) {
  problems.clear();
  for (const pagestore::SalvageProblem& p : r.unreadable)
    problems.push_back({machine::Uint("page", p.page), machine::Bytes("reason", p.reason)});
  out.insert(out.end(),
             {machine::Uint("keys", TotalKeys(r)), machine::Uint("newest", r.keys[0]),
              machine::Uint("previous", r.keys[1]), machine::Uint("orphan", r.keys[2]),
              machine::Uint("free", r.keys[3]), machine::Uint("buckets", r.buckets),
              machine::Uint("pages_read", r.pagesRead), machine::Array("unreadable", problems),
              machine::Bool("data_may_be_lost", !r.unreadable.empty())});
}

// Hands each salvaged key to the renderer as a record.
class SalvageRows {
 public:
  SalvageRows(const explorer::State& state, machine::Renderer& out) : state_(state), out_(out) {
    static const std::vector<std::string_view> kColumns = {
        "path", "key", "type", "tag", "value", "sequence", "source", "page", "txid"};
    head_ = {machine::Label("command", "salvage"), machine::Path("path", state.Path())};
    out_.BeginRows(head_, kColumns);
  }

  bool Key(const pagestore::SalvagedKey& k) {
    if (console::OutputStopped()) return false;
    row_.clear();
    row_.push_back(machine::Path("path", *k.path));
    row_.push_back(machine::Bytes("key", k.key.str()));
    std::optional<codec::Undecodable> undecodable;
    machine::AppendValueFields(row_, k.value, datetime_, &undecodable);
    state_.ReportUndecodable(undecodable);
    // In every row, so that CSV and TSV cells stay under their columns.
    row_.push_back(k.value.absent() ? machine::Uint("sequence", k.sequence)
                                    : machine::Null("sequence"));
    row_.push_back(machine::Label("source", pagestore::SalvageSourceName(k.source)));
    row_.push_back(machine::Uint("page", k.page));
    row_.push_back(k.txid_ != 0 ? machine::Uint("txid", k.txid_) : machine::Null("txid"));
    out_.Row(row_);
    return true;
  }

  void End(const SalvageReport& r) {
    Record tail;
    AppendSummary(tail, r, problems_);
    out_.EndRows(tail);
  }

 private:
  const explorer::State& state_;
  machine::Renderer& out_;
  Record head_, row_;
  std::vector<Record> problems_;
  std::string datetime_;
};

// Unreadable pages are damage met: the command fails.
Outcome Lost(const SalvageReport& r) {
  return r.unreadable.empty() ? Outcome() : Outcome::Found(Outcome::Finding::kDamage);
}

Outcome SalvageToDb(explorer::State& state, const SalvageArgs& args, OutputFormat format) {
  auto result =
      explorer::SalvageToNewDb(state.Store(), state.Path(), args.free, args.db, args.force);
  if (!result.ok()) return result.status();
  if (format != OutputFormat::Text) {
    // One record: the summary and what was written.
    std::vector<Record> problems;
    Record r = {machine::Label("command", "salvage"), machine::Path("path", state.Path()),
                machine::Bytes("db", args.db)};
    AppendSummary(r, result->report, problems);
    r.insert(r.end(), {machine::Uint("written_keys", result->written.keys),
                       machine::Uint("written_buckets", result->written.buckets),
                       machine::Uint("bytes", result->written.bytes)});
    machine::Renderer out(format, false);
    out.Single(r);
    out.Finish();
    return Lost(result->report);
  }
  // -q says only what is wrong: a whole salvage is not reported.
  if (result->report.unreadable.empty() && console::Quiet()) return Outcome();
  std::string out;
  for (const std::string& line : SummaryLines(result->report)) out += line + "\n";
  out += "salvage: " + std::to_string(result->written.keys) + " keys in " +
         std::to_string(result->written.buckets) + " buckets, " +
         std::to_string(result->written.bytes) + " bytes written to " + args.db + ", checked ok\n";
  console::Out(ShownOnOut(out, true));
  return Lost(result->report);
}

}  // namespace

Outcome SalvageSubtree(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  auto parsed = ParseSalvageArgs(args);
  if (!parsed.ok()) return parsed.status();
  if (!parsed->db.empty()) return SalvageToDb(state, *parsed, registry.session.format);
  const OutputFormat format = RecordFormat(parsed->format, registry.session.format);
  auto target = OpenRecordTarget(state, parsed->file, parsed->force);
  if (!target.ok()) return target.status();
  std::unique_ptr<explorer::NewFile>& file = target->file;
  machine::Renderer::Sink& sink = target->sink;
  // Written as they come: the salvage reads its transaction once, also on
  // a live store (a commit meanwhile shows as damage).
  machine::Renderer out(format, /*hold=*/false, sink);
  SalvageRows rows(state, out);
  auto report = explorer::SalvageKeys(state.Store(), state.Path(), parsed->free,
                                      [&](const pagestore::SalvagedKey& k) { return rows.Key(k); });
  if (!report.ok()) return report.status();
  rows.End(*report);
  out.Finish();
  if (Status s = out.status(); !s.ok()) return s;
  if (file != nullptr) {
    if (Status s = file->Publish(); !s.ok()) return s;
  }
  // Log lines, not errors: what was unreadable fails the command through
  // its outcome.
  for (const std::string& line : SummaryLines(*report)) console::Log(line);
  return Lost(*report);
}

}  // namespace vorn::shell
