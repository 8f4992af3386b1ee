#include "shell/tree.h"

#include <memory>
#include <optional>
#include <string>

#include "console/output.h"
#include "shell/listing.h"
#include "shell/rows.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

namespace {

constexpr int64_t kDefaultDepth = 2;

const std::vector<std::string_view>& TreeColumns() {
  static const std::vector<std::string_view> kColumns = {"kind", "path",    "level",
                                                         "keys", "buckets", "more"};
  return kColumns;
}

// The outline itself, for every layout: a "bucket" row for each bucket
// (its path, level and counts), and a "more" row (the parent's path and
// level) for the nested buckets not shown.
class TreeRows : public explorer::OutlineSink {
 public:
  TreeRows(const explorer::State& state, RowSink& sink) : sink_(sink) {
    const Record head = {machine::Label("command", "tree"), machine::Path("path", state.Path())};
    sink_.Begin(head, TreeColumns());
  }
  void Bucket(const explorer::OutlineLine& line) override {
    if (byLevel_.size() <= line.level) byLevel_.resize(line.level + 1);
    byLevel_[line.level] = line.path;
    sink_.Row({machine::Label("kind", "bucket"), machine::Path("path", line.path),
               machine::Uint("level", line.level), machine::Int("keys", line.keys),
               machine::Int("buckets", line.buckets), machine::Null("more")});
  }
  void More(size_t level, int64_t more) override {
    static const std::vector<std::string> kNone;
    const std::vector<std::string>& parent =
        level >= 1 && level - 1 < byLevel_.size() ? byLevel_[level - 1] : kNone;
    sink_.Row({machine::Label("kind", "more"), machine::Path("path", parent),
               machine::Uint("level", level - 1), machine::Null("keys"), machine::Null("buckets"),
               machine::Int("more", more)});
  }
  void Damage(const std::vector<std::string>& path, size_t, const Status& error) override {
    sink_.Damage(path, error);
  }
  void Restart() override { sink_.Restart(); }

 private:
  RowSink& sink_;
  std::vector<std::vector<std::string>> byLevel_;
};

// The text layout: one line per bucket, two spaces of indent per level:
// the bucket's name (the whole path for the current bucket), then its
// counts; "... and N more" under the buckets not shown.
class TreeText : public RowSink {
 public:
  explicit TreeText(bool hold) : out_(hold) {}
  void Begin(const Record&, const std::vector<std::string_view>&) override { console::Err("\n"); }
  void Row(const Record& row) override {
    const std::vector<std::string>& path = *row[1].path;
    const uint64_t level = row[2].u;
    if (row[0].Text() == "more") {
      out_.Out(std::string(2 * (level + 1), ' ') + "... and " + std::to_string(row[5].i) +
               " more\n");
      return;
    }
    std::string out(2 * level, ' ');
    out += ShownOnOut(level == 0 ? PathText(path) : path.back(), false);
    out += " (" + Counted(row[3].i, "key", "keys");
    if (row[4].i > 0) out += ", " + Counted(row[4].i, "bucket", "buckets");
    out += ")\n";
    out_.Out(out);
  }
  void End(const Record&) override {
    out_.Flush();
    console::Err("\n");
  }

 protected:
  void OnDamage(const std::vector<std::string>& path, const Status& error) override {
    out_.LogError(DamageLine(path, error));
  }
  void OnRestart() override { out_.Restart(); }

 private:
  WalkOutput out_;
};

}  // namespace

Outcome PrintTree(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  int64_t depth = kDefaultDepth;
  if (const std::string_view word = TrimSpace(args); !word.empty()) {
    const std::optional<int64_t> n = ParseInt64(word);
    if (!n) return Status::InvalidArgument("invalid depth: " + std::string(word));
    depth = *n;
  }
  const OutputFormat format = registry.session.format;
  std::unique_ptr<RowSink> sink;
  if (format == OutputFormat::Text) {
    sink = std::make_unique<TreeText>(state.live());
  } else {
    sink = std::make_unique<MachineSink>(format, state.live());
  }
  TreeRows rows(state, *sink);
  if (Status s = state.Outline(depth, kTreeShownPerBucket, rows); !s.ok()) return s;
  sink->End({});
  return sink->outcome();
}

}  // namespace vorn::shell
