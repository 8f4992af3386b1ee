#include "pagestore/compact.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pagestore/bucket.h"
#include "pagestore/cursor.h"
#include "pagestore/page.h"
#include "pagestore/page_access.h"

namespace vorn::pagestore {

namespace {

// The first page a compacted file gives to a bucket: after the two meta
// pages and the free list.
constexpr pgid firstTreePage = 3;
constexpr pgid freelistPage = 2;

// One element of a page being filled: views into the mapping, or (for a
// nested bucket's header or a branch key) bytes the element owns.
struct Element {
  ByteView key;
  ByteView value;                                  // leaf: the value; branch: unused
  uint32_t flags = 0;                              // leaf: bucketLeafFlag for a nested bucket
  pgid child = 0;                                  // branch: the child page
  std::array<uint8_t, bucketHeaderSize> header{};  // a nested bucket's value
  bool ownsHeader = false;
  std::string keyCopy;  // a branch key that must outlive its leaf

  ByteView Value() const { return ownsHeader ? ByteView(header.data(), header.size()) : value; }
  ByteView Key() const { return keyCopy.empty() && key.present() ? key : ByteView::Of(keyCopy); }
};

// Lays pages out one after the other from firstTreePage.
class PageSink {
 public:
  PageSink(uint64_t pageSize, const std::function<Status(ByteView, uint64_t)>& writeAt)
      : pageSize_(pageSize), writeAt_(writeAt) {}

  pgid next() const { return next_; }

  // Writes one branch or leaf page holding elems; yields its id.
  Result<pgid> Write(uint16_t flags, const std::vector<Element>& elems) {
    const bool leaf = flags == leafPageFlag;
    uint64_t size = pageHeaderSize + elems.size() * leafPageElementSize;
    for (const Element& e : elems) size += e.Key().size() + (leaf ? e.Value().size() : 0);
    const uint64_t slots = (size + pageSize_ - 1) / pageSize_;
    const pgid id = next_;
    next_ += slots;

    // Header and element table in one buffer; keys and values written from
    // where they lie.
    std::vector<uint8_t> head(pageHeaderSize + elems.size() * leafPageElementSize, 0);
    store(head.data() + pageIdOffset, id);
    store(head.data() + pageFlagsOffset, flags);
    store(head.data() + pageCountOffset, static_cast<uint16_t>(elems.size()));
    store(head.data() + pageOverflowOffset, static_cast<uint32_t>(slots - 1));
    uint64_t data = head.size();
    for (size_t i = 0; i < elems.size(); ++i) {
      uint8_t* el = head.data() + pageHeaderSize + i * leafPageElementSize;
      const uint32_t pos = static_cast<uint32_t>(data - (el - head.data()));
      const uint32_t ksize = static_cast<uint32_t>(elems[i].Key().size());
      if (leaf) {
        store(el + leafFlagsOffset, elems[i].flags);
        store(el + leafPosOffset, pos);
        store(el + leafKsizeOffset, ksize);
        store(el + leafVsizeOffset, static_cast<uint32_t>(elems[i].Value().size()));
        data += ksize + elems[i].Value().size();
      } else {
        store(el + branchPosOffset, pos);
        store(el + branchKsizeOffset, ksize);
        store(el + branchChildOffset, elems[i].child);
        data += ksize;
      }
    }
    const uint64_t base = id * pageSize_;
    if (Status s = writeAt_(ByteView(head.data(), head.size()), base); !s.ok()) return s;
    uint64_t at = base + head.size();
    for (const Element& e : elems) {
      for (ByteView piece : {e.Key(), leaf ? e.Value() : ByteView::Of("")}) {
        if (piece.size() == 0) continue;
        if (Status s = writeAt_(piece, at); !s.ok()) return s;
        at += piece.size();
      }
    }
    // The rest of the last slot, so the file reaches the page's end.
    const uint64_t end = base + slots * pageSize_;
    if (at < end) {
      const std::vector<uint8_t> zeros(end - at, 0);
      if (Status s = writeAt_(ByteView(zeros.data(), zeros.size()), at); !s.ok()) return s;
    }
    return id;
  }

 private:
  uint64_t pageSize_;
  const std::function<Status(ByteView, uint64_t)>& writeAt_;
  pgid next_ = firstTreePage;
};

// One bucket's tree, built bottom up as its keys come in order: level 0
// fills leaf pages; each page written hands its first key and id to the
// level above.
class TreeBuilder {
 public:
  TreeBuilder(PageSink& sink, uint64_t pageSize) : sink_(sink), pageSize_(pageSize) {}

  Status Add(Element e) { return AddAt(0, std::move(e)); }

  // Writes what is pending; yields the root page.
  Result<pgid> Finish() {
    for (size_t level = 0;; ++level) {
      if (level >= levels_.size()) levels_.emplace_back();
      Level& l = levels_[level];
      // The top: one page's worth that nothing above holds yet.
      const bool top = level + 1 >= levels_.size() && l.written == 0;
      if (top && l.elems.size() == 1 && level > 0) return l.elems.front().child;
      auto id = Flush(level);
      if (!id.ok()) return id;
      if (top) return *id;
    }
  }

