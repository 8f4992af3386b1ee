// Comparing two buckets depth first, with a stack of its own (a frame per
// pair of nested buckets being compared), so that nesting as deep as the
// file makes it costs no thread stack.
#include "explorer/diff.h"

#include <memory>

#include "explorer/errors.h"
#include "explorer/state.h"
#include "pagestore/tx.h"

namespace vorn::explorer {

namespace {

// The first damage either side's transaction met, taken (both may be one).
Status TakeDamage(pagestore::Tx* a, pagestore::Tx* b) {
  Status s = a ? a->TakeErr() : Status::OK();
  Status t = b && b != a ? b->TakeErr() : Status::OK();
  return s.ok() ? t : s;
}

// The shrink's error when either file shrank under its transaction.
Status ShrinkOf(pagestore::Tx* a, pagestore::Tx* b) {
  if (a && a->Shrank()) return a->err();
  if (b && b->Shrank()) return b->err();
  return Status::OK();
}

// A run whose step failed: damage when a transaction recorded some, else
// the watcher stopped it.
Status WhyStopped(pagestore::Tx* a, pagestore::Tx* b) {
  Status damage = TakeDamage(a, b);
  return damage.ok() ? ErrComparisonStopped() : damage;
}

struct Frame {
  Frame(const std::optional<pagestore::Bucket>& older,
        const std::optional<pagestore::Bucket>& newer, pagestore::PageSet* seenOlder,
        pagestore::PageSet* seenNewer, bool samePages, const DiffWatch& watch)
      : olderItems(older, seenOlder, watch.older),
        newerItems(newer, seenNewer, watch.newer),
        pair(olderItems, newerItems, samePages, watch.shared) {}
  pagestore::TreeItems olderItems, newerItems;
  pagestore::TreePair pair;
};

}  // namespace

Result<int64_t> CountKeysBelow(const pagestore::Bucket& bucket, pagestore::PageSet* seen,
                               const pagestore::TreeItems::PageWatcher& watcher) {
  using Kind = pagestore::TreeItems::Kind;
  std::vector<pagestore::TreeItems> stack;
  stack.emplace_back(bucket, seen, watcher);
  int64_t keys = 0;
  while (!stack.empty()) {
    pagestore::TreeItems& top = stack.back();
    pagestore::Tx* tx = top.tx();
    const Kind kind = top.kind();
    if (kind == Kind::End) {
      stack.pop_back();
      continue;
    }
    if (kind == Kind::Subtree) {
      if (!top.Expand()) return WhyStopped(tx, nullptr);
      continue;
    }
    if (stack.size() == 1) ++keys;
    std::optional<pagestore::Bucket> nested;
    if (top.element().bucket()) {
      nested = top.NestedAtHead();
      if (!nested) return WhyStopped(tx, nullptr);
    }
    if (!top.Skip()) return WhyStopped(tx, nullptr);
    if (nested) stack.emplace_back(*nested, seen, watcher);
  }
  return keys;
}

namespace {

// Both sides of a difference, bucket key counts made.
class RowMaker {
 public:
  RowMaker(pagestore::PageSet* seenOlder, pagestore::PageSet* seenNewer, const DiffWatch& watch)
      : seenOlder_(seenOlder), seenNewer_(seenNewer), watch_(watch) {}

  // The side of one element; the error met counting a bucket's keys.
  Status Side(const std::optional<pagestore::TreeElement>& e, pagestore::TreeItems& items,
              bool older, DiffSide* out) {
    *out = DiffSide{};
    if (!e) return Status::OK();
    out->present = true;
    if (!e->bucket()) {
      out->stored = e->value;
      return Status::OK();
    }
    out->bucket = true;
    std::optional<pagestore::Bucket> nested = items.NestedOf(*e);
    if (!nested) return WhyStopped(items.tx(), nullptr);
    auto keys = CountKeysBelow(*nested, older ? seenOlder_ : seenNewer_,
                               older ? watch_.older : watch_.newer);
    if (!keys.ok()) return keys.status();
    out->keys = *keys;
    return Status::OK();
  }

