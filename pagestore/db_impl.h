// The DB's private state, shared by db.cc and tx.cc.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pagestore/db.h"
#include "pagestore/platform.h"

namespace vorn::pagestore {

struct DB::Impl {
  std::string path;
  std::unique_ptr<File> file;
  std::function<Result<std::unique_ptr<File>>(const std::string&, bool, uint32_t)> openFile;
  Mapping mapping;       // data and datasz
  int64_t filesz = 0;    // length written by the initialisation of an empty file
  uint64_t fileLen = 0;  // the file's real length when it was mapped
  int pageSize = 0;
  uint32_t mode = 0;  // permission bits for a file that has to be created
  bool opened = false;
  bool readOnly = false;

  std::vector<Tx*> txs;
  pagestore::Stats stats;

  std::mutex rwlock;
  std::mutex metalock;
  std::shared_mutex mmaplock;
  mutable std::shared_mutex statlock;

  Status flock(bool exclusive, int64_t timeout_ns);
  Status init();
  Status mmap(int64_t min_size);
  Status munmap();
  Status close();
  // The current meta record (in the mapping), or "invalid meta pages".
  Result<const uint8_t*> meta() const;
};

}  // namespace vorn::pagestore
