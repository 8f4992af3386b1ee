#include "shell/diff.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/stdin_waiter.h"
#include "explorer/entry_list.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"
#include "explorer/watch.h"
#include "pagestore/errors.h"
#include "shell/commands.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

using machine::Record;

namespace {

const char kDiffUsage[] = "usage: diff OTHER [--keys-only] [--limit n]";
const char kWatchUsage[] = "usage: watch [--count n] [--interval ms]";
constexpr int64_t kDefaultIntervalMs = 100;
// Looks in a row outrun by commits before the watch says so.
constexpr int kOutrunLooks = 3;

struct DiffArgs {
  std::string other;
  bool keysOnly = false;
  int64_t limit = 0;  // 0: every difference
};

Result<DiffArgs> ParseDiffArgs(std::string_view args) {
  DiffArgs parsed;
  bool haveOther = false;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.quoted && w.text == "--keys-only") {
      parsed.keysOnly = true;
    } else if (!w.quoted && w.text == "--limit") {
      auto n = IntegerAfter(words, i, "--limit");
      if (!n.ok()) return n.status();
      parsed.limit = *n;
    } else if ((!w.quoted && w.text.starts_with("--")) || haveOther) {
      return Status::InvalidArgument(kDiffUsage);
    } else {
      parsed.other = std::string(w.text);
      haveOther = true;
    }
  }
  if (parsed.other.empty()) return Status::InvalidArgument(kDiffUsage);
  return parsed;
}

std::string_view KindName(explorer::DiffKind kind) {
  switch (kind) {
    case explorer::DiffKind::Added:
      return "added";
    case explorer::DiffKind::Removed:
      return "removed";
    case explorer::DiffKind::Changed:
      return "changed";
  }
  return "";
}

// A difference held past its read transaction (watch prints a step's rows
// once the step is known good).
struct OwnedSide {
  bool present = false, bucket = false;
  std::string stored;
  int64_t keys = 0;
};
struct OwnedRow {
  std::vector<std::string> path;
  std::string key;
  explorer::DiffKind kind;
  OwnedSide older, newer;
};

OwnedSide Own(const explorer::DiffSide& s) {
  return OwnedSide{s.present, s.bucket, s.present && !s.bucket ? std::string(s.stored.str()) : "",
                   s.keys};
}
explorer::DiffSide View(const OwnedSide& s) {
  return explorer::DiffSide{s.present, s.bucket,
                            s.present && !s.bucket ? ByteView::Of(s.stored) : ByteView(), s.keys};
}

// Counts of each kind of difference.
struct DiffCounts {
  int64_t added = 0, removed = 0, changed = 0;
  int64_t total() const { return added + removed + changed; }
  void Count(explorer::DiffKind kind) {
    (kind == explorer::DiffKind::Added     ? added
     : kind == explorer::DiffKind::Removed ? removed
                                           : changed) += 1;
  }
  std::string Text() const {
    return "added: " + std::to_string(added) + ", removed: " + std::to_string(removed) +
           ", changed: " + std::to_string(changed);
  }
};

// ---------------------------------------------------------------------------
// Rows as text: PATH  KEY  KIND  and the values as a listing shows them.

class TextRows {
 public:
  TextRows(const explorer::State& state, bool keysOnly) : state_(state), keysOnly_(keysOnly) {}

  std::string Line(const explorer::DiffRow& r) {
    std::string line = ShownOnOut(PathText(r.path), false);
    line += "  ";
    line += ShownOnOut(r.key.str(), false);
    line += "  ";
    line += KindName(r.kind);
    if (!keysOnly_) {
      const bool sameType = r.older.present && r.newer.present && !r.older.bucket &&
                            !r.newer.bucket &&
                            explorer::GetTypeAndValue(r.older.stored).first ==
                                explorer::GetTypeAndValue(r.newer.stored).first;
      if (r.older.present) AppendSide(line, r.older, !sameType, older_);
      if (r.older.present && r.newer.present) line += "  ->";
      if (r.newer.present) AppendSide(line, r.newer, !sameType, newer_);
    }
    line += '\n';
    return line;
  }

 private:
  void AppendSide(std::string& line, const explorer::DiffSide& s, bool withType,
                  std::string& storage) {
    line += "  ";
    if (s.bucket) {
      line += "bucket (" + std::to_string(s.keys) + (s.keys == 1 ? " key)" : " keys)");
      return;
    }
    auto [tag, payload] = explorer::GetTypeAndValue(s.stored);
    std::optional<codec::Undecodable> undecodable;
    explorer::Entry e;
    e.Type = tag;
    e.TypeString = explorer::TypeLabel(tag);
    e.HasValue = true;
    e.ValueString = explorer::ListingValueTextView(tag, payload, storage, &undecodable);
    state_.ReportUndecodable(undecodable);
    if (withType) {
      line += TypeCell(e);
      line += ' ';
    }
    AppendValueCell(line, ShownOnOut(ValueCellText(e).substr(0, explorer::kKeptValueBytes), true));
  }

