// State: the explorer's record for a whole run: the open store, the path of
// buckets the user stands in, and the listing and key-count caches.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
#include "pagestore/db.h"
#include "pagestore/stats.h"
#include "pagestore/tx.h"
#include "codec/typed_bucket.h"
#include "explorer/entry_list.h"
#include "explorer/util.h"

namespace vorn::explorer {

// The explorer's Open: rejects directories ("path must be to a file"), then
// opens the store read-only with a 10 s lock timeout.
Result<std::unique_ptr<pagestore::DB>> Open(const std::string& path);

class State {
 public:
  static Result<std::unique_ptr<State>> NewState(const std::string& path);

  pagestore::DB* DB = nullptr;  // owned through db_
  std::vector<std::string> Path;
  std::vector<std::string> History;

  void Done();
  bool AtRoot() const { return Path.empty(); }
  Status Back();  // "already at root"

  // Queries, each in exactly one read transaction.
  std::optional<pagestore::Bucket> CurrentBucket(pagestore::Tx& tx) const;
  Status Enter(const std::string& name);  // "invalid bucket name", "not a bucket"
  // Yields the cached listing, which lives as long as the state. A damage
  // error is returned and not cached.
  Result<const EntryList*> ListEntries();
  Result<int64_t> CurrentBucketKeyCount();
  Result<int64_t> CurrentBucketKeyCountInTx(pagestore::Tx& tx);
  Result<std::string> GetValue(const std::string& key);

  pagestore::Stats DbStats() const;
  Result<pagestore::BucketStats> BucketStats();

 private:
  std::unique_ptr<pagestore::DB> db_;
  // Keyed by the path's elements, so names holding "." never collide.
  std::map<std::vector<std::string>, EntryList> pathEntryCache;
  std::map<std::vector<std::string>, int64_t> pathCountCache;
};

}  // namespace vorn::explorer
