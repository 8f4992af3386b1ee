// vorn-bench-tool: makes the benchmark databases and measures what needs the
// program's own process.
//
//   vorn-bench-tool gen-keys OUT N     bucket "data" with N keys, short typed values
//   vorn-bench-tool gen-big OUT GROUPS about GROUPS x 64 MiB: nested buckets,
//                                      three-level trees, overflow values
//                                      (written a group at a time)
//   vorn-bench-tool gen-many OUT N     N small nested (inline) buckets at the root
//   vorn-bench-tool rows FILE BUCKET   the listing's texts as key<TAB>type<TAB>value
//                                      lines (for loading into a peer)
//   vorn-bench-tool gen-values OUT N   bucket "data" with N string values of 1 MiB
//   vorn-bench-tool gen-value OUT MIB  bucket "data" with one string value "blob"
//                                      of MIB MiB (get streams it)
//   vorn-bench-tool mem FILE BUCKET    list-all of BUCKET (table to standard
//                                      output) and then the peak memory figures
//                                      on standard error
//   vorn-bench-tool list-mem FILE BUCKET  the same for list (its first 100 rows)
//   vorn-bench-tool touch-listing FILE BUCKET  floor of list-all: read a byte of
//                                      each page the listing must read
//   vorn-bench-tool touch-tree FILE    floor of stats-bucket at the root: read a
//                                      byte of each tree page of every bucket
//   vorn-bench-tool write-bytes N      floor of writing N bytes of output
//   vorn-bench-tool gen-chain OUT N    a chain of N nested inline buckets, each
//                                      value at an unaligned address
//   vorn-bench-tool walk-deep FILE     check, then a walk of every key below
//                                      the root (what find does): time of
//                                      each and the peak memory
//   vorn-bench-tool gen-big-changed OUT GROUPS  gen-big's file with 1,000 of its
//                                      keys holding other values (for diff)
//   vorn-bench-tool gen-watch OUT GROUPS  gen-big's groups and two committed
//                                      states one key apart: the root and a
//                                      bucket "live" of 100 keys written for
//                                      each, the groups' pages shared
//   vorn-bench-tool cache small|large FILE...  drops each file from the page
//                                      cache and reads it back in that state
//                                      (bench/page_cache.h), then prints the
//                                      share a sparse touch of a mapping maps
//   vorn-bench-tool drop FILE...        drops each file from the page cache
//   vorn-bench-tool pread-tree FILE [BUCKET]  floor of the walks of tree
//                                      pages: pread exactly those pages
//   vorn-bench-tool pread-extents FILE  floor of watch's start: pread every
//                                      byte of every page below the root,
//                                      timed in-process
//   vorn-bench-tool compare A B        floor of diff: read both files whole and
//                                      compare every byte
//   vorn-bench-tool value-texts FILE BUCKET N  floor of list-all: every value
//                                      of BUCKET made text, and N bytes written
//                                      to standard output
//   vorn-bench-tool copy-out FILE      floor of get: the file written to
//                                      standard output in 1 MiB pieces
//   vorn-bench-tool watch-steps FILE N  watch's steps in-process on a gen-watch
//                                      file: its meta page flipped between the two
//                                      states N times, each step compared
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "codec/encode.h"
#include "bench/floor_probe.h"
#include "bench/page_cache.h"
#include "bench/proc_memory.h"
#include "console/platform.h"
#include "shell/listing.h"
#include "explorer/state.h"
#include "explorer/value_text.h"
#include "explorer/watch.h"
#include "pagestore/page.h"
#include "dbwriter/db_writer.h"

namespace {

namespace codec = vorn::codec;
using vorn::dbwriter::BucketSpec;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A short typed value: int64, string, bool, int32 or float64 by turns.
std::string TypedValue(uint64_t i) {
  switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
      return codec::EncodeInt64(int64_t(i * 7919));
    case 4:
    case 5:
    case 6:
      return codec::EncodeString("host-" + std::to_string(i % 9973));
    case 7:
      return codec::EncodeBool(i & 1);
    case 8:
      return codec::EncodeInt32(int32_t(uint32_t(i)));
    default:
      return codec::EncodeFloat64(double(i) / 8.0);
  }
}

