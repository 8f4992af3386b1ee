#include "pagestore/page_decode.h"

#include <algorithm>

#include "pagestore/page_access.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

namespace {

using ull = unsigned long long;

void BucketHeaderOf(DecodedElement& e) {
  if (e.value.size() < bucketHeaderSize) {
    e.inlineDamage = Status::Corruption("nested bucket value of " + std::to_string(e.value.size()) +
                                        " bytes is shorter than its header");
    return;
  }
  e.bucketRoot = load<uint64_t>(e.value.data() + bucketRootOffset);
  e.bucketSequence = load<uint64_t>(e.value.data() + bucketSequenceOffset);
}

// The leaf elements of a page image of extent bytes at p; stops at the
// first that does not lie within it. Inline buckets below are decoded one
// level at a time, as far as depth allows.
Status LeafElements(const uint8_t* p, uint64_t extent, uint32_t count,
                    std::vector<DecodedElement>& out, int depth, uint32_t* at);

void InlineOf(DecodedElement& e, int depth) {
  if (e.bucketRoot != 0 || !e.inlineDamage.ok()) return;
  const uint64_t image = e.value.size() - bucketHeaderSize;
  if (image < pageHeaderSize) {
    e.inlineDamage = Status::Corruption("inline bucket image of " + std::to_string(image) +
                                        " bytes is shorter than a page header");
    return;
  }
  if (depth <= 0) return;
  const uint8_t* page = e.value.data() + bucketHeaderSize;
  if (!(pageFlags(page) & leafPageFlag)) {
    e.inlineDamage =
        corruptionf("inline bucket is not a leaf page image (flags 0x%x)", pageFlags(page));
    return;
  }
  uint32_t at = 0;
  e.inlineDamage = LeafElements(page, image, pageCount(page), e.inlineElements, depth - 1, &at);
}

Status LeafElements(const uint8_t* p, uint64_t extent, uint32_t count,
                    std::vector<DecodedElement>& out, int depth, uint32_t* at) {
  for (uint32_t i = 0; i < count; ++i) {
    DecodedElement e;
    e.index = i;
    if (!leafElementAt(p, extent, i, &e.flags, &e.key, &e.value)) {
      *at = i;
      return corruptionf("element %u out of bounds", i);
    }
    if (e.flags & bucketLeafFlag) {
      e.bucket = true;
      BucketHeaderOf(e);
      InlineOf(e, depth);
    }
    out.push_back(std::move(e));
  }
  return Status::OK();
}

Status BranchElements(const uint8_t* p, uint64_t extent, uint32_t count,
                      std::vector<DecodedElement>& out, uint32_t* at) {
  for (uint32_t i = 0; i < count; ++i) {
    DecodedElement e;
    e.index = i;
    if (!branchElementAt(p, extent, i, &e.key, &e.child)) {
      *at = i;
      return corruptionf("element %u out of bounds", i);
    }
    out.push_back(std::move(e));
  }
  return Status::OK();
}

void FreeIds(DecodedPage& d) {
  uint64_t n = d.count, off = freelistIdsOffset;
  if (n == freelistCountEscape) {
    if (d.bytes.size() < off + 8) {
      d.damage = Status::Corruption("free list count runs past its page");
      return;
    }
    n = load<uint64_t>(d.bytes.data() + off);
    off += 8;
  }
  d.freeCount = n;
  const uint64_t fit = (d.bytes.size() - off) / 8;
  if (n > fit) {
    d.damage = corruptionf("free list of %llu ids runs past its page", ull(n));
    d.damageAt = static_cast<uint32_t>(std::min<uint64_t>(fit, UINT32_MAX));
    n = fit;
  }
  d.freeIds.reserve(n);
  for (uint64_t i = 0; i < n; ++i)
    d.freeIds.push_back(load<uint64_t>(d.bytes.data() + off + 8 * i));
}

// The nearest earlier page whose header is a kind and whose overflow
// reaches id.
uint64_t ContinuedPage(const uint8_t* data, uint64_t ps, pgid id) {
  for (uint64_t k = 1; k <= id && k <= kContinuationLookBack; ++k) {
    const uint8_t* p = data + (id - k) * ps;
    if (KindOfFlags(pageFlags(p)) != PageKind::Unknown && pageOverflow(p) >= k) return id - k;
  }
  return kNoPage;
}

}  // namespace

Result<DecodedPage> DecodePage(Tx& tx, pgid id) {
  const uint64_t npages = PageAccess::PageCount(tx);
  if (id >= npages) {
    return corruptionf("page %llu: past the end of the file (%llu pages)", ull(id), ull(npages));
  }
  const uint64_t ps = PageAccess::PageSize(tx);
  const uint8_t* data = PageAccess::Data(tx);
  const uint8_t* p = data + id * ps;
  DecodedPage d;
  d.id = id;
  d.storedId = pageId(p);
  d.flags = pageFlags(p);
  d.count = pageCount(p);
  d.overflow = pageOverflow(p);
  // Pages 0 and 1 hold the meta records whatever their headers say.
  d.kind = id < 2 ? PageKind::Meta : KindOfFlags(d.flags);
  if (d.kind == PageKind::Unknown) {
    d.continues = ContinuedPage(data, ps, id);
    if (d.continues != kNoPage) d.kind = PageKind::Continuation;
  }
  uint64_t slots = 1;
  if (d.kind != PageKind::Continuation && d.kind != PageKind::Unknown) {
    slots = std::min<uint64_t>(uint64_t{d.overflow} + 1, npages - id);
    if (slots < uint64_t{d.overflow} + 1) {
      d.damage = corruptionf("page %llu: overflow of %llu pages runs past the end of the file",
                             ull(id), ull(d.overflow));
    }
  }
  d.bytes = ByteView(p, slots * ps);
  Status elements;
  switch (d.kind) {
    case PageKind::Meta:
      if (id < 2)
        d.meta = ReadMetaSlots(data, ps).slot[id];
      else {
        d.meta.meta = Meta::Read(metaRecord(p));
        d.meta.pageFlags = d.flags;
        d.meta.computed = sum64(metaRecord(p));
        d.meta.verdict = validateMeta(metaRecord(p));
      }
      break;
    case PageKind::Freelist:
      FreeIds(d);
      break;
    case PageKind::Branch:
      elements = BranchElements(p, d.bytes.size(), d.count, d.elements, &d.damageAt);
      break;
    case PageKind::Leaf:
      elements = LeafElements(p, d.bytes.size(), d.count, d.elements, /*depth=*/1, &d.damageAt);
      break;
    default:
      break;
  }
  if (!elements.ok() && d.damage.ok()) {
    d.damage = corruptionf("page %llu: %s", ull(id), elements.message().c_str());
  }
  return d;
}

}  // namespace vorn::pagestore
