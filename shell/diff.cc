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
#include "shell/listing.h"
#include "shell/diff_rows.h"
#include "shell/machine.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

namespace {

const char kDiffUsage[] = "usage: diff OTHER [--keys-only] [--limit n]";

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

}  // namespace vorn::shell
