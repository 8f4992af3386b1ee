// Bucket handles: lookups of values and nested buckets, inline buckets.
#include "pagestore/bucket.h"

#include "base/fatal.h"
#include "pagestore/cursor.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

// A default-made handle has a null tx_ and fails here just like one whose transaction has ended.
// pageNode and openBucket skip this test and use tx_ as it is.
void Bucket::requireOpen() const {
  if (tx_ == nullptr || !tx_->open()) AssertionFailed("tx closed");
}

pagestore::Cursor Bucket::Cursor() const { return Cursor(nullptr); }

pagestore::Cursor Bucket::Cursor(PageSet* seen) const {
  requireOpen();
  tx_->stats_.CursorCount += 1;
  return pagestore::Cursor(*this, seen);
}

std::optional<Bucket> Bucket::NestedBucket(ByteView name) const {
  pagestore::Cursor c = Cursor();
  pagestore::Cursor::Elem e;
  if (!c.seek(name, &e)) return std::nullopt;
  // The seek may stop on a neighbour: with keys a and c, looking for b lands on c. So the key must
  // match exactly, and a plain value under the name gives none.
  if (e.key.absent() || !e.key.Equals(name) || !(e.flags & bucketLeafFlag)) return std::nullopt;
  return openBucket(e.value, c.walk_.path.back().page.id);
}

ByteView Bucket::Get(ByteView key) const {
  pagestore::Cursor c = Cursor();
  pagestore::Cursor::Elem e;
  if (!c.seek(key, &e)) return ByteView();
  // A nested bucket under this key reads as absent, the same as a missing key; NestedBucket is the
  // way to it.
  if (e.flags & bucketLeafFlag) return ByteView();
  if (e.key.absent() || !e.key.Equals(key)) return ByteView();
  return e.value;
}

Tx* Bucket::tx() const { return tx_; }

bool Bucket::inline_bucket() const { return root_ == 0; }

ByteView Bucket::InlinePage() const {
  if (inline_page_ == nullptr) return ByteView();
  return ByteView(inline_page_, inline_size_);
}

bool Bucket::pageNode(uint64_t id, PageRef* out) const {
  if (inline_page_ == nullptr) return tx_->page(id, out);
  if (id != 0) {
    return tx_->fail(corruptionf("inline bucket non-zero page access(2): %llu != 0",
                                 static_cast<unsigned long long>(id)));
  }
  *out = PageRef{inline_page_,
                 inline_size_,
                 0,
                 pageFlags(inline_page_),
                 pageCount(inline_page_),
                 pageOverflow(inline_page_)};
  return true;
}

std::optional<Bucket> Bucket::openBucket(ByteView value, uint64_t holder) const {
  if (value.size() < bucketHeaderSize) {
    tx_->fail(pageCorruptionf(holder, "nested bucket value of %zu bytes is shorter than its header",
                              value.size()));
    return std::nullopt;
  }
  const uint8_t* p = value.data();
  uint64_t root = load<uint64_t>(p + bucketRootOffset);
  uint64_t sequence = load<uint64_t>(p + bucketSequenceOffset);
  if (root != 0) return Bucket(tx_, root, sequence, nullptr, 0);
  if (value.size() < bucketHeaderSize + pageHeaderSize) {
    tx_->fail(pageCorruptionf(holder, "inline bucket value of %zu bytes is too short for its page",
                              value.size()));
    return std::nullopt;
  }
  return Bucket(tx_, 0, sequence, p + bucketHeaderSize, value.size() - bucketHeaderSize);
}

}  // namespace vorn::pagestore
