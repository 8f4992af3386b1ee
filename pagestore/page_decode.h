// DecodePage: one page of the file taken apart, whatever its kind: the
// header, then each branch element (key, child), leaf element (flags, key,
// value; a nested bucket's header, and an inline bucket's own elements),
// the meta record with its verdict, the free list's ids, or, for a slot
// that continues another page's overflow, the page it continues.
//
// Nothing is read outside the page (its overflow as far as the file holds
// it) or the file: a damaged page is decoded up to the element where the
// damage starts, and the damage is named there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/meta_slots.h"
#include "pagestore/page.h"
#include "pagestore/page_map.h"

namespace vorn::pagestore {

class Tx;

struct DecodedElement {
  uint32_t index = 0;
  ByteView key;        // views of the mapping: valid while the transaction is open
  ByteView value;      // leaf: the stored value (a nested bucket's header and image)
  uint64_t child = 0;  // branch: the child page
  uint32_t flags = 0;  // leaf: element flags
  // Leaf element naming a nested bucket: its header, and for an inline
  // bucket (root 0) the elements of its page image.
  bool bucket = false;
  uint64_t bucketRoot = 0, bucketSequence = 0;
  std::vector<DecodedElement> inlineElements;
  Status inlineDamage;  // where the inline image stops being readable
};

struct DecodedPage {
  uint64_t id = 0;
  uint64_t storedId = 0;  // the id the header carries
  uint16_t flags = 0;
  uint16_t count = 0;
  uint32_t overflow = 0;
  PageKind kind = PageKind::Unknown;
  ByteView bytes;                        // the page and its overflow, as far as the file holds them
  std::vector<DecodedElement> elements;  // branch and leaf
  MetaSlot meta;                         // meta page
  uint64_t freeCount = 0;                // free list: as stored
  std::vector<uint64_t> freeIds;         // as far as the page holds them
  uint64_t continues = kNoPage;          // continuation: the page whose overflow this is
  Status damage;                         // the first damage met; ok when none
  uint32_t damageAt = 0;                 // the element where it starts
};

// Backward look for the page a slot continues: at most this many slots.
inline constexpr uint64_t kContinuationLookBack = 1u << 16;

// Page id of the file tx reads; an error only when id lies past the end of
// the file. A slot whose header names no kind is looked for as the
// continuation of an earlier page whose overflow reaches it (at most
// kContinuationLookBack slots back).
Result<DecodedPage> DecodePage(Tx& tx, pgid id);

}  // namespace vorn::pagestore