 private:
  struct Level {
    std::vector<Element> elems;
    uint64_t bytes = pageHeaderSize;
    uint64_t written = 0;  // pages this level has written
  };

  uint16_t FlagsOf(size_t level) const { return level == 0 ? leafPageFlag : branchPageFlag; }

  Status AddAt(size_t level, Element e) {
    if (level >= levels_.size()) levels_.emplace_back();
    const uint64_t need =
        leafPageElementSize + e.Key().size() + (level == 0 ? e.Value().size() : 0);
    if (!levels_[level].elems.empty() && levels_[level].bytes + need > pageSize_) {
      auto id = Flush(level);
      if (!id.ok()) return id.status();
    }
    Level& l = levels_[level];
    l.bytes += need;
    l.elems.push_back(std::move(e));
    return Status::OK();
  }

  // Writes the level's pending page (an empty leaf when nothing is
  // pending) and hands it to the level above.
  Result<pgid> Flush(size_t level) {
    Level& l = levels_[level];
    auto id = sink_.Write(FlagsOf(level), l.elems);
    if (!id.ok()) return id;
    Element up;
    if (!l.elems.empty()) {
      // The key outlives the page's elements: a leaf's key may be a view,
      // which stays valid in the transaction, but a branch's is owned.
      up.keyCopy = std::string(l.elems.front().Key().str());
    }
    up.child = *id;
    l.elems.clear();
    l.bytes = pageHeaderSize;
    ++l.written;
    if (Status s = AddAt(level + 1, std::move(up)); !s.ok()) return s;
    return id;
  }

  PageSink& sink_;
  uint64_t pageSize_;
  std::vector<Level> levels_;
};

// A bucket being copied: its cursor and the tree it is laid into.
struct Frame {
  Bucket bucket;
  Cursor cursor;
  bool started = false;
  std::unique_ptr<TreeBuilder> tree;
  ByteView name;  // its key in the parent
};

}  // namespace

Status WriteCompacted(Tx& tx, const std::function<Status(ByteView, uint64_t)>& writeOut) {
  const uint64_t ps = static_cast<uint64_t>(tx.pageSize());
  // Keys and values are written straight from the mapping: where the file
  // was cut short under it, the write fails (EFAULT) rather than faulting,
  // and the shrink is the error.
  const std::function<Status(ByteView, uint64_t)> writeAt = [&](ByteView bytes, uint64_t at) {
    Status s = writeOut(bytes, at);
    if (!s.ok() && PageAccess::NoteShorterFile(tx)) return tx.err();
    return s;
  };
  PageSink sink(ps, writeAt);
  std::vector<Frame> frames;
  auto push = [&](const Bucket& b, ByteView name) {
    frames.push_back(Frame{b, b.Cursor(), false, std::make_unique<TreeBuilder>(sink, ps), name});
  };
  push(tx.Root(), ByteView());
  pgid rootPage = 0;
  while (!frames.empty()) {
    Frame& f = frames.back();
    auto [key, value] = f.started ? f.cursor.Next() : f.cursor.First();
    f.started = true;
    if (!tx.err().ok()) return tx.err();
    if (key.present() && value.present()) {
      Element e;
      e.key = key;
      e.value = value;
      if (Status s = f.tree->Add(std::move(e)); !s.ok()) return s;
      continue;
    }
    if (key.present()) {
      std::optional<Bucket> nested = f.bucket.NestedBucket(key);
      if (!tx.err().ok()) return tx.err();
      if (!nested)
        return corruptionf("bucket %s: not found while copying", std::string(key.str()).c_str());
      push(*nested, key);
      continue;
    }
    // The bucket is done: its header goes into the parent's tree.
    auto root = f.tree->Finish();
    if (!root.ok()) return root.status();
    const uint64_t sequence = f.bucket.Sequence();
    const ByteView name = f.name;
    frames.pop_back();
    if (frames.empty()) {
      rootPage = *root;
      break;
    }
    Element e;
    e.key = name;
    e.flags = bucketLeafFlag;
    e.ownsHeader = true;
    store(e.header.data() + bucketRootOffset, *root);
    store(e.header.data() + bucketSequenceOffset, sequence);
    if (Status s = frames.back().tree->Add(std::move(e)); !s.ok()) return s;
  }

  // The free list, empty, and both meta pages naming the state.
  std::vector<uint8_t> page(ps, 0);
  putPageHeader(page.data(), freelistPage, freelistPageFlag);
  if (Status s = writeAt(ByteView(page.data(), ps), freelistPage * ps); !s.ok()) return s;
  Meta meta;
  meta.magic = magic;
  meta.version = version;
  meta.pageSize = static_cast<uint32_t>(ps);
  meta.root = rootPage;
  meta.sequence = tx.Root().Sequence();
  meta.freelist = freelistPage;
  meta.pgid_ = sink.next();
  meta.txid_ = tx.ID();
  for (pgid id = 0; id < 2; ++id) {
    std::fill(page.begin(), page.end(), 0);
    putMetaPage(page.data(), id, meta, /*freshChecksum=*/true);
    if (Status s = writeAt(ByteView(page.data(), ps), id * ps); !s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace vorn::pagestore