 private:
  pagestore::PageSet* seenOlder_;
  pagestore::PageSet* seenNewer_;
  const DiffWatch& watch_;
};

}  // namespace

Status CompareBuckets(const std::optional<pagestore::Bucket>& older,
                      const std::optional<pagestore::Bucket>& newer, bool samePages,
                      const std::vector<std::string>& startPath, DiffSink& sink,
                      const DiffWatch& watch) {
  pagestore::PageSet seenOlder, seenNewer;
  RowMaker sides(&seenOlder, &seenNewer, watch);
  std::vector<std::unique_ptr<Frame>> frames;
  std::vector<std::string> path = startPath;
  frames.push_back(std::make_unique<Frame>(older, newer, &seenOlder, &seenNewer, samePages, watch));
  auto leave = [&] {
    frames.pop_back();
    if (path.size() > startPath.size()) path.pop_back();
  };
  while (!frames.empty()) {
    Frame& f = *frames.back();
    pagestore::Tx* txOlder = f.olderItems.tx();
    pagestore::Tx* txNewer = f.newerItems.tx();
    std::optional<pagestore::TreePair::Difference> d;
    const bool next = f.pair.Next(&d);
    // Past a shrink of either file, rows and damage may come of zeros read
    // in place of pages: the shrink alone is the answer.
    if (Status shrink = ShrinkOf(txOlder, txNewer); !shrink.ok()) return shrink;
    if (!next) {
      Status why = WhyStopped(txOlder, txNewer);
      if (why.Is(ErrComparisonStopped())) return why;
      sink.Damage(path, why);
      leave();
      continue;
    }
    if (!d) {
      leave();
      continue;
    }
    if (d->older && d->newer && d->older->bucket() && d->newer->bucket()) {
      std::optional<pagestore::Bucket> a = f.olderItems.NestedOf(*d->older);
      std::optional<pagestore::Bucket> b = f.newerItems.NestedOf(*d->newer);
      path.push_back(std::string(d->key.str()));
      if (Status shrink = ShrinkOf(txOlder, txNewer); !shrink.ok()) return shrink;
      if (!a || !b) {
        sink.Damage(path, WhyStopped(txOlder, txNewer));
        path.pop_back();
        continue;
      }
      frames.push_back(std::make_unique<Frame>(a, b, &seenOlder, &seenNewer, samePages, watch));
      continue;
    }
    DiffRow row{path, d->key, DiffKind::Changed, {}, {}};
    row.kind = !d->older ? DiffKind::Added : !d->newer ? DiffKind::Removed : DiffKind::Changed;
    Status s = sides.Side(d->older, f.olderItems, true, &row.older);
    if (s.ok()) s = sides.Side(d->newer, f.newerItems, false, &row.newer);
    if (Status shrink = ShrinkOf(txOlder, txNewer); !shrink.ok()) return shrink;
    if (s.Is(ErrComparisonStopped())) return s;
    if (!s.ok()) {
      path.push_back(std::string(d->key.str()));
      sink.Damage(path, s);
      path.pop_back();
      continue;
    }
    if (!sink.Row(row)) return Status::OK();
  }
  return Status::OK();
}

}  // namespace vorn::explorer

// ---------------------------------------------------------------------------
// The current bucket against the same path in another file.

namespace vorn::explorer {

Status State::DiffWith(pagestore::DB& other, DiffSink& sink) {
  // The same file opened twice: page ids name the same bytes on both sides.
  auto same = DB->IsOwnFile(other.path());
  const bool samePages = same.ok() && *same;
  int attempts = 0;
  return Read([&](pagestore::Tx& tx) -> Status {
    return other.View([&](pagestore::Tx& otherTx) -> Status {
      if (attempts++ > 0) sink.Restart();
      std::optional<pagestore::Bucket> newer = CurrentBucket(tx);
      if (!newer) return DamageOr(tx, ErrBucketGone());
      std::optional<pagestore::Bucket> older = CurrentBucket(otherTx);
      if (!otherTx.err().ok()) return otherTx.err();
      return CompareBuckets(older, newer, samePages, path_, sink);
    });
  });
}

}  // namespace vorn::explorer
