// MetaSlots: both meta pages read side by side, each with its verdict, and
// which one names the newest committed state and which the previous one.
//
// Writers alternate between the two slots, so the slot not in use holds
// the commit before the newest. A slot that fails validation is still read
// field by field: an operator wants to see what is left of it.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "pagestore/page.h"

namespace vorn::pagestore {

struct MetaSlot {
  Meta meta;               // every field as stored, whatever the verdict
  uint16_t pageFlags = 0;  // the flags of the page holding the record
  uint64_t computed = 0;   // the checksum of the stored bytes
  Status verdict;          // magic, version, checksum; ok when sound
  // Sound and on a page marked as a meta page.
  bool usable() const { return verdict.ok() && pageFlags == metaPageFlag; }
  bool checksumAgrees() const { return meta.checksum == 0 || meta.checksum == computed; }
};

struct MetaSlots {
  MetaSlot slot[2];
  int newest = -1;        // the slot the store reads by default; -1: neither validates
  std::string newestWhy;  // "higher txid", "equal txids", "meta N is invalid"
  // The slot holding the state before the newest; -1 when it cannot be
  // read as one, and then previousWhy says why not.
  int previous = -1;
  std::string previousWhy;
};

// Reads the two records at the start of a mapping holding at least two
// pages of pageSize bytes. The newest is the store's own choice (the higher
// txid, meta 0 on a tie, the other one when that one does not validate);
// the previous is the other slot when it validates and carries another
// txid.
MetaSlots ReadMetaSlots(const uint8_t* data, uint64_t pageSize);

// The same two choices on records copied out of the mapping (r0, r1): the
// slot of the newest state, or -1.
int NewestSlot(const uint8_t* r0, const uint8_t* r1);
// The previous state's slot given the newest one, or the error that says
// why there is none.
Result<int> PreviousSlot(const uint8_t* r0, const uint8_t* r1);

}  // namespace vorn::pagestore
