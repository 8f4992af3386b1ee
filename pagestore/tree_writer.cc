#include "pagestore/tree_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vorn::pagestore {

namespace {

constexpr pgid freelistPage = 2;
constexpr pgid firstTreePage = 3;
// The page header's count is 16 bits; the store stops one short of it.
constexpr size_t maxElementsPerPage = 65534;
// Pages gathered before they are handed to writeAt.
constexpr size_t writeBufferBytes = size_t{4} << 20;

// Consecutive pages from firstTreePage on, gathered in one buffer.
class PageSink {
 public:
  PageSink(uint64_t pageSize, WriteAtFn writeAt)
      : pageSize_(pageSize), writeAt_(std::move(writeAt)) {}

  bool counting() const { return !writeAt_; }
  pgid next() const { return next_; }

  // `slots` zeroed page slots at *id; *page is null when counting.
  Status Reserve(uint64_t slots, pgid* id, uint8_t** page) {
    *id = next_;
    next_ += slots;
    *page = nullptr;
    if (counting()) return Status::OK();
    const size_t bytes = slots * pageSize_;
    if (!buffer_.empty() && buffer_.size() + bytes > writeBufferBytes) {
      if (Status s = Flush(); !s.ok()) return s;
    }
    if (buffer_.empty()) bufferStart_ = *id;
    const size_t at = buffer_.size();
    buffer_.resize(at + bytes, 0);
    *page = buffer_.data() + at;
    return Status::OK();
  }

  Status Flush() {
    if (buffer_.empty()) return Status::OK();
    Status s = writeAt_(ByteView(buffer_.data(), buffer_.size()), bufferStart_ * pageSize_);
    buffer_.clear();
    return s;
  }

  Status WriteAt(ByteView bytes, uint64_t offset) { return writeAt_(bytes, offset); }

 private:
  uint64_t pageSize_;
  WriteAtFn writeAt_;
  pgid next_ = firstTreePage;
  pgid bufferStart_ = firstTreePage;
  std::vector<uint8_t> buffer_;
};

// An element of a page being filled: its key (and a leaf's value after
// it) in the level's bytes, unless counting.
struct Element {
  uint32_t flags = 0;
  uint64_t at = 0;
  uint32_t ksize = 0;
  uint32_t vsize = 0;
  pgid child = 0;
};

// The page a tree level is filling. Counting keeps only the figures, not
// the elements.
struct Level {
  std::vector<Element> elems;
  std::string bytes;
  uint64_t count = 0;  // elements on the page
  uint32_t firstKsize = 0;
  pgid firstChild = 0;
  uint64_t size = pageHeaderSize;
  uint64_t written = 0;  // pages this level has written

  void Clear() {
    elems.clear();
    bytes.clear();
    count = 0;
    size = pageHeaderSize;
  }
};

// A bucket being written: its tree's levels, bottom (leaves) first. While
// it may still be inline, its elements wait in level 0.
struct OpenBucket {
  std::string name;  // its key in the parent, unless counting
  uint32_t nameSize = 0;
  std::vector<Level> levels{1};
  std::string lastKey;
  bool any = false;
  bool hasNested = false;
  bool isRoot = false;
};

// Lays one level's elements out on a page: header, element table, then
// each key (and value) in element order.
void LayOut(uint8_t* page, pgid id, bool leaf, const Level& l, uint32_t overflow) {
  const uint32_t n = static_cast<uint32_t>(l.elems.size());
  putPageHeader(page, id, leaf ? leafPageFlag : branchPageFlag, static_cast<uint16_t>(n), overflow);
  uint64_t data = pageHeaderSize + uint64_t{n} * leafPageElementSize;
  for (uint32_t i = 0; i < n; ++i) {
    const Element& e = l.elems[i];
    const uint32_t pos = static_cast<uint32_t>(data - pageHeaderSize - i * leafPageElementSize);
    const uint64_t len = e.ksize + (leaf ? e.vsize : 0);
    if (leaf)
      putLeafElement(page, i, e.flags, pos, e.ksize, e.vsize);
    else
      putBranchElement(page, i, pos, e.ksize, e.child);
    std::memcpy(page + data, l.bytes.data() + e.at, len);
    data += len;
  }
}

}  // namespace

struct TreeWriter::Impl {
  uint64_t pageSize;
  PageSink sink;
  std::vector<OpenBucket> open;
  const bool counted;  // sink.counting(), kept at hand for the counting fast path

