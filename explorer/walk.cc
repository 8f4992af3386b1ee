// Walks below the current bucket: every key for searches, bucket counts for
// outlines. Each runs in one read transaction and goes on past damage, which
// it reports with the path of the bucket where it was met.
#include <unordered_set>
#include <utility>

#include "explorer/state.h"
#include "pagestore/cursor.h"
#include "pagestore/page.h"

namespace vorn::explorer {

namespace {

// Far beyond any real file; a damaged one could nest without end.
constexpr size_t kMaxNesting = 1000;

// Opens nested buckets for a walk. A sound file gives every bucket a root
// page of its own; a damaged one may name one page as the root of several
// buckets (or of an ancestor), which would multiply the work without bound,
// so each root page is entered once per walk.
class NestedOpener {
 public:
  explicit NestedOpener(pagestore::Tx& tx) : tx_(tx) {}

  void Started(const pagestore::Bucket& b) {
    if (b.RootPage() != 0) roots_.insert(b.RootPage());
  }

  // The nested bucket `name` of parent, `nesting` levels below the walk's
  // start; the damage met instead, if any.
  Result<pagestore::Bucket> Open(const pagestore::Bucket& parent, std::string_view name,
                                 size_t nesting) {
    std::optional<pagestore::Bucket> nested = parent.NestedBucket(ByteView::Of(name));
    if (Status e = tx_.TakeErr(); !e.ok()) return e;
    // A key without value that opens no bucket: only a changed file does this.
    if (!nested) return Status::NotFound("bucket not found");
    if (nesting > kMaxNesting) {
      return Status::Corruption("buckets nested deeper than " + std::to_string(kMaxNesting) +
                                " levels");
    }
    const uint64_t root = nested->RootPage();
    if (root != 0 && !roots_.insert(root).second) {
      return pagestore::errorf("page %llu: bucket root reached more than once",
                               static_cast<unsigned long long>(root));
    }
    return *nested;
  }

 private:
  pagestore::Tx& tx_;
  std::unordered_set<uint64_t> roots_;
};

}  // namespace

Status State::WalkBelow(KeyVisitor& visitor) {
  bool again = false;
  return Read([&](pagestore::Tx& tx) -> Status {
    if (std::exchange(again, true)) visitor.Restart();
    std::optional<pagestore::Bucket> start = CurrentBucket(tx);
    if (!start) return tx.err().ok() ? Status::NotFound("current bucket not found") : tx.err();
    struct Frame {
      pagestore::Bucket bucket;
      pagestore::Cursor cursor;
      bool started = false;
    };
    std::vector<std::string> path = path_;
    std::vector<Frame> frames;
    NestedOpener opener(tx);
    auto enter = [&](const pagestore::Bucket& b) {
      visitor.EnterBucket(path);
      frames.push_back(Frame{b, b.Cursor(), false});
    };
    auto leave = [&] {
      frames.pop_back();
      if (path.size() > path_.size()) path.pop_back();
    };
    opener.Started(*start);
    enter(*start);
    while (!frames.empty()) {
      Frame& f = frames.back();
      auto [key, value] = f.started ? f.cursor.Next() : f.cursor.First();
      f.started = true;
      if (Status e = tx.TakeErr(); !e.ok()) {
        visitor.Damage(path, e);
        leave();
        continue;
      }
      if (key.absent()) {
        leave();
        continue;
      }
      const WalkStep step = visitor.Key(path, key, value);
      if (step == WalkStep::Stop) return Status::OK();
      if (step != WalkStep::Descend || value.present()) continue;
      path.push_back(std::string(key.str()));
      Result<pagestore::Bucket> nested = opener.Open(f.bucket, path.back(), frames.size());
      if (!nested.ok()) {
        visitor.Damage(path, nested.status());
        path.pop_back();
        continue;
      }
      enter(*nested);
    }
    return Status::OK();
  });
}

Status State::Outline(int64_t depth, size_t maxShown, OutlineSink& sink) {
  bool again = false;
  return Read([&](pagestore::Tx& tx) -> Status {
    if (std::exchange(again, true)) sink.Restart();
    std::optional<pagestore::Bucket> start = CurrentBucket(tx);
    if (!start) return tx.err().ok() ? Status::NotFound("current bucket not found") : tx.err();
    struct Frame {
      pagestore::Bucket bucket;
      size_t level = 0;
      std::vector<std::string> shown;  // names of the nested buckets to show
      size_t next = 0;                 // the next of them to show
      int64_t more = 0;                // nested buckets left out
    };
    std::vector<std::string> path = path_;
    std::vector<Frame> frames;
    NestedOpener opener(tx);

    // Counts the bucket's keys, writes its line and keeps the names of the
    // nested buckets to show below it; the damage met instead, if any.
    auto visit = [&](const pagestore::Bucket& b, size_t level) -> Status {
      const bool showNested = depth <= 0 || int64_t(level) < depth;
      Frame f{b, level, {}, 0, 0};
      OutlineLine line{path, level, 0, 0};
      pagestore::Cursor c = b.Cursor();
      for (auto kv = c.First(); kv.first.present(); kv = c.Next()) {
        ++line.keys;
        if (kv.second.present()) continue;
        ++line.buckets;
        if (showNested && f.shown.size() < maxShown) f.shown.emplace_back(kv.first.str());
      }
      if (Status e = tx.TakeErr(); !e.ok()) return e;
      sink.Bucket(line);
      if (showNested) f.more = line.buckets - int64_t(f.shown.size());
      frames.push_back(std::move(f));
      return Status::OK();
    };

    opener.Started(*start);
    if (Status s = visit(*start, 0); !s.ok()) return s;
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (f.next == f.shown.size()) {
        if (f.more > 0) sink.More(f.level + 1, f.more);
        frames.pop_back();
        if (path.size() > path_.size()) path.pop_back();
        continue;
      }
      const size_t level = f.level + 1;
      path.push_back(f.shown[f.next++]);
      Result<pagestore::Bucket> nested = opener.Open(f.bucket, path.back(), level);
      Status s = nested.ok() ? visit(*nested, level) : nested.status();
      if (!s.ok()) {
        sink.Damage(path, level, s);
        path.pop_back();
      }
    }
    return Status::OK();
  });
}

}  // namespace vorn::explorer