  const explorer::State& state_;
  bool keysOnly_;
  std::string older_, newer_;
};

// ---------------------------------------------------------------------------
// Rows as records.

const std::vector<std::string_view>& DiffColumns(bool keysOnly, bool watch) {
  static const std::vector<std::string_view> kFull = {
      "path",     "key",      "change",  "old_type",  "old_tag", "old_value",
      "old_keys", "new_type", "new_tag", "new_value", "new_keys"};
  static const std::vector<std::string_view> kKeys = {"path", "key", "change"};
  static const std::vector<std::string_view> kWatchFull = [] {
    std::vector<std::string_view> c = {"txid", "seen", "merged_from"};
    c.insert(c.end(), kFull.begin(), kFull.end());
    return c;
  }();
  static const std::vector<std::string_view> kWatchKeys = {"txid", "seen", "merged_from",
                                                           "path", "key",  "change"};
  return watch ? (keysOnly ? kWatchKeys : kWatchFull) : (keysOnly ? kKeys : kFull);
}

class MachineRows {
 public:
  MachineRows(const explorer::State& state, bool keysOnly) : state_(state), keysOnly_(keysOnly) {}

  // Appends the row's fields after those already in out.
  void Append(Record& out, const explorer::DiffRow& r) {
    out.push_back(machine::Path("path", r.path));
    out.push_back(machine::Bytes("key", r.key.str()));
    out.push_back(machine::Label("change", KindName(r.kind)));
    if (keysOnly_) return;
    AppendSide(out, r.older, olderText_, {"old_type", "old_tag", "old_value", "old_keys"});
    AppendSide(out, r.newer, newerText_, {"new_type", "new_tag", "new_value", "new_keys"});
  }

 private:
  void AppendSide(Record& out, const explorer::DiffSide& s, std::string& text,
                  const std::array<std::string_view, 4>& names) {
    if (!s.present) {
      for (std::string_view n : names) out.push_back(machine::Null(n));
      return;
    }
    const size_t first = out.size();
    std::optional<codec::Undecodable> undecodable;
    machine::AppendValueFields(out, s.bucket ? ByteView() : s.stored, text, &undecodable);
    state_.ReportUndecodable(undecodable);
    for (size_t i = 0; i < 3 && first + i < out.size(); ++i) out[first + i].name = names[i];
    out.push_back(s.bucket ? machine::Int(names[3], s.keys) : machine::Null(names[3]));
  }

  const explorer::State& state_;
  bool keysOnly_;
  std::string olderText_, newerText_;
};

// ---------------------------------------------------------------------------
// diff

// Prints each difference as it comes (held on a live store until the read
// is known to be one state), in the layout of the format in force.
class DiffPrinter : public explorer::DiffSink {
 public:
  DiffPrinter(const explorer::State& state, OutputFormat format, const DiffArgs& args,
              const Record& head)
      : format_(format),
        args_(args),
        head_(head),
        text_(state, args.keysOnly),
        records_(state, args.keysOnly),
        out_(state.live()) {
    if (format_ != OutputFormat::Text) {
      renderer_ = std::make_unique<machine::Renderer>(format_, state.live());
      renderer_->BeginRows(head_, DiffColumns(args_.keysOnly, false));
    }
  }

  bool Row(const explorer::DiffRow& r) override {
    counts_.Count(r.kind);
    if (renderer_) {
      row_.clear();
      records_.Append(row_, r);
      renderer_->Row(row_);
    } else {
      out_.Out(text_.Line(r));
    }
    return args_.limit <= 0 || counts_.total() < args_.limit;
  }
  void Damage(const std::vector<std::string>& path, const Status& error) override {
    damage_.push_back(ShownOnErr(PathText(path), false) + ": " + error.message());
    if (!renderer_) out_.LogError(damage_.back());
  }
  void Restart() override {
    counts_ = {};
    damage_.clear();
    if (renderer_) {
      renderer_->Restart();
      renderer_->BeginRows(head_, DiffColumns(args_.keysOnly, false));
    } else {
      out_.Restart();
    }
  }

  // Writes what is held and the footer.
  void Finish() {
    if (renderer_) {
      renderer_->EndRows({machine::Int("added", counts_.added),
                          machine::Int("removed", counts_.removed),
                          machine::Int("changed", counts_.changed)});
      for (const std::string& d : damage_) console::LogError(d);
      renderer_->Finish();
      return;
    }
    out_.Flush();
    console::Err("\n");
    std::string footer = counts_.Text();
    if (args_.limit > 0) footer += ", limit: " + std::to_string(args_.limit);
    // A line of standard output, ended there.
    console::Out(footer + "\n");
  }
  const DiffCounts& counts() const { return counts_; }
  bool metDamage() const { return !damage_.empty(); }

