// Walks below the current bucket: every key for searches, bucket counts for
// outlines. Each runs in one read transaction and goes on past damage, which
// it reports with the path of the bucket where it was met.
//
// A walk keeps its own stack (a frame per open bucket), so buckets may nest
// as deep as the file makes them, and all its buckets' cursors share one
// set of entered pages: a damaged file that gives several buckets the same
// pages (or a bucket an ancestor's root) is told where the page is met a
// second time, instead of multiplying the work or listing keys twice. A
// nested bucket is opened from its parent's element in place, without a
// search that would enter the parent's pages again.
#include <utility>

#include "explorer/state.h"
#include "explorer/errors.h"
#include "pagestore/cursor.h"
#include "pagestore/page.h"

namespace vorn::explorer {

Status State::WalkBelow(KeyVisitor& visitor) {
  bool again = false;
  return Read([&](pagestore::Tx& tx) -> Status {
    if (std::exchange(again, true)) visitor.Restart();
    std::optional<pagestore::Bucket> start = CurrentBucket(tx);
    if (!start) return DamageOr(tx, ErrBucketGone());
    struct Frame {
      pagestore::Cursor cursor;
      bool started = false;
    };
    std::vector<std::string> path = path_;
    std::vector<Frame> frames;
    pagestore::PageSet seen;
    auto enter = [&](const pagestore::Bucket& b) {
      visitor.EnterBucket(path);
      frames.push_back(Frame{b.Cursor(&seen), false});
    };
    auto leave = [&] {
      frames.pop_back();
      if (path.size() > path_.size()) path.pop_back();
    };
    enter(*start);
    while (!frames.empty()) {
      Frame& f = frames.back();
      auto [key, value] = f.started ? f.cursor.Next() : f.cursor.First();
      f.started = true;
      // Past a shrink the keys and the damage may be zeros read in place of pages.
      if (tx.Shrank()) return tx.err();
      if (Status e = tx.TakeErr(); !e.ok()) {
        visitor.Damage(path, e);
        leave();
        continue;
      }
      if (key.absent()) {
        leave();
        continue;
      }
      if (value.present()) {
        if (visitor.Key(path, key, value) == WalkStep::Stop) return Status::OK();
        continue;
      }
      // The bucket is opened first, so that its key comes with its sequence.
      std::optional<pagestore::Bucket> nested = f.cursor.NestedBucket();
      if (tx.Shrank()) return tx.err();
      Status opened = tx.TakeErr();
      const WalkStep step = nested && opened.ok() ? visitor.BucketKey(path, key, nested->Sequence())
                                                  : visitor.Key(path, key, value);
      if (step == WalkStep::Stop) return Status::OK();
      if (step != WalkStep::Descend) continue;
      path.push_back(std::string(key.str()));
      if (Status e = opened; !e.ok() || !nested) {
        // A key without value that opens no bucket: only a changed file does this.
        visitor.Damage(path, e.ok() ? Status::NotFound("bucket not found") : e);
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
    if (!start) return DamageOr(tx, ErrBucketGone());
    // A nested bucket to show: its name, and its handle or the damage met
    // in opening it.
    struct Shown {
      std::string name;
      std::optional<pagestore::Bucket> bucket;
      Status error;
    };
    struct Frame {
      size_t level = 0;
      std::vector<Shown> shown;  // the nested buckets to show
      size_t next = 0;           // the next of them to show
      int64_t more = 0;          // nested buckets left out
    };
    std::vector<std::string> path = path_;
    std::vector<Frame> frames;
    pagestore::PageSet seen;

    // Counts the bucket's keys, writes its line and keeps the nested buckets
    // to show below it; the damage met instead, if any.
    auto visit = [&](const pagestore::Bucket& b, size_t level) -> Status {
      const bool showNested = depth <= 0 || int64_t(level) < depth;
      Frame f{level, {}, 0, 0};
      OutlineLine line{path, level, 0, 0};
      pagestore::Cursor c = b.Cursor(&seen);
      for (auto kv = c.First(); kv.first.present(); kv = c.Next()) {
        ++line.keys;
        if (kv.second.present()) continue;
        ++line.buckets;
        if (!showNested || f.shown.size() >= maxShown) continue;
        Shown& nested =
            f.shown.emplace_back(Shown{std::string(kv.first.str()), c.NestedBucket(), {}});
        nested.error = tx.TakeErr();
        if (nested.error.ok() && !nested.bucket)
          nested.error = Status::NotFound("bucket not found");
      }
      if (Status e = tx.TakeErr(); !e.ok()) return e;
      sink.Bucket(line);
      if (showNested) f.more = line.buckets - int64_t(f.shown.size());
      frames.push_back(std::move(f));
      return Status::OK();
    };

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
      Shown& nested = f.shown[f.next++];
      path.push_back(std::move(nested.name));
      Status s = nested.error.ok() ? visit(*nested.bucket, level) : nested.error;
      if (!s.ok()) {
        sink.Damage(path, level, s);
        path.pop_back();
      }
    }
    return Status::OK();
  });
}

}  // namespace vorn::explorer
