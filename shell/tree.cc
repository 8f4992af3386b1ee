#include "shell/tree.h"

#include <optional>
#include <string>

#include "console/output.h"
#include "shell/listing.h"
#include "shell/machine_commands.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

namespace {

constexpr int64_t kDefaultDepth = 2;

std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line per bucket, two spaces of indent per level: the bucket's name
// (the whole path for the current bucket), then its counts.
class TreePrinter : public explorer::OutlineSink {
 public:
  explicit TreePrinter(WalkOutput& out) : out_(out) {}
  void Bucket(const explorer::OutlineLine& line) override {
    std::string out(2 * line.level, ' ');
    out += ShownOnOut(line.level == 0 ? PathText(line.path) : line.path.back(), false);
    out += " (" + Counted(line.keys, "key", "keys");
    if (line.buckets > 0) out += ", " + Counted(line.buckets, "bucket", "buckets");
    out += ")\n";
    out_.Out(out);
  }
  void More(size_t level, int64_t more) override {
    out_.Out(std::string(2 * level, ' ') + "... and " + std::to_string(more) + " more\n");
  }
  void Damage(const std::vector<std::string>& path, size_t, const Status& error) override {
    out_.LogError(ShownOnErr(PathText(path), false) + ": " + error.message());
  }
  void Restart() override { out_.Restart(); }

 private:
  WalkOutput& out_;
};

}  // namespace

Outcome PrintTree(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  int64_t depth = kDefaultDepth;
  if (const std::string_view word = TrimSpace(args); !word.empty()) {
    const std::optional<int64_t> n = ParseInt64(word);
    if (!n) return Status::InvalidArgument("invalid depth: " + std::string(word));
    depth = *n;
  }
  if (registry.session.format != OutputFormat::Text) {
    return TreeMachine(state, registry.session.format, depth, kTreeShownPerBucket);
  }
  WalkOutput out(state.live());
  TreePrinter printer(out);
  console::Err("\n");
  if (Status s = state.Outline(depth, kTreeShownPerBucket, printer); !s.ok()) return s;
  out.Flush();
  console::Err("\n");
  return out.outcome();
}

}  // namespace vorn::shell