  Impl(uint32_t ps, WriteAtFn writeAt)
      : pageSize(ps), sink(ps, std::move(writeAt)), counted(sink.counting()) {
    open.emplace_back();
    open.back().isRoot = true;
  }

  bool counting() const { return sink.counting(); }

  Status InOrder(OpenBucket& b, ByteView key) {
    if (b.any && std::string_view(key.str()) <= std::string_view(b.lastKey))
      return Status::InvalidArgument("key " + std::string(key.str()) +
                                     (std::string_view(key.str()) == b.lastKey
                                          ? " given twice"
                                          : " out of order in its bucket"));
    b.lastKey.assign(key.str());
    b.any = true;
    return Status::OK();
  }

  // Adds an element to level `level` of b, first writing the level's page
  // when the element would not fit on it. The bytes (a key, and a leaf's
  // value after it) are read only when writing; counting takes the sizes.
  Status Add(OpenBucket& b, size_t level, uint32_t flags, ByteView key, ByteView value,
             pgid child) {
    return AddSized(b, level, flags, static_cast<uint32_t>(key.size()),
                    static_cast<uint32_t>(value.size()), key, value, child);
  }

  Status AddSized(OpenBucket& b, size_t level, uint32_t flags, uint32_t ksize, uint32_t vsize,
                  ByteView key, ByteView value, pgid child) {
    if (level >= b.levels.size()) b.levels.emplace_back();
    const bool leaf = level == 0;
    if (!leaf) vsize = 0;
    const uint64_t need = leafPageElementSize + uint64_t{ksize} + vsize;
    const size_t minElems = leaf ? 1 : 2;
    Level& l = b.levels[level];
    if ((l.count >= minElems && l.size + need > pageSize) || l.count >= maxElementsPerPage) {
      if (auto id = Flush(b, level); !id.ok()) return id.status();
    }
    Level& m = b.levels[level];
    if (m.count == 0) {
      m.firstKsize = ksize;
      m.firstChild = child;
    }
    if (!counting()) {
      m.elems.push_back(Element{flags, m.bytes.size(), ksize, vsize, child});
      m.bytes.append(key.str());
      if (leaf) m.bytes.append(value.str());
    }
    m.count += 1;
    m.size += need;
    return Status::OK();
  }

  // Writes the level's pending page and hands its first key and id up.
  Result<pgid> Flush(OpenBucket& b, size_t level) {
    Level& l = b.levels[level];
    const uint64_t slots = (l.size + pageSize - 1) / pageSize;
    pgid id = 0;
    uint8_t* page = nullptr;
    if (Status s = sink.Reserve(slots, &id, &page); !s.ok()) return s;
    if (page) LayOut(page, id, level == 0, l, static_cast<uint32_t>(slots - 1));
    std::string first;
    uint32_t firstSize = 0;
    if (l.count > 0) {
      firstSize = l.firstKsize;
      if (!counting()) first.assign(l.bytes, l.elems.front().at, firstSize);
    }
    l.Clear();
    ++l.written;
    // In counting mode only the key's size matters above.
    if (Status s = AddSized(b, level + 1, 0, firstSize, 0, ByteView::Of(first), ByteView(), id);
        !s.ok())
      return s;
    return id;
  }

  // Writes what b still holds; yields its root page.
  Result<pgid> FinishTree(OpenBucket& b) {
    for (size_t level = 0;; ++level) {
      const bool top = level + 1 >= b.levels.size() && b.levels[level].written == 0;
      if (top && level > 0 && b.levels[level].count == 1) return b.levels[level].firstChild;
      auto id = Flush(b, level);
      if (!id.ok() || top) return id;
    }
  }

  bool Inlineable(const OpenBucket& b) const {
    return !b.isRoot && !b.hasNested && b.levels.size() == 1 && b.levels[0].written == 0 &&
           b.levels[0].size <= pageSize / 4;
  }

  // The value a parent holds for b: its header, and for an inline bucket
  // its page image after it.
  Result<std::string> HeaderValue(OpenBucket& b, uint64_t sequence) {
    std::string value(bucketHeaderSize, '\0');
    if (Inlineable(b)) {
      const Level& l = b.levels[0];
      value.resize(bucketHeaderSize + l.size, '\0');
      uint8_t* v = reinterpret_cast<uint8_t*>(value.data());
      putBucketHeader(v, 0, sequence);
      if (!counting()) LayOut(v + bucketHeaderSize, 0, true, l, 0);
      return value;
    }
    auto root = FinishTree(b);
    if (!root.ok()) return root.status();
    putBucketHeader(reinterpret_cast<uint8_t*>(value.data()), *root, sequence);
    return value;
  }
};

