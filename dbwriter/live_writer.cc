// A writer that commits to a store file again and again, the way the
// controller's store does, for tests of reading beside a live writer.
//
//   vorn-live-writer PATH SECONDS [--pad N] [--big N] [--pause MS] [--hold N] [--log FILE]
//
// Lays out transaction 1 in PATH (created or replaced), takes the file lock
// exclusively, commits transaction 2, creates PATH.ready, then commits
// transactions 3, 4, ... until SECONDS have passed or PATH.stop exists (a
// test stops it once its reader is done, so that the commits span the whole
// read however slowly a loaded machine runs either side). Each commit is copy-on-write: the whole
// new tree goes into free pages or past the end, then a fresh free list page, an fsync, the meta
// page into slot txid % 2 and another fsync. Pages that the previous transaction reached are freed
// by this one and reused from the next on, so a reader of the newest state is never written over
// before a newer meta page is out.
//
// Transaction k holds a bucket "data" with keys 1..k (value "v<i>" padded
// with N dots), a key "n" with the value k, and a nested bucket "sub" of
// three keys when k is odd (inline when k % 4 == 1, with a page of its own
// when k % 4 == 3). --big N adds a bucket "big" of N keys from transaction
// 2 on, whose pages every later commit keeps (copy-on-write leaves
// unchanged buckets where they are): a long listing that cheap commits
// outrun. --pause MS waits that long between commits, so that a reader
// slowed down by a busy machine still finds reads that no commit overlaps.
// --hold N makes the pages a commit frees reusable only N commits later
// (default 1: from the next one on), as a store does while a reader holds
// an older state. --log FILE writes, for each commit from 3 on, what it
// changed in "data": one line per key, "TXID<tab>KEY<tab>KIND<tab>OLD<tab>NEW"
// with KIND added, removed or changed, a string value as its text and a
// bucket as "bucket:N" (N its keys), "-" for the side that has none.
// At the end it prints the commits made and how many reused pages were
// written with the very bytes they held before.
#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"
#include "pagestore/platform.h"

namespace {

using vorn::dbwriter::BucketSpec;
namespace ps = vorn::pagestore;

constexpr uint32_t kPageSize = 4096;
constexpr uint16_t kFreelistPageFlag = 0x10;

std::string Str(const std::string& s) { return vorn::codec::EncodeString(s); }

// The "big" bucket, made once: its keys never change.
BucketSpec Big(size_t n) {
  BucketSpec b;
  b.Reserve(n);
  for (size_t i = 0; i < n; ++i)
    b.Put("key" + std::to_string(1000000 + i), Str(std::string(40, 'x')));
  return b;
}

BucketSpec Contents(uint64_t k, size_t pad, uint64_t bigRoot) {
  BucketSpec data;
  for (uint64_t i = 1; i <= k; ++i)
    data.Put(std::to_string(i), Str("v" + std::to_string(i) + std::string(pad, '.')));
  data.Put("n", Str(std::to_string(k)));
  if (k % 2 == 1) {
    BucketSpec sub;
    sub.Put("a", Str("1")).Put("b", Str("2")).Put("c", Str("3"));
    sub.NeverInline(k % 4 == 3);
    data.Nest("sub", std::move(sub));
  }
  // Pages of its own even when small, so its statistics never count it inline.
  data.NeverInline();
  BucketSpec root;
  root.Nest("data", std::move(data));
  if (bigRoot != 0) root.Nest("big", BucketSpec().ExistingRoot(bigRoot));
  return root;
}

// What commit k changed in "data", as --log writes it.
std::string ChangesOf(uint64_t k, size_t pad) {
  const std::string t = std::to_string(k) + "\t";
  std::string out =
      t + std::to_string(k) + "\tadded\t-\tv" + std::to_string(k) + std::string(pad, '.') + "\n";
  out += t + "n\tchanged\t" + std::to_string(k - 1) + "\t" + std::to_string(k) + "\n";
  out += k % 2 == 1 ? t + "sub\tadded\t-\tbucket:3\n" : t + "sub\tremoved\tbucket:3\t-\n";
  return out;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "vorn-live-writer: %s\n", what.c_str());
  std::exit(2);
}