 private:
  OutputFormat format_;
  const DiffArgs& args_;
  const Record& head_;
  TextRows text_;
  MachineRows records_;
  WalkOutput out_;
  std::unique_ptr<machine::Renderer> renderer_;
  Record row_;
  DiffCounts counts_;
  std::vector<std::string> damage_;
};

// The other file, opened as the open database is: read-only, locked or
// live, never laid out afresh when empty.
Result<std::unique_ptr<pagestore::DB>> OpenOther(const explorer::State& state,
                                                 const std::string& path) {
  explorer::OpenOptions options;
  options.mode = state.live() ? explorer::OpenMode::Live : explorer::OpenMode::Locked;
  options.initialiseEmptyFile = false;
  options.lockTimeoutNs = state.lockTimeoutNs();  // --timeout, as for the open database
  auto db = explorer::Open(path, options);
  // Named, since the error may not say which of the two files it is about.
  if (!db.ok()) return db.status().Prefixed(ShownOnErr(path, false) + ": ");
  return db;
}

}  // namespace

Outcome DiffDatabases(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  auto parsed = ParseDiffArgs(args);
  if (!parsed.ok()) return parsed.status();
  auto other = OpenOther(state, parsed->other);
  if (!other.ok()) return other.status();
  const Record head = {machine::Label("command", "diff"), machine::Path("path", state.Path()),
                       machine::Bytes("other", parsed->other)};
  DiffPrinter printer(state, registry.session.format, *parsed, head);
  if (registry.session.format == OutputFormat::Text) console::Err("\n");
  Status st = state.DiffWith(**other, printer);
  (void)(*other)->Close();
  if (!st.ok()) return st;
  printer.Finish();
  Outcome outcome;
  if (printer.counts().total() > 0) outcome.With(Outcome::Finding::kDifferences);
  if (printer.metDamage()) outcome.With(Outcome::Finding::kDamage);
  return outcome;
}

// ---------------------------------------------------------------------------
// watch

namespace {

struct WatchArgs {
  int64_t count = 0;  // 0: until stopped
  int64_t intervalMs = kDefaultIntervalMs;
};

Result<WatchArgs> ParseWatchArgs(std::string_view args) {
  WatchArgs parsed;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    Result<int64_t> n = Status::InvalidArgument(kWatchUsage);
    if (w.text == "--count") {
      n = IntegerAfter(words, i, "--count");
      if (n.ok()) parsed.count = *n;
    } else if (w.text == "--interval") {
      n = IntegerAfter(words, i, "--interval");
      if (n.ok() && *n < 1) n = Status::InvalidArgument("--interval needs at least 1 ms");
      if (n.ok()) parsed.intervalMs = *n;
    }
    if (!n.ok()) return n.status();
  }
  return parsed;
}

// The moment a commit was seen, as RFC 3339 in UTC with milliseconds.
std::string NowText() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> t{now - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), long(t.hours().count()),
                long(t.minutes().count()), long(t.seconds().count()), long(t.subseconds().count()));
  return buf;
}

// Holds one step's differences until the step is known good.
class StepRows : public explorer::DiffSink {
 public:
  bool Row(const explorer::DiffRow& r) override {
    rows.push_back(OwnedRow{r.path, std::string(r.key.str()), r.kind, Own(r.older), Own(r.newer)});
    return true;
  }
  void Damage(const std::vector<std::string>& path, const Status& error) override {
    damage.push_back(ShownOnErr(PathText(path), false) + ": " + error.message());
  }
  void Restart() override {
    rows.clear();
    damage.clear();
  }
  std::vector<OwnedRow> rows;
  std::vector<std::string> damage;
};

// A step as its first line says it.
std::string StepLine(const explorer::WatchStep& step, const std::string& seen, size_t rows) {
  const std::string to = std::to_string(step.to);
  std::string line = "txid " + to + " seen " + seen + ": ";
  if (step.outcome == explorer::WatchStep::Outcome::Lost) {
    return line + "txids " + std::to_string(step.from + 1) + ".." + to +
           " lost: the pages of txid " + std::to_string(step.from) +
           " were reused before they were compared; watching on from txid " + to + "\n";
  }
  if (step.to > step.from + 1) {
    line += "txids " + std::to_string(step.from + 1) + ".." + to + " merged, ";
  }
  return line + std::to_string(rows) + (rows == 1 ? " difference\n" : " differences\n");
}

