#include "explorer/new_db.h"

#include <algorithm>

#include "explorer/new_file.h"
#include "pagestore/tree_writer.h"

namespace vorn::explorer {

namespace {

// The names from the root down to the key itself, compared as the store
// compares keys (bytes, unsigned), a bucket before the keys inside it.
const std::string& NameAt(const NewKey& k, size_t i) {
  return i < k.path.size() ? k.path[i] : k.key;
}

bool PathBefore(const NewKey& a, const NewKey& b) {
  const size_t la = a.path.size() + 1, lb = b.path.size() + 1;
  for (size_t i = 0; i < std::min(la, lb); ++i) {
    const int c = NameAt(a, i).compare(NameAt(b, i));
    if (c != 0) return c < 0;
  }
  if (la != lb) return la < lb;
  return a.rank < b.rank;
}

// Feeds sorted keys to the tree writer, opening and closing buckets as
// their paths change.
class Feeder {
 public:
  Feeder(pagestore::TreeWriter& w, NewDbResult& result) : w_(w), result_(result) {}

  Status Add(const NewKey& k) {
    if (Status s = Reach(k.path); !s.ok()) return s;
    if (!open_.empty() && open_.back().lost) return Dropped();
    Level& here = Here();
    if (here.any && here.last == k.key) return Dropped();
    here.any = true;
    here.last = k.key;
    if (!k.bucket) {
      ++result_.keys;
      return w_.Put(ByteView::Of(k.key), ByteView::Of(k.value));
    }
    here.lastIsBucket = true;
    return Begin(k.key, k.sequence);
  }

  Status Finish(uint64_t rootSequence, pagestore::txid txid) {
    while (!open_.empty()) {
      if (Status s = End(); !s.ok()) return s;
    }
    return w_.Finish(rootSequence, txid);
  }

 private:
  struct Level {
    std::string name;
    uint64_t sequence = 0;
    std::string last;  // the last key given in it
    bool any = false;
    bool lastIsBucket = false;
    bool lost = false;  // its name holds a value: nothing goes inside
  };

  Level& Here() { return open_.empty() ? root_ : open_.back(); }

  Status Dropped() {
    ++result_.dropped;
    return Status::OK();
  }

  Status Begin(const std::string& name, uint64_t sequence) {
    ++result_.buckets;
    open_.push_back(Level{name, sequence, {}, false, false, false});
    return w_.BeginBucket(ByteView::Of(name));
  }

  Status End() {
    const bool lost = open_.back().lost;
    const uint64_t sequence = open_.back().sequence;
    open_.pop_back();
    return lost ? Status::OK() : w_.EndBucket(sequence);
  }

  // Closes the buckets off the path, then opens those on it not yet open
  // (a bucket named only by the paths inside it).
  Status Reach(const std::vector<std::string>& path) {
    size_t common = 0;
    while (common < open_.size() && common < path.size() && open_[common].name == path[common])
      ++common;
    while (open_.size() > common) {
      if (Status s = End(); !s.ok()) return s;
    }
    while (open_.size() < path.size()) {
      const std::string& name = path[open_.size()];
      if (!open_.empty() && open_.back().lost) {
        open_.push_back(Level{name, 0, {}, false, false, true});
        continue;
      }
      Level& here = Here();
      if (here.any && here.last == name) {
        // Already given as a value (a bucket given is open, so not here).
        open_.push_back(Level{name, 0, {}, false, false, true});
        continue;
      }
      here.any = true;
      here.last = name;
      here.lastIsBucket = true;
      if (Status s = Begin(name, 0); !s.ok()) return s;
    }
    return Status::OK();
  }

  pagestore::TreeWriter& w_;
  NewDbResult& result_;
  Level root_;
  std::vector<Level> open_;
};

Status CheckWritten(const std::string& path, size_t maxProblems, NewDbResult& result) {
  pagestore::Options options;
  options.Timeout = 1'000'000'000;  // no one else knows the file
  auto db = pagestore::DB::Open(path, options);
  if (!db.ok()) return Status::Corruption("the new file does not open: " + db.status().message());
  auto report = pagestore::Check(**db, maxProblems);
  (void)(*db)->Close();  // before the rename, which Windows refuses on an open file
  if (!report.ok()) return report.status();
  result.check = std::move(*report);
  if (!result.check.ok())
    return Status::Corruption("the new file is not sound: " + result.check.problems.front().text);
  return Status::OK();
}

}  // namespace

void SortNewKeys(std::vector<NewKey>& keys) {
  std::stable_sort(keys.begin(), keys.end(), PathBefore);
}

Result<NewDbResult> WriteNewDb(const pagestore::DB* source, const std::string& target,
                               const std::vector<NewKey>& keys, const NewDbOptions& options) {
  auto file = source ? NewFile::Create(*source, target, options.replace)
                     : NewFile::CreateApart(target, options.replace);
  if (!file.ok()) return file.status();
  NewFile& out = **file;
  NewDbResult result;
  pagestore::TreeWriter w(options.pageSize, [&](ByteView bytes, uint64_t offset) {
    return out.WriteAt(bytes, offset);
  });
  Feeder feeder(w, result);
  for (const NewKey& k : keys) {
    if (Status s = feeder.Add(k); !s.ok()) return s;
  }
  if (Status s = feeder.Finish(options.rootSequence, options.txid); !s.ok()) return s;
  if (Status s = out.Finish(); !s.ok()) return s;
  result.bytes = out.size();
  if (Status s = CheckWritten(out.temporaryPath(), options.maxProblems, result); !s.ok()) return s;
  if (Status s = out.Publish(); !s.ok()) return s;
  return result;
}

}  // namespace vorn::explorer
