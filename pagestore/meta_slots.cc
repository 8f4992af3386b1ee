#include "pagestore/meta_slots.h"

namespace vorn::pagestore {

int NewestSlot(const uint8_t* r0, const uint8_t* r1) {
  // The newer commit first; equal ids prefer meta page 0.
  const int first = load<uint64_t>(r0 + metaTxidOffset) < load<uint64_t>(r1 + metaTxidOffset);
  const uint8_t* rec[2] = {r0, r1};
  if (validateMeta(rec[first]).ok()) return first;
  if (validateMeta(rec[1 - first]).ok()) return 1 - first;
  return -1;
}

Result<int> PreviousSlot(const uint8_t* r0, const uint8_t* r1) {
  const int newest = NewestSlot(r0, r1);
  if (newest < 0) return Status::Corruption("no previous state: neither meta page is valid");
  const int other = 1 - newest;
  const uint8_t* rec[2] = {r0, r1};
  if (Status v = validateMeta(rec[other]); !v.ok()) {
    return Status::Corruption("no previous state: meta " + std::to_string(other) + " is invalid (" +
                              v.message() + ")");
  }
  if (load<uint64_t>(r0 + metaTxidOffset) == load<uint64_t>(r1 + metaTxidOffset)) {
    return Status::Corruption("no previous state: both meta pages carry txid " +
                              std::to_string(load<uint64_t>(r0 + metaTxidOffset)));
  }
  return other;
}

MetaSlots ReadMetaSlots(const uint8_t* data, uint64_t pageSize) {
  MetaSlots s;
  const uint8_t* rec[2] = {metaRecord(data), metaRecord(data + pageSize)};
  for (int i = 0; i < 2; ++i) {
    MetaSlot& m = s.slot[i];
    m.meta = Meta::Read(rec[i]);
    m.pageFlags = pageFlags(data + i * pageSize);
    m.computed = sum64(rec[i]);
    m.verdict = validateMeta(rec[i]);
  }
  s.newest = NewestSlot(rec[0], rec[1]);
  if (s.newest >= 0) {
    const int first = s.slot[0].meta.txid_ < s.slot[1].meta.txid_ ? 1 : 0;
    if (s.newest == first) {
      s.newestWhy = s.slot[0].meta.txid_ == s.slot[1].meta.txid_ ? "equal txids" : "higher txid";
    } else {
      s.newestWhy = "meta " + std::to_string(first) + " is invalid";
    }
  }
  Result<int> previous = PreviousSlot(rec[0], rec[1]);
  if (previous.ok()) {
    s.previous = *previous;
  } else {
    s.previousWhy = previous.status().message();
  }
  return s;
}

}  // namespace vorn::pagestore