bool Write(const std::string& out, const BucketSpec& root, Clock::time_point t0) {
  const double describe = Seconds(t0);
  auto t1 = Clock::now();
  vorn::dbwriter::Image img = vorn::dbwriter::Build(root);
  const double build = Seconds(t1);
  auto t2 = Clock::now();
  if (!vorn::dbwriter::WriteFile(out, img.bytes)) {
    std::fprintf(stderr, "vorn-bench-tool: cannot write %s\n", out.c_str());
    return false;
  }
  std::printf("%s: %zu bytes; describe %.2f s, build %.2f s, write %.2f s\n", out.c_str(),
              img.bytes.size(), describe, build, Seconds(t2));
  return true;
}

// A progress line on standard error, redrawn in place: large files take
// minutes to describe.
void Progress(const std::string& out, uint64_t done, uint64_t total,
              const char* doing = "describing") {
  if (total < 100 || done % (total / 100) != 0) return;
  std::fprintf(stderr, "\r%s: %s, %llu%%", out.c_str(), doing,
               (unsigned long long)(done * 100 / total));
  if (done + total / 100 > total) std::fprintf(stderr, "\n");
}

int GenKeys(const std::string& out, uint64_t n) {
  auto t0 = Clock::now();
  BucketSpec data;
  data.Reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    data.Put(vorn::bench::KeyName(i), TypedValue(i));
    Progress(out, i + 1, n);
  }
  BucketSpec root;
  root.Nest(vorn::bench::kKeysBucket, std::move(data));
  root.Put("version", std::string(1, char(5)) + "1");
  return Write(out, root, t0) ? 0 : 1;
}

int GenValues(const std::string& out, uint64_t n) {
  auto t0 = Clock::now();
  BucketSpec data;
  data.Reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    std::string v(size_t(1) << 20, char('a' + i % 26));
    v[0] = char(5);
    data.Put(vorn::bench::KeyName(i), std::move(v));
    Progress(out, i + 1, n);
  }
  BucketSpec root;
  root.Nest(vorn::bench::kKeysBucket, std::move(data));
  return Write(out, root, t0) ? 0 : 1;
}

int GenValue(const std::string& out, uint64_t mib) {
  auto t0 = Clock::now();
  std::string v(size_t(mib) << 20, '\0');
  v[0] = char(5);
  for (size_t i = 1; i < v.size(); ++i) v[i] = char('a' + i % 26);
  BucketSpec root;
  root.Nest(vorn::bench::kKeysBucket, BucketSpec().Put("blob", std::move(v)));
  return Write(out, root, t0) ? 0 : 1;
}

// Each group: "items", 30,000 small keys (a root branch over branches over
// leaves: three levels); "blobs", 2,000 values of 32 KiB (overflow pages);
// "nested", 200 small buckets that stay inline and 20 with pages of their own.
// Of `groups` groups, group g: its keys i with i * groups + g below
// `changed` hold another value (so that `changed` keys differ in all).
BucketSpec Group(uint64_t g, uint64_t changed = 0, uint64_t groups = 1) {
  BucketSpec group;
  BucketSpec items;
  items.Reserve(30000);
  for (uint64_t i = 0; i < 30000; ++i) {
    const bool other = i * groups + g < changed;
    items.Put(vorn::bench::KeyName(i), TypedValue(i + g + (other ? 7 : 0)));
  }
  group.Nest("items", std::move(items));
  BucketSpec blobs;
  blobs.Reserve(2000);
  for (uint64_t i = 0; i < 2000; ++i) {
    std::string v(32 * 1024, char('a' + (i + g) % 26));
    v[0] = char(5);
    blobs.Put("blob-" + std::to_string(100000 + i), std::move(v));
  }
  group.Nest("blobs", std::move(blobs));
  BucketSpec nested;
  for (uint64_t b = 0; b < 220; ++b) {
    BucketSpec child;
    const uint64_t keys = b < 200 ? 3 : 400;
    for (uint64_t i = 0; i < keys; ++i) child.Put(vorn::bench::KeyName(i), TypedValue(i));
    nested.Nest("bucket-" + std::to_string(1000 + b), std::move(child));
  }
  group.Nest("nested", std::move(nested));
  return group;
}

// Written a group at a time: each group's pages are laid out in a window
// and appended to the file, then the root bucket names the groups' root
// pages, and the meta pages go in last. A file of any size (the 10 GiB one
// too) needs the memory of one group; the layout is the one Build gives.
// The bucket "live" of a gen-watch file: 100 keys, "n" holding `n`.
BucketSpec Live(uint64_t n) {
  BucketSpec live;
  for (uint64_t i = 0; i < 100; ++i) live.Put(vorn::bench::KeyName(i), TypedValue(i));
  live.Put("n", TypedValue(n));
  return live;
}