// Writes the steps in the format in force: text lines, or one record per
// difference (and one for each step, its change "commit" or "lost").
class StepPrinter {
 public:
  StepPrinter(const explorer::State& state, OutputFormat format, const Record& head)
      : format_(format), text_(state, false), records_(state, false) {
    if (format_ == OutputFormat::Text) return;
    renderer_ = std::make_unique<machine::Renderer>(format_, false);
    renderer_->BeginRows(head, DiffColumns(false, true));
  }

  void Print(const explorer::WatchStep& step, const std::string& seen, const StepRows& rows,
             const std::vector<std::string>& path) {
    const bool lost = step.outcome == explorer::WatchStep::Outcome::Lost;
    if (!renderer_) {
      std::string out = StepLine(step, seen, rows.rows.size());
      for (const OwnedRow& r : rows.rows) out += text_.Line(ViewOf(r));
      console::Out(out);
    } else {
      Record rec = StepFields(step, seen);
      rec.push_back(machine::Path("path", path));
      rec.push_back(machine::Null("key"));
      rec.push_back(machine::Label("change", lost ? "lost" : "commit"));
      for (size_t i = 6; i < DiffColumns(false, true).size(); ++i) {
        rec.push_back(machine::Null(DiffColumns(false, true)[i]));
      }
      renderer_->Row(rec);
      for (const OwnedRow& r : rows.rows) {
        rec = StepFields(step, seen);
        records_.Append(rec, ViewOf(r));
        renderer_->Row(rec);
      }
      // Each step out as it is seen: a program following commits on a pipe
      // must not wait for a buffer to fill.
      renderer_->Flush();
    }
    for (const std::string& d : rows.damage) console::LogError(d);
    metDamage_ = metDamage_ || !rows.damage.empty();
  }
  bool metDamage() const { return metDamage_; }

  void Finish() {
    if (!renderer_) return;
    renderer_->EndRows({});
    renderer_->Finish();
  }

 private:
  static explorer::DiffRow ViewOf(const OwnedRow& r) {
    return explorer::DiffRow{r.path, ByteView::Of(r.key), r.kind, View(r.older), View(r.newer)};
  }
  static Record StepFields(const explorer::WatchStep& step, const std::string& seen) {
    return {machine::Uint("txid", step.to), machine::Bytes("seen", seen),
            step.to > step.from + 1 ? machine::Uint("merged_from", step.from + 1)
                                    : machine::Null("merged_from")};
  }

  OutputFormat format_;
  TextRows text_;
  MachineRows records_;
  std::unique_ptr<machine::Renderer> renderer_;
  bool metDamage_ = false;
};

}  // namespace

Outcome WatchCommits(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  if (!state.live()) {
    return Status::NotSupported(
        "watch reads beside a running controller: open the file with --live");
  }
  auto parsed = ParseWatchArgs(args);
  if (!parsed.ok()) return parsed.status();
  explorer::Watcher watcher(state);
  if (Status s = watcher.Start(); !s.ok()) return s;
  console::Log("watching txid " + std::to_string(watcher.base()) + " and later below " +
               ShownOnErr(PathText(state.Path()), false) +
               (console::OutIsTerminal() ? " (any key stops)" : ""));
  const Record head = {machine::Label("command", "watch"), machine::Path("path", state.Path())};
  StepPrinter printer(state, registry.session.format, head);
  // A count ends the watch by itself: standard input that ends at once (cron
  // and services give /dev/null) must not end it first.
  auto waiter = console::NewStdinWaiter(!registry.session.stdinReadsCommands && parsed->count <= 0);
  int64_t commits = 0;
  int outrun = 0;  // looks in a row whose step every read was outrun in
  Status failed;
  while (parsed->count <= 0 || commits < parsed->count) {
    if (waiter->Wait(static_cast<int>(parsed->intervalMs)) != console::WaitResult::kTimeout) break;
    auto fresh = watcher.NewCommit();
    if (!fresh.ok()) {
      failed = fresh.status();
      break;
    }
    if (!*fresh) continue;
    const std::string seen = NowText();
    StepRows rows;
    auto step = watcher.Step(rows);
    // Commits outran every read of this look: the next one compares more.
    if (!step.ok() && step.status().Is(pagestore::ErrChangedDuringEveryRead())) {
      if (++outrun == kOutrunLooks) {
        console::Log("commits land faster than a step can be read; trying again at each look");
      }
      continue;
    }
    outrun = 0;
    if (!step.ok()) {
      failed = step.status();
      break;
    }
    printer.Print(*step, seen, rows, state.Path());
    commits += static_cast<int64_t>(step->to - step->from);
  }
  printer.Finish();
  Outcome outcome(failed);
  if (printer.metDamage()) outcome.With(Outcome::Finding::kDamage);
  return outcome;
}

}  // namespace vorn::shell
