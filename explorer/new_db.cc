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

int ComparePlaces(const NewKey& a, const NewKey& b) {
  const size_t la = a.path.size() + 1, lb = b.path.size() + 1;
  for (size_t i = 0; i < std::min(la, lb); ++i) {
    const int c = NameAt(a, i).compare(NameAt(b, i));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return la == lb ? 0 : la < lb ? -1 : 1;
}

bool PlaceBefore(const NewKey& a, const NewKey& b) {
  const int c = ComparePlaces(a, b);
  return c != 0 ? c < 0 : a.rank < b.rank;
}

// Thrown away while streaming: the keys are not in order, and are read
// again to be sorted.
Status OutOfOrder() { return Status::Busy("keys out of order"); }

std::string Where(const NewKey& k) { return k.origin.empty() ? "a record" : k.origin; }

// Feeds keys in the store's order to the tree writer, opening and closing
// buckets as their paths change.
class Feeder {
 public:
  Feeder(pagestore::TreeWriter& w, NewDbResult& result, bool strict, bool streaming)
      : w_(w), result_(result), strict_(strict), streaming_(streaming) {}

  Status Add(const NewKey& k) {
    if (have_) {
      const int c = ComparePlaces(previous_, k);
      if (c > 0) return streaming_ ? OutOfOrder() : Status::InvalidArgument("keys not sorted");
      if (c == 0) return Again(k, "key", "given twice (first at " + Where(previous_) + ")");
    }
    Remember(k);
    if (Status s = Reach(k); !s.ok()) return s;
    if (!open_.empty() && open_.back().lost) return Again(k, "path", "names a value");
    Level& here = Here();
    here.any = true;
    here.last = k.key;
    if (!k.bucket) {
      ++result_.keys;
      return w_.Put(ByteView::Of(k.key), ByteView::Of(k.value));
    }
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
    bool lost = false;  // its name holds a value: nothing goes inside
  };

  // The place of the last key, kept for the order check.
  void Remember(const NewKey& k) {
    previous_.path = k.path;
    previous_.key = k.key;
    previous_.origin = k.origin;
    have_ = true;
  }

  // A record the file cannot hold beside another: an error, or left out.
  Status Again(const NewKey& k, const char* field, const std::string& why) {
    if (strict_) return Status::InvalidArgument(Where(k) + ": field " + field + ": " + why);
    ++result_.dropped;
    return Status::OK();
  }

  Level& Here() { return open_.empty() ? root_ : open_.back(); }

  Status Begin(const std::string& name, uint64_t sequence) {
    ++result_.buckets;
    open_.push_back(Level{name, sequence, {}, false, false});
    return w_.BeginBucket(ByteView::Of(name));
  }

  Status End() {
    const bool lost = open_.back().lost;
    const uint64_t sequence = open_.back().sequence;
    open_.pop_back();
    return lost ? Status::OK() : w_.EndBucket(sequence);
  }

  // Closes the buckets off the key's path, then opens those on it not yet
  // open (a bucket named only by the paths of keys inside it).
  Status Reach(const NewKey& k) {
    const std::vector<std::string>& path = k.path;
    size_t common = 0;
    while (common < open_.size() && common < path.size() && open_[common].name == path[common])
      ++common;
    while (open_.size() > common) {
      if (Status s = End(); !s.ok()) return s;
    }
    while (open_.size() < path.size()) {
      const std::string& name = path[open_.size()];
      Level& here = Here();
      if (here.lost || (here.any && here.last == name)) {
        // Inside a plain value given before (a bucket given is open).
        open_.push_back(Level{name, 0, {}, false, true});
        continue;
      }
      here.any = true;
      here.last = name;
      if (Status s = Begin(name, 0); !s.ok()) return s;
    }
    return Status::OK();
  }

  pagestore::TreeWriter& w_;
  NewDbResult& result_;
  const bool strict_, streaming_;
  Level root_;
  std::vector<Level> open_;
  NewKey previous_;
  bool have_ = false;
};

// One try at writing the file: the keys as produce gives them (streaming),
// or gathered and sorted first.
Status WriteKeys(NewFile& out, const NewKeyProducer& produce, const NewDbOptions& options,
                 bool streaming, NewDbResult& result) {
  result = NewDbResult{};
  pagestore::TreeWriter w(options.pageSize, [&](ByteView bytes, uint64_t offset) {
    return out.WriteAt(bytes, offset);
  });
  Feeder feeder(w, result, options.strict, streaming);
  if (streaming) {
    if (Status s = produce([&](NewKey&& k) { return feeder.Add(k); }); !s.ok()) return s;
  } else {
    std::vector<NewKey> keys;
    Status s = produce([&](NewKey&& k) {
      keys.push_back(std::move(k));
      return Status::OK();
    });
    if (!s.ok()) return s;
    std::stable_sort(keys.begin(), keys.end(), PlaceBefore);
    result.sorted = true;
    for (const NewKey& k : keys) {
      if (Status added = feeder.Add(k); !added.ok()) return added;
    }
  }
  return feeder.Finish(options.rootSequence, options.txid);
}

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
    return Status::Corruption("the new file is not sound: " + result.check.problems.front().text());
  return Status::OK();
}

}  // namespace

Result<NewDbResult> WriteNewDb(const pagestore::DB* source, const std::string& target,
                               const NewKeyProducer& produce, const NewDbOptions& options) {
  auto file = source ? NewFile::Create(*source, target, options.replace)
                     : NewFile::CreateApart(target, options.replace);
  if (!file.ok()) return file.status();
  NewFile& out = **file;
  NewDbResult result;
  Status s = WriteKeys(out, produce, options, options.stream, result);
  if (options.stream && s.IsBusy()) {
    if (Status restarted = out.Restart(); !restarted.ok()) return restarted;
    s = WriteKeys(out, produce, options, false, result);
  }
  if (!s.ok()) return s;
  if (Status finished = out.Finish(); !finished.ok()) return finished;
  result.bytes = out.size();
  if (Status checked = CheckWritten(out.temporaryPath(), options.maxProblems, result);
      !checked.ok())
    return checked;
  if (Status published = out.Publish(); !published.ok()) return published;
  return result;
}

}  // namespace vorn::explorer