// changed: keys of the groups holding other values; twoStates: the root
// of meta 0 (txid 2) and meta 1 (txid 3) hold a bucket "groups" of the
// groups and a bucket "live" that differs by one key: each state's root and
// "live" pages apart, the groups' pages shared.
int GenBig(const std::string& out, uint64_t groups, uint64_t changed = 0, bool twoStates = false) {
  auto t0 = Clock::now();
  constexpr uint32_t kPageSize = 4096;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "vorn-bench-tool: cannot write %s\n", out.c_str());
    return 1;
  }
  // Pages 0-2 (two meta pages and the free list) as an empty store has them.
  std::string head = vorn::dbwriter::Build(BucketSpec()).bytes.substr(0, 3 * kPageSize);
  vorn::dbwriter::WindowWriter writer(kPageSize, 3);
  auto append = [&](const BucketSpec& tree) {
    const vorn::dbwriter::WindowWriter::Window w = writer.Write(tree);
    if (std::fseek(f, long(w.first_page * kPageSize), SEEK_SET) != 0 ||
        std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) != w.bytes.size()) {
      std::fprintf(stderr, "vorn-bench-tool: cannot write %s\n", out.c_str());
      std::exit(1);
    }
    return w.root;
  };
  BucketSpec root;
  for (uint64_t g = 0; g < groups; ++g) {
    const uint64_t group_root = append(Group(g, changed, groups));
    root.Nest("group-" + std::to_string(100 + g), BucketSpec().ExistingRoot(group_root));
    Progress(out, g + 1, groups, "writing");
  }
  uint64_t root_page = 0, other_root = 0;
  if (twoStates) {
    // The groups behind one bucket, as a controller's file keeps a few
    // top-level buckets: the root page of either state names two buckets,
    // whatever the file's size.
    const uint64_t groups_root = append(root);
    BucketSpec a, b;
    a.Nest("groups", BucketSpec().ExistingRoot(groups_root));
    b.Nest("groups", BucketSpec().ExistingRoot(groups_root));
    root_page = append(a.Nest("live", Live(1).NeverInline()));
    other_root = append(b.Nest("live", Live(2).NeverInline()));
  } else {
    root_page = other_root = append(root);
  }
  const uint64_t next = writer.next_page();
  const uint64_t txid = twoStates ? 2 : 0;
  vorn::dbwriter::WriteMetaPage(head.data(), 0, kPageSize, root_page, 2, next, txid);
  vorn::dbwriter::WriteMetaPage(head.data() + kPageSize, 1, kPageSize, other_root, 2, next,
                                txid + 1);
  const bool ok =
      std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head.data(), 1, head.size(), f) == head.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "vorn-bench-tool: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %llu bytes in %.2f s, a group at a time\n", out.c_str(),
              (unsigned long long)(next * kPageSize), Seconds(t0));
  return 0;
}

int GenMany(const std::string& out, uint64_t n) {
  auto t0 = Clock::now();
  BucketSpec root;
  root.Reserve(n);
  for (uint64_t b = 0; b < n; ++b) {
    BucketSpec child;
    for (uint64_t i = 0; i < 3; ++i) child.Put(vorn::bench::KeyName(i), TypedValue(i + b));
    root.Nest("net-" + std::to_string(1000000 + b), std::move(child));
  }
  return Write(out, root, t0) ? 0 : 1;
}