void Check(const vorn::Status& s, const char* what) {
  if (!s.ok()) Die(std::string(what) + ": " + s.message());
}

class Committer {
 public:
  Committer(ps::File& file, std::string image, uint64_t high_water, uint64_t txid, size_t hold)
      : file_(file), image_(std::move(image)), high_(high_water), txid_(txid), hold_(hold) {
    // Transaction 1's tree and free list: pages 2 .. high-1.
    for (uint64_t id = 2; id < high_; ++id) reached_.push_back(id);
  }

  // Lays out a bucket whose pages no commit frees; yields its root page.
  uint64_t WriteKept(const BucketSpec& bucket) {
    written_.clear();
    auto allocate = [this](size_t slots) { return Allocate(slots); };
    const uint64_t root = vorn::dbwriter::WriteTree(bucket, kPageSize, allocate, image_);
    kept_ = written_;
    return root;
  }

  // Reused pages written with the very bytes they held: a reader comparing
  // states several commits apart meets the same page id and bytes, with
  // pages below that changed.
  uint64_t sameBytes() const { return sameBytes_; }

  void Commit(const BucketSpec& root) {
    ++txid_;
    written_.clear();
    // What the reusable pages hold, to tell a rewrite with the same bytes.
    for (uint64_t id : free_) before_[id] = Page(id);
    auto allocate = [this](size_t slots) { return Allocate(slots); };
    const uint64_t rootPage = vorn::dbwriter::WriteTree(root, kPageSize, allocate, image_);
    // The previous state's pages are freed by this transaction.
    std::vector<uint64_t> freedNow = std::move(reached_);
    reached_ = written_;
    const uint64_t freelist = WriteFreelist(freedNow);
    reached_.push_back(freelist);

    for (uint64_t id : kept_) WritePage(id);
    kept_.clear();
    for (uint64_t id : written_) {
      auto held = before_.find(id);
      if (held != before_.end() && held->second == Page(id)) ++sameBytes_;
      WritePage(id);
    }
    before_.clear();
    Check(file_.Sync(), "sync");
    const uint64_t slot = txid_ % 2;
    vorn::dbwriter::WriteMetaPage(image_.data() + slot * kPageSize, slot, kPageSize, rootPage,
                                  freelist, high_, txid_);
    WritePage(slot);
    Check(file_.Sync(), "sync");
    // From the next transaction on (or `hold` later), what this one freed
    // may be reused.
    pending_.push_back(std::move(freedNow));
    while (pending_.size() >= hold_) {
      free_.insert(pending_.front().begin(), pending_.front().end());
      pending_.pop_front();
    }
  }

