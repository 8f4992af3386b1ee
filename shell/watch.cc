#include "shell/watch.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/stdin_waiter.h"
#include "explorer/watch.h"
#include "pagestore/errors.h"
#include "shell/diff_rows.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/rows.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

const char kWatchUsage[] = "usage: watch [--count n] [--interval ms]";
constexpr int64_t kDefaultIntervalMs = 100;
// Looks in a row outrun by commits before the watch says so.
constexpr int kOutrunLooks = 3;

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
    damage.emplace_back(path, error);
  }
  void Restart() override {
    rows.clear();
    damage.clear();
  }
  std::vector<OwnedRow> rows;
  std::vector<std::pair<std::vector<std::string>, Status>> damage;
};

Record StepFields(const explorer::WatchStep& step, const std::string& seen) {
  return {machine::Uint("txid", step.to), machine::Bytes("seen", seen),
          step.to > step.from + 1 ? machine::Uint("merged_from", step.from + 1)
                                  : machine::Null("merged_from")};
}

// One step, for every layout: a row for the step itself (its change
// "commit" or "lost"), then a row for each difference, the damage met, and
// the end of the step's group.
void StepOut(RowSink& sink, const explorer::WatchStep& step, const std::string& seen,
             const StepRows& rows, const std::vector<std::string>& path) {
  const bool lost = step.outcome == explorer::WatchStep::Outcome::Lost;
  const std::vector<std::string_view>& columns = DiffColumns(false, true);
  Record rec = StepFields(step, seen);
  rec.push_back(machine::Path("path", path));
  rec.push_back(machine::Null("key"));
  rec.push_back(machine::Label("change", lost ? "lost" : "commit"));
  for (size_t i = 6; i < columns.size(); ++i) rec.push_back(machine::Null(columns[i]));
  sink.Row(rec);
  for (const OwnedRow& r : rows.rows) {
    rec = StepFields(step, seen);
    const explorer::DiffRow view{r.path, ByteView::Of(r.key), r.kind, View(r.older), View(r.newer)};
    AppendDiffFields(rec, view, false);
    sink.Row(rec);
  }
  for (const auto& [where, error] : rows.damage) sink.Damage(where, error);
  sink.Group();
}

// The text layout: each step as its first line says it, then its
// differences as diff shows them, written at once when the step is whole.
class WatchText : public RowSink {
 public:
  explicit WatchText(const explorer::State& state) : text_(state, false) {}
  void Begin(const Record&, const std::vector<std::string_view>&) override {}
  void Row(const Record& row) override {
    const std::string_view change = FieldNamed(row, "change")->Text();
    if (change == "commit" || change == "lost") {
      step_ = row;
      lines_.clear();
      rows_ = 0;
      return;
    }
    lines_ += text_.Line(DiffRowOf(row));
    ++rows_;
  }
  void Group() override {
    console::Out(StepLine() + lines_);
    for (const std::string& line : damage_) console::LogError(line);
    damage_.clear();
  }
  void End(const Record&) override {}

 protected:
  void OnDamage(const std::vector<std::string>& path, const Status& error) override {
    damage_.push_back(DamageLine(path, error));
  }
  void OnRestart() override {}

 private:
  // "txid T seen S: " and what the step came to.
  std::string StepLine() const {
    const uint64_t to = FieldNamed(step_, "txid")->u;
    const machine::Field* merged = FieldNamed(step_, "merged_from");
    const uint64_t from = merged->kind == machine::Field::Kind::Uint ? merged->u - 1 : to - 1;
    std::string line = "txid " + std::to_string(to) + " seen " +
                       std::string(FieldNamed(step_, "seen")->Text()) + ": ";
    if (FieldNamed(step_, "change")->Text() == "lost") {
      return line + "txids " + std::to_string(from + 1) + ".." + std::to_string(to) +
             " lost: the pages of txid " + std::to_string(from) +
             " were reused before they were compared; watching on from txid " + std::to_string(to) +
             "\n";
    }
    if (to > from + 1) {
      line += "txids " + std::to_string(from + 1) + ".." + std::to_string(to) + " merged, ";
    }
    return line + std::to_string(rows_) + (rows_ == 1 ? " difference\n" : " differences\n");
  }

  TextRows text_;
  Record step_;
  std::string lines_;
  size_t rows_ = 0;
  std::vector<std::string> damage_;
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
  const OutputFormat format = registry.session.format;
  std::unique_ptr<RowSink> sink;
  if (format == OutputFormat::Text) {
    sink = std::make_unique<WatchText>(state);
  } else {
    sink = std::make_unique<MachineSink>(format, false, &state);
  }
  sink->Begin(head, DiffColumns(false, true));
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
    StepOut(*sink, *step, seen, rows, state.Path());
    commits += static_cast<int64_t>(step->to - step->from);
  }
  sink->End({});
  Outcome outcome(failed);
  if (sink->outcome().Has(Outcome::Finding::kDamage)) outcome.With(Outcome::Finding::kDamage);
  return outcome;
}

}  // namespace vorn::shell