int GenChain(const std::string& out, uint64_t depth) {
  auto t0 = Clock::now();
  BucketSpec root;
  root.NestStored("chain", vorn::dbwriter::InlineChain(depth, "n", "bottom", "\x05found"));
  root.Put("top", std::string(1, char(5)) + "v");
  vorn::dbwriter::WriterOptions options;
  options.unaligned_nested_values = true;
  const vorn::dbwriter::Image img = vorn::dbwriter::Build(root, options);
  if (!vorn::dbwriter::WriteFile(out, img.bytes)) {
    std::fprintf(stderr, "vorn-bench-tool: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes, %llu levels, in %.2f s\n", out.c_str(), img.bytes.size(),
              (unsigned long long)depth, Seconds(t0));
  return 0;
}

// Counts every key, entering every nested bucket.
class KeyCounter : public vorn::explorer::KeyVisitor {
 public:
  void EnterBucket(const std::vector<std::string>&) override { ++buckets; }
  vorn::explorer::WalkStep Key(const std::vector<std::string>&, vorn::ByteView,
                               vorn::ByteView) override {
    ++keys;
    return vorn::explorer::WalkStep::Descend;
  }
  void Damage(const std::vector<std::string>&, const vorn::Status& e) override {
    std::fprintf(stderr, "vorn-bench-tool: %s\n", e.message().c_str());
  }
  uint64_t keys = 0, buckets = 0;
};

int WalkDeep(const std::string& file) {
  auto state = vorn::explorer::State::NewState(file);
  if (!state.ok()) {
    std::fprintf(stderr, "vorn-bench-tool: %s\n", state.status().message().c_str());
    return 1;
  }
  auto t0 = Clock::now();
  auto report = (*state)->CheckFile(100);
  const double check = Seconds(t0);
  if (!report.ok() || !report->ok()) {
    std::fprintf(stderr, "vorn-bench-tool: the check found problems\n");
    return 1;
  }
  KeyCounter counter;
  auto t1 = Clock::now();
  if (!(*state)->WalkBelow(counter).ok()) return 1;
  const double walk = Seconds(t1);
  const vorn::bench::MemoryFigures m = vorn::bench::ReadMemory(file);
  std::printf("buckets %llu\ncheck_seconds %.6f\nwalk_seconds %.6f\npeak_rss_bytes %llu\n",
              (unsigned long long)counter.buckets, check, walk, (unsigned long long)m.peak_rss);
  return 0;
}

std::unique_ptr<vorn::explorer::State> OpenAt(const std::string& file, const std::string& bucket) {
  auto state = vorn::explorer::State::NewState(file);
  if (!state.ok()) {
    std::fprintf(stderr, "vorn-bench-tool: %s\n", state.status().message().c_str());
    std::exit(1);
  }
  if (!bucket.empty() && !(*state)->Enter(bucket).ok()) {
    std::fprintf(stderr, "vorn-bench-tool: no bucket %s\n", bucket.c_str());
    std::exit(1);
  }
  return std::move(state.value());
}

int Rows(const std::string& file, const std::string& bucket) {
  auto state = OpenAt(file, bucket);
  auto entries = state->ListEntries();
  if (!entries.ok()) return 1;
  std::string out;
  for (const auto& e : **entries) {
    out.append(e.Name).push_back('\t');
    out.append(e.TypeString).push_back('\t');
    out.append(e.ValueString ? std::string_view(*e.ValueString) : std::string_view("<nil>"));
    out.push_back('\n');
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Mem(const std::string& file, const std::string& bucket, int64_t limit) {
  auto state = OpenAt(file, bucket);
  auto entries = state->ListEntries();
  if (!entries.ok()) return 1;
  vorn::shell::PrintListing(**entries, 0, limit);
  uint64_t texts = 0;
  for (const auto& e : **entries)
    texts += e.Name.size() + (e.ValueString ? e.ValueString->size() : 0);
  const vorn::bench::MemoryFigures m = vorn::bench::ReadMemory(file);
  std::fprintf(stderr, "texts_bytes %llu\nmapped_rss_bytes %llu\npeak_rss_bytes %llu\n",
               (unsigned long long)texts, (unsigned long long)m.mapped_rss,
               (unsigned long long)m.peak_rss);
  return 0;
}

int Touched(uint64_t pages) {
  if (pages == 0) {
    std::fprintf(stderr, "vorn-bench-tool: nothing to read\n");
    return 1;
  }
  std::printf("%llu pages\n", (unsigned long long)pages);
  return 0;
}

// Counts the differences of a step.
struct CountRows : vorn::explorer::DiffSink {
  bool Row(const vorn::explorer::DiffRow&) override { return ++rows, true; }
  void Damage(const std::vector<std::string>&, const vorn::Status&) override { ++damage; }
  void Restart() override { rows = 0; }
  uint64_t rows = 0, damage = 0;
};

// Watch's steps on a gen-watch file, in-process: each round writes the next
// meta page (txid + 1, naming the other state's root) as a committing
// writer does, then compares the base with it. Prints the time of the
// start (every page below the root hashed) and of a step.
int WatchSteps(const std::string& path, uint64_t rounds) {
  constexpr uint32_t kPageSize = 4096;
  std::string head(2 * kPageSize, '\0');
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head.data(), std::streamsize(head.size())))
      return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
  }
  const auto m0 = vorn::pagestore::Meta::Read(reinterpret_cast<const uint8_t*>(head.data()) +
                                              vorn::pagestore::metaRecordOffset);
  const auto m1 = vorn::pagestore::Meta::Read(reinterpret_cast<const uint8_t*>(head.data()) +
                                              kPageSize + vorn::pagestore::metaRecordOffset);
  const uint64_t roots[2] = {m0.root, m1.root};  // by txid % 2
  auto state = vorn::explorer::State::NewState(path, vorn::explorer::OpenMode::Live);
  if (!state.ok()) return std::fprintf(stderr, "%s\n", state.status().message().c_str()), 1;
  vorn::explorer::Watcher watcher(**state);
  auto t0 = Clock::now();
  if (vorn::Status s = watcher.Start(); !s.ok())
    return std::fprintf(stderr, "%s\n", s.message().c_str()), 1;
  const double start = Seconds(t0);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  uint64_t txid = watcher.base();
  double steps = 0;
  uint64_t rows = 0;
  std::string page(kPageSize, '\0');
  for (uint64_t r = 0; r < rounds; ++r) {
    ++txid;
    vorn::dbwriter::WriteMetaPage(page.data(), txid % 2, kPageSize, roots[txid % 2], 2, m0.pgid_,
                                  txid);
    file.seekp(std::streamoff((txid % 2) * kPageSize));
    file.write(page.data(), kPageSize);
    file.flush();
    CountRows sink;
    auto t = Clock::now();
    auto step = watcher.Step(sink);
    steps += Seconds(t);
    if (!step.ok() || step->outcome != vorn::explorer::WatchStep::Outcome::Compared ||
        sink.damage) {
      return std::fprintf(stderr, "step %llu failed\n", (unsigned long long)r), 1;
    }
    rows += sink.rows;
  }
  std::printf(
      "start_seconds %.6f\nstep_seconds %.9f\nsteps_per_second %.1f\nrows_per_step "
      "%.2f\npages_recorded %zu\n",
      start, steps / double(rounds), double(rounds) / steps, double(rows) / double(rounds),
      watcher.pagesRecorded());
  return 0;
}