 private:
  // The lowest run of free pages that fits, else pages past the end.
  uint64_t Allocate(size_t slots) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      uint64_t first = *it;
      size_t n = 1;
      auto next = std::next(it);
      while (n < slots && next != free_.end() && *next == first + n) ++n, ++next;
      if (n == slots) {
        for (size_t i = 0; i < slots; ++i) free_.erase(first + i);
        return Took(first, slots);
      }
    }
    uint64_t first = high_;
    high_ += slots;
    if (image_.size() < high_ * kPageSize) image_.resize(high_ * kPageSize);
    return Took(first, slots);
  }

  uint64_t Took(uint64_t first, size_t slots) {
    for (size_t i = 0; i < slots; ++i) written_.push_back(first + i);
    return first;
  }

  std::string Page(uint64_t id) const { return image_.substr(id * kPageSize, kPageSize); }

  // Free and pending pages, ascending, on one page; the page itself is
  // taken first, so that it is not listed as free.
  uint64_t WriteFreelist(const std::vector<uint64_t>& freedNow) {
    const uint64_t id = Allocate(1);
    std::set<uint64_t> ids(free_.begin(), free_.end());
    ids.insert(freedNow.begin(), freedNow.end());
    for (const std::vector<uint64_t>& held : pending_) ids.insert(held.begin(), held.end());
    const size_t perPage = (kPageSize - 16) / 8;
    if (ids.size() >= perPage || ids.size() >= 0xFFFF) Die("free list outgrew one page");
    char* p = image_.data() + id * kPageSize;
    std::fill(p, p + kPageSize, '\0');
    Put(p, id, 8);
    Put(p + 8, kFreelistPageFlag, 2);
    Put(p + 10, ids.size(), 2);
    size_t i = 0;
    for (uint64_t f : ids) Put(p + 16 + 8 * i++, f, 8);
    return id;
  }

  static void Put(char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<char>(v >> (8 * i));
  }

  void WritePage(uint64_t id) {
    Check(file_.WriteAt(reinterpret_cast<const uint8_t*>(image_.data() + id * kPageSize), kPageSize,
                        static_cast<int64_t>(id * kPageSize)),
          "write");
  }

  ps::File& file_;
  std::string image_;
  uint64_t high_;
  uint64_t txid_;
  size_t hold_;
  std::set<uint64_t> free_;                    // reusable now
  std::deque<std::vector<uint64_t>> pending_;  // freed, reusable once hold_ commits are out
  std::vector<uint64_t> reached_;              // pages of the newest committed state
  std::vector<uint64_t> written_;              // pages of the transaction being written
  std::vector<uint64_t> kept_;                 // kept pages not yet on disk
  std::map<uint64_t, std::string> before_;     // reused pages of this commit: what they held
  uint64_t sameBytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: vorn-live-writer PATH SECONDS [--pad N] [--big N] [--pause MS]");
  const std::string path = argv[1];
  const double seconds = std::atof(argv[2]);
  size_t pad = 0, big = 0, pause_ms = 0, hold = 1;
  std::string logPath;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--pad")
      pad = std::strtoul(argv[i + 1], nullptr, 10);
    else if (opt == "--big")
      big = std::strtoul(argv[i + 1], nullptr, 10);
    else if (opt == "--pause")
      pause_ms = std::strtoul(argv[i + 1], nullptr, 10);
    else if (opt == "--hold")
      hold = std::max<size_t>(1, std::strtoul(argv[i + 1], nullptr, 10));
    else if (opt == "--log")
      logPath = argv[i + 1];
    else
      Die("unknown option " + opt);
  }

  vorn::dbwriter::WriterOptions first;
  first.page_size = kPageSize;
  first.txid = 1;
  vorn::dbwriter::Image img = vorn::dbwriter::Build(Contents(1, pad, 0), first);
  if (!vorn::dbwriter::WriteFile(path, img.bytes)) Die("cannot write " + path);

  auto opened = ps::OpenFile(path, /*read_only=*/false);
  if (!opened.ok()) Die(opened.status().message());
  ps::File& file = **opened;
  auto locked = file.TryLock(/*exclusive=*/true);
  if (!locked.ok() || !*locked) Die("cannot take the exclusive lock");
  Committer committer(file, img.bytes, img.layout.page_count, 1, hold);
  const uint64_t bigRoot = big > 0 ? committer.WriteKept(Big(big)) : 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t k = 1;
  committer.Commit(Contents(++k, pad, bigRoot));
  if (!std::ofstream(path + ".ready")) Die("cannot create the ready file");
  const std::string stop = path + ".stop";
  std::string log;
  while (std::chrono::steady_clock::now() < end && !std::filesystem::exists(stop)) {
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    committer.Commit(Contents(++k, pad, bigRoot));
    if (!logPath.empty()) log += ChangesOf(k, pad);
  }
  if (!logPath.empty() && !vorn::dbwriter::WriteFile(logPath, log)) Die("cannot write " + logPath);
  std::printf("committed: %llu\n", static_cast<unsigned long long>(k));
  std::printf("rewritten with the same bytes: %llu\n",
              static_cast<unsigned long long>(committer.sameBytes()));
  return 0;
}