TreeWriter::TreeWriter(uint32_t pageSize, WriteAtFn writeAt)
    : impl_(std::make_unique<Impl>(pageSize, std::move(writeAt))) {}

TreeWriter::~TreeWriter() = default;

Status TreeWriter::Put(ByteView key, ByteView value) {
  OpenBucket& b = impl_->open.back();
  if (Status s = impl_->InOrder(b, key); !s.ok()) return s;
  return impl_->Add(b, 0, 0, key, value, 0);
}

Status TreeWriter::BeginBucket(ByteView key) {
  OpenBucket& b = impl_->open.back();
  if (Status s = impl_->InOrder(b, key); !s.ok()) return s;
  b.hasNested = true;
  OpenBucket child;
  child.name.assign(key.str());
  child.nameSize = static_cast<uint32_t>(key.size());
  impl_->open.push_back(std::move(child));
  return Status::OK();
}

Status TreeWriter::PutSized(uint32_t keySize, uint32_t valueSize) {
  Impl& m = *impl_;
  if (!m.counted) return Status::InvalidArgument("sizes without bytes while writing");
  // Most elements join the leaf being filled: only its figures change.
  Level& l = m.open.back().levels[0];
  const uint64_t need = leafPageElementSize + uint64_t{keySize} + valueSize;
  if (l.count > 0 && l.size + need <= m.pageSize && l.count < maxElementsPerPage) {
    l.count += 1;
    l.size += need;
    return Status::OK();
  }
  return m.AddSized(m.open.back(), 0, 0, keySize, valueSize, ByteView(), ByteView(), 0);
}

Status TreeWriter::BeginBucketSized(uint32_t keySize) {
  if (!impl_->counting()) return Status::InvalidArgument("sizes without bytes while writing");
  impl_->open.back().hasNested = true;
  OpenBucket child;
  child.nameSize = keySize;
  impl_->open.push_back(std::move(child));
  return Status::OK();
}

Status TreeWriter::EndBucket(uint64_t sequence) {
  if (impl_->open.size() < 2) return Status::InvalidArgument("no nested bucket to end");
  auto value = impl_->HeaderValue(impl_->open.back(), sequence);
  if (!value.ok()) return value.status();
  const std::string name = std::move(impl_->open.back().name);
  const uint32_t nameSize = impl_->open.back().nameSize;
  impl_->open.pop_back();
  return impl_->AddSized(impl_->open.back(), 0, bucketLeafFlag, nameSize,
                         static_cast<uint32_t>(value->size()), ByteView::Of(name),
                         ByteView::Of(*value), 0);
}

Status TreeWriter::Finish(uint64_t rootSequence, txid stateTxid) {
  if (impl_->open.size() != 1) return Status::InvalidArgument("a nested bucket is still open");
  auto root = impl_->FinishTree(impl_->open.back());
  if (!root.ok()) return root.status();
  if (impl_->counting()) return Status::OK();
  if (Status s = impl_->sink.Flush(); !s.ok()) return s;

  const uint64_t ps = impl_->pageSize;
  std::vector<uint8_t> head(firstTreePage * ps, 0);
  putPageHeader(head.data() + freelistPage * ps, freelistPage, freelistPageFlag);
  Meta meta;
  meta.magic = magic;
  meta.version = version;
  meta.pageSize = static_cast<uint32_t>(ps);
  meta.root = *root;
  meta.sequence = rootSequence;
  meta.freelist = freelistPage;
  meta.pgid_ = impl_->sink.next();
  meta.txid_ = stateTxid;
  for (pgid id = 0; id < 2; ++id) putMetaPage(head.data() + id * ps, id, meta, true);
  if (Status s = impl_->sink.WriteAt(ByteView(head.data(), head.size()), 0); !s.ok()) return s;
  // Zeros past the last page, so that a small file at a small page size
  // opens.
  const uint64_t end = impl_->sink.next() * ps;
  if (end >= openProbeSize) return Status::OK();
  const std::vector<uint8_t> zeros(openProbeSize - end, 0);
  return impl_->sink.WriteAt(ByteView(zeros.data(), zeros.size()), end);
}

size_t TreeWriter::depth() const { return impl_->open.size() - 1; }

uint64_t TreeWriter::size() const {
  return std::max<uint64_t>(impl_->sink.next() * impl_->pageSize, openProbeSize);
}

}  // namespace vorn::pagestore