// What list-all must do at least: walk the bucket, make every value's text
// (kept, as a listing keeps them) and write `n` bytes of output in pieces.
class ValueTexts : public vorn::explorer::KeyVisitor {
 public:
  void EnterBucket(const std::vector<std::string>&) override {}
  vorn::explorer::WalkStep Key(const std::vector<std::string>&, vorn::ByteView key,
                               vorn::ByteView value) override {
    texts.append(key.str());
    if (value.present()) {
      auto [tag, payload] = vorn::explorer::GetTypeAndValue(value);
      auto text = vorn::explorer::ListingValueTextView(tag, payload, storage);
      if (text) texts.append(*text);
    }
    return vorn::explorer::WalkStep::Descend;
  }
  void Damage(const std::vector<std::string>&, const vorn::Status&) override {}
  std::string storage, texts;
};

int ValueTextsOut(const std::string& file, const std::string& bucket, uint64_t n) {
  auto state = OpenAt(file, bucket);
  ValueTexts texts;
  if (!state->WalkBelow(texts).ok()) return 1;
  // The texts go out first, the rest of the n bytes after them.
  const size_t own = size_t(std::min<uint64_t>(n, texts.texts.size()));
  if (std::fwrite(texts.texts.data(), 1, own, stdout) != own) return 1;
  std::fflush(stdout);
  vorn::bench::WriteBytes(n - own);
  std::fprintf(stderr, "texts_bytes %zu\n", texts.texts.size());
  return 0;
}

int Cache(int argc, char** argv) {
  const std::string state = argv[2];
  if (state != "small" && state != "large") return 2;
  for (int i = 3; i < argc; ++i) {
    const auto s =
        state == "small" ? vorn::bench::CacheState::Small : vorn::bench::CacheState::Large;
    if (!vorn::bench::SetCacheState(argv[i], s)) {
      std::fprintf(stderr, "vorn-bench-tool: cannot read %s\n", argv[i]);
      return 1;
    }
    std::printf("%s %s: a touch every 2 MiB maps %.2f of it\n", argv[i], state.c_str(),
                vorn::bench::MappedShareOfSparseTouch(argv[i]));
  }
  return 0;
}

