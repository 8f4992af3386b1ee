// The DB's private state, shared by db.cc and tx.cc.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pagestore/db.h"
#include "pagestore/page.h"
#include "pagestore/platform.h"

namespace vorn::pagestore {

struct DB::Impl {
  std::string path;
  std::unique_ptr<File> file;
  std::function<Result<std::unique_ptr<File>>(const std::string&, bool)> openFile;
  Mapping mapping;
  uint64_t fileLen = 0;  // the file's real length when it was mapped
  uint64_t openLen = 0;  // the file's length at Open: shorter later means it shrank
  int pageSize = 0;
  bool opened = false;
  bool live = false;
  StateChoice choice = StateChoice::Newest;
  bool stateless = false;

  std::vector<Tx*> txs;
  pagestore::Stats stats;

  std::mutex metalock;  // the transaction list
  // Held shared by every open transaction (Tx::mapping_), exclusively by
  // Close and mmap: the mapping stays put while anyone reads it.
  std::shared_mutex mmaplock;
  mutable std::shared_mutex statlock;

  Status flock(const Options& options);
  Status init();
  Status mmap(int64_t min_size);
  Status munmap();
  // A fresh mapping of the file as it is now, in place of one that caught
  // faults (MappingFaults) or, on a live store, one the file outgrew; takes
  // mmaplock exclusively.
  Status remap();
  // The bytes a transaction starting now may read: the file's length now,
  // held to the mapping.
  uint64_t readableLength() const;
  Status close();
  // The newest valid meta record, copied out of the mapping first (a live
  // writer may be rewriting the other slot meanwhile), or "invalid meta
  // pages".
  Result<Meta> meta() const;
  // The record of the state transactions read (choice): the newest, or the
  // one before it, copied out as meta() copies; the previous one only while
  // the other slot validates and carries another txid.
  Result<Meta> chosen() const;
  // Live store: whether the state `newest` names pages past the mapping
  // that the file now holds (mapping the file again would reach them).
  bool outgrows(const Meta& newest) const;
};

// The error of a read that met a page the file no longer holds: "the file
// shrank to N bytes while open" with the file's length now.
Status shrunkError(const Result<int64_t>& size);

}  // namespace vorn::pagestore
