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