int PreadTree(const std::string& file, const std::string& bucket, bool extents) {
  auto t0 = Clock::now();
  const vorn::bench::PreadFigures f = vorn::bench::PreadTreePages(file, bucket, extents);
  const double seconds = Seconds(t0);
  if (f.pages == 0) return std::fprintf(stderr, "vorn-bench-tool: nothing to read\n"), 1;
  std::printf("%llu pages, %llu bytes\nseconds %.6f\n", (unsigned long long)f.pages,
              (unsigned long long)f.bytes, seconds);
  return 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: vorn-bench-tool gen-keys OUT N | gen-values OUT N | gen-value OUT MIB | gen-big OUT "
      "GROUPS |\n"
      "       gen-many OUT N | rows FILE BUCKET | mem FILE BUCKET | list-mem FILE BUCKET |\n"
      "       touch-listing FILE BUCKET | touch-tree FILE | write-bytes N |\n"
      "       gen-chain OUT N | walk-deep FILE | gen-big-changed OUT GROUPS |\n"
      "       gen-watch OUT GROUPS | watch-steps FILE N | cache small|large FILE... | drop FILE... "
      "|\n"
      "       pread-tree FILE [BUCKET] | pread-extents FILE | compare A B | copy-out FILE |\n"
      "       value-texts FILE BUCKET N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Output goes through a pipe as wide as the program's own.
  vorn::console::platform::WidenOutputPipe();
  if (argc >= 4 && std::string(argv[1]) == "cache") return Cache(argc, argv) == 2 ? Usage() : 0;
  if (argc >= 3 && std::string(argv[1]) == "drop") {
    for (int i = 2; i < argc; ++i) vorn::bench::DropFromCache(argv[i]);
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "value-texts")
    return ValueTextsOut(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (argc < 3 || argc > 4) return Usage();
  const std::string cmd = argv[1], a = argv[2], b = argc == 4 ? argv[3] : "";
  const uint64_t n = std::strtoull(b.c_str(), nullptr, 10);
  if (argc == 3) {
    if (cmd == "touch-tree") return Touched(vorn::bench::TouchTreePages(a));
    if (cmd == "write-bytes")
      return vorn::bench::WriteBytes(std::strtoull(a.c_str(), nullptr, 10)), 0;
    if (cmd == "walk-deep") return WalkDeep(a);
    if (cmd == "copy-out") return vorn::bench::CopyOut(a) ? 0 : 1;
    if (cmd == "pread-tree") return PreadTree(a, "", false);
    if (cmd == "pread-extents") return PreadTree(a, "", true);
    return Usage();
  }
  if (cmd == "gen-keys") return GenKeys(a, n);
  if (cmd == "gen-values") return GenValues(a, n);
  if (cmd == "gen-value") return GenValue(a, n);
  if (cmd == "gen-big") return GenBig(a, n);
  if (cmd == "gen-big-changed") return GenBig(a, n, 1000);
  if (cmd == "gen-watch") return GenBig(a, n, 0, true);
  if (cmd == "watch-steps") return WatchSteps(a, n);
  if (cmd == "gen-many") return GenMany(a, n);
  if (cmd == "gen-chain") return GenChain(a, n);
  if (cmd == "rows") return Rows(a, b);
  if (cmd == "touch-tree") {  // touch-tree FILE random|sequential|populate
    const int advice = b == "random"       ? MADV_RANDOM
                       : b == "sequential" ? MADV_SEQUENTIAL
                       : b == "populate"   ? vorn::bench::kPopulate
                                           : -1;
    if (advice == -1) return Usage();
    return Touched(vorn::bench::TouchTreePages(a, advice));
  }
  if (cmd == "pread-tree") return PreadTree(a, b, false);
  if (cmd == "compare") {
    const int64_t differ = vorn::bench::CompareFiles(a, b);
    if (differ < 0) return std::fprintf(stderr, "vorn-bench-tool: cannot read\n"), 1;
    std::printf("%lld pieces differ\n", (long long)differ);
    return 0;
  }
  if (cmd == "mem") return Mem(a, b, -1);
  if (cmd == "list-mem") return Mem(a, b, 100);
  if (cmd == "touch-listing") {
    uint64_t mapped = 0;
    const int status = Touched(vorn::bench::TouchListingPages(a, b, &mapped));
    if (status == 0) std::fprintf(stderr, "mapped_rss_bytes %llu\n", (unsigned long long)mapped);
    return status;
  }
  return Usage();
}
