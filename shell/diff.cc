#include "shell/diff.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "explorer/entry_list.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"
#include "pagestore/errors.h"
#include "shell/commands.h"
#include "shell/file_names.h"
#include "shell/listing.h"
#include "shell/diff_rows.h"
#include "shell/machine.h"
#include "shell/rows.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

namespace {

const char kDiffUsage[] = "usage: diff OTHER [--keys-only] [--limit n]";

struct DiffArgs {
  std::string other;
  bool previous = false;  // the previous state of this file is the other side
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
    } else if (!w.quoted && w.text == "--previous") {
      parsed.previous = true;
    } else if (!w.quoted && w.text == "--limit") {
      auto n = IntegerAfter(words, i, "--limit");
      if (!n.ok()) return n.status();
      parsed.limit = *n;
    } else if ((!w.quoted && w.text.starts_with("--")) || haveOther) {
      return Status::InvalidArgument(kDiffUsage);
    } else {
      parsed.other = ExpandHome(w.text);
      haveOther = true;
    }
  }
  if (parsed.other.empty() == !parsed.previous) return Status::InvalidArgument(kDiffUsage);
  return parsed;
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

// The comparison itself, for every layout: each difference as a row as it
// comes, the counts of each kind as the tail.
class DiffRows : public explorer::DiffSink {
 public:
  DiffRows(const explorer::State& state, const DiffArgs& args, const std::string& other,
           RowSink& sink)
      : args_(args), sink_(sink) {
    Record head = {machine::Label("command", "diff"), machine::Path("path", state.Path()),
                   machine::Bytes("other", other)};
    if (args_.previous) head.push_back(machine::Bool("previous", true));
    sink_.Begin(head, DiffColumns(args_.keysOnly, false));
  }

  bool Row(const explorer::DiffRow& r) override {
    counts_.Count(r.kind);
    row_.clear();
    AppendDiffFields(row_, r, args_.keysOnly);
    sink_.Row(row_);
    return (args_.limit <= 0 || counts_.total() < args_.limit) && !RowSink::Stopped();
  }
  void Damage(const std::vector<std::string>& path, const Status& error) override {
    sink_.Damage(path, error);
  }
  void Restart() override {
    counts_ = {};
    sink_.Restart();
  }

  Record Tail() const {
    return {machine::Int("added", counts_.added), machine::Int("removed", counts_.removed),
            machine::Int("changed", counts_.changed)};
  }
  const DiffCounts& counts() const { return counts_; }

 private:
  const DiffArgs& args_;
  RowSink& sink_;
  Record row_;
  DiffCounts counts_;
};

// The text layout: PATH  KEY  KIND and the values a line (held on a live
// store until the read is known to be one state), the damage met where it
// was met, then the counts.
class DiffText : public RowSink {
 public:
  DiffText(const explorer::State& state, const DiffArgs& args)
      : args_(args), text_(state, args.keysOnly), out_(state.live()) {}

  void Begin(const Record&, const std::vector<std::string_view>&) override { console::Err("\n"); }
  void Row(const Record& row) override { out_.Out(text_.Line(DiffRowOf(row))); }
  void End(const Record& tail) override {
    out_.Flush();
    console::Err("\n");
    DiffCounts counts;
    counts.added = FieldNamed(tail, "added")->i;
    counts.removed = FieldNamed(tail, "removed")->i;
    counts.changed = FieldNamed(tail, "changed")->i;
    std::string footer = counts.Text();
    if (args_.limit > 0) footer += ", limit: " + std::to_string(args_.limit);
    // A line of standard output, ended there.
    console::Out(footer + "\n");
  }

 protected:
  void OnDamage(const std::vector<std::string>& path, const Status& error) override {
    out_.LogError(DamageLine(path, error));
  }
  void OnRestart() override { out_.Restart(); }

 private:
  const DiffArgs& args_;
  TextRows text_;
  WalkOutput out_;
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
  // --previous: the file itself once more, reading the state before the
  // last commit; the two share every page that commit left alone.
  if (parsed->previous) parsed->other = state.Store().path();
  auto other = OpenOther(state, parsed->other);
  if (!other.ok()) return other.status();
  if (parsed->previous) {
    if (Status s = (*other)->ChooseState(pagestore::StateChoice::Previous); !s.ok()) return s;
  }
  const OutputFormat format = registry.session.format;
  std::unique_ptr<RowSink> sink;
  if (format == OutputFormat::Text) {
    sink = std::make_unique<DiffText>(state, *parsed);
  } else {
    sink = std::make_unique<MachineSink>(format, state.live(), &state);
  }
  DiffRows rows(state, *parsed, parsed->other, *sink);
  // The newer side is the newest state, whichever the commands read.
  const pagestore::StateChoice newer =
      parsed->previous ? pagestore::StateChoice::Newest : state.ChosenState();
  Status st = state.InState(newer, [&] { return state.DiffWith(**other, rows); });
  (void)(*other)->Close();
  if (!st.ok()) return st;
  sink->End(rows.Tail());
  Outcome outcome = sink->outcome();
  if (rows.counts().total() > 0) outcome.With(Outcome::Finding::kDifferences);
  return outcome;
}

}  // namespace vorn::shell
