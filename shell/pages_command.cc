#include "shell/pages_command.h"

#include <optional>
#include <vector>

#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/record_rows.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

const char kUsage[] = "usage: pages [--kind K] [--from ID] [--limit N] [--problems]";
constexpr size_t kShownProblems = 100;

struct PagesArgs {
  std::optional<pagestore::PageKind> kind;
  uint64_t from = 0;
  int64_t limit = 0;  // 0 or below: every page
  bool problems = false;
};

std::optional<pagestore::PageKind> KindNamed(std::string_view name) {
  for (int k = 0; k <= static_cast<int>(pagestore::PageKind::Unknown); ++k) {
    const auto kind = static_cast<pagestore::PageKind>(k);
    if (name == pagestore::KindName(kind)) return kind;
  }
  return std::nullopt;
}

Result<PagesArgs> ParsePagesArgs(std::string_view args) {
  PagesArgs p;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i].text;
    if (w == "--problems") {
      p.problems = true;
    } else if (w == "--kind") {
      if (++i == words.size()) return Status::InvalidArgument("--kind needs a page kind");
      p.kind = KindNamed(words[i].text);
      if (!p.kind) {
        return Status::InvalidArgument(
            "--kind wants meta, freelist, branch, leaf, overflow or unknown, not '" +
            std::string(words[i].text) + "'");
      }
    } else if (w == "--from") {
      auto n = IntegerAfter(words, i, "--from");
      if (!n.ok()) return n.status();
      if (*n < 0) return Status::InvalidArgument("--from needs a page id");
      p.from = static_cast<uint64_t>(*n);
    } else if (w == "--limit") {
      auto n = IntegerAfter(words, i, "--limit");
      if (!n.ok()) return n.status();
      p.limit = *n;
    } else {
      return Status::InvalidArgument(kUsage);
    }
  }
  return p;
}

const char* UseText(const pagestore::PageRecord& r) {
  return r.shared ? "shared" : pagestore::UseName(r.use);
}

class PageRows : public RowSource {
 public:
  PageRows(const pagestore::PageMap& map, std::vector<uint64_t> ids)
      : map_(map), ids_(std::move(ids)) {}
  static const std::vector<std::string_view>& Columns() {
    static const std::vector<std::string_view> kColumns = {
        "id",    "kind",  "continues", "use",        "bucket",       "level",
        "place", "items", "overflow",  "bytes_used", "fill_percent", "problem"};
    return kColumns;
  }
  size_t size() const override { return ids_.size(); }
  void Fill(size_t r, machine::Record& row) override {
    using namespace machine;
    const uint64_t id = ids_[r];
    const pagestore::PageRecord& p = map_.pages()[id];
    const bool tree = p.use == pagestore::PageUse::Tree && p.bucket != pagestore::kNoBucketIndex;
    const bool continuation = p.kind == pagestore::PageKind::Continuation;
    const bool counted = p.kind == pagestore::PageKind::Branch ||
                         p.kind == pagestore::PageKind::Leaf ||
                         p.kind == pagestore::PageKind::Freelist;
    const std::vector<std::string>* bucket = tree ? &PathOf(p.bucket) : nullptr;
    if (tree) map_.PlaceInto(id, place_);
    const uint64_t slots = continuation ? 1 : uint64_t{p.overflow} + 1;
    const uint64_t fill = p.bytesUsed * 100 / (slots * map_.pageSize());
    const std::string& problem = map_.ProblemOf(id);
    row = {machine::Uint("id", id),
           Label("kind", pagestore::KindName(p.kind)),
           continuation ? machine::Uint("continues", p.parent) : Null("continues"),
           Label("use", UseText(p)),
           tree ? Path("bucket", *bucket) : Null("bucket"),
           tree ? machine::Uint("level", p.level) : Null("level"),
           tree ? Label("place", place_) : Null("place"),
           counted ? machine::Uint("items", p.count) : Null("items"),
           continuation ? Null("overflow") : machine::Uint("overflow", p.overflow),
           continuation ? Null("bytes_used") : machine::Uint("bytes_used", p.bytesUsed),
           continuation ? Null("fill_percent") : machine::Uint("fill_percent", fill),
           problem.empty() ? Null("problem") : Bytes("problem", problem)};
  }

 private:
  // Each bucket's path, spelled out once.
  const std::vector<std::string>& PathOf(uint32_t bucket) {
    if (bucket >= paths_.size()) paths_.resize(map_.buckets().size());
    if (!paths_[bucket]) paths_[bucket] = map_.BucketPath(bucket);
    return *paths_[bucket];
  }

  const pagestore::PageMap& map_;
  std::vector<uint64_t> ids_;
  std::vector<std::optional<std::vector<std::string>>> paths_;
  std::string place_;
};

}  // namespace

Outcome ListPages(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  auto parsed = ParsePagesArgs(args);
  if (!parsed.ok()) return parsed.status();
  auto map = state.MapPages(kShownProblems);
  if (!map.ok()) return map.status();
  std::vector<uint64_t> ids;
  for (uint64_t id = parsed->from; id < map->pages().size(); ++id) {
    if (parsed->limit > 0 && ids.size() >= static_cast<uint64_t>(parsed->limit)) break;
    if (parsed->kind && map->pages()[id].kind != *parsed->kind) continue;
    if (parsed->problems && !map->Unusual(id)) continue;
    ids.push_back(id);
  }
  PageRows rows(*map, std::move(ids));
  const machine::Record head = {
      machine::Label("command", "pages"), machine::Uint("txid", map->stateTxid()),
      machine::Uint("page_size", map->pageSize()), machine::Uint("pages", map->pages().size()),
      machine::Uint("problem_count", map->report().problemCount)};
  EmitRows(registry.session.format, head, PageRows::Columns(), rows);
  return Outcome();
}

console::SuggestionList PagesSuggester(explorer::State& state, const console::InputDocument& d) {
  if (WordBeforeLastSpace(d.Text) != " --kind") return RowOptionSuggester(state, d);
  return console::SuggestionList(std::vector<console::Suggestion>{
      {"meta", "the two meta pages"},
      {"freelist", "the free list's page"},
      {"branch", "branch pages"},
      {"leaf", "leaf pages"},
      {"overflow", "page slots continuing another page"},
      {"unknown", "pages whose header names no kind"},
  });
}

}  // namespace vorn::shell
