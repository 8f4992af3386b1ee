#include "fuzz/read_path_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/output.h"
#include "explorer/salvage.h"
#include "explorer/space.h"
#include "explorer/state.h"
#include "fuzz/image_mutator.h"

namespace vorn::fuzz {

namespace {

// Bounds that keep one run short while still reaching every page kind.
constexpr int kMaxDepth = 6;
constexpr int kMaxEntriesPerBucket = 256;
constexpr int kMaxBucketsEntered = 64;

bool WriteImage(const std::string& path, const uint8_t* data, size_t size) {
#ifdef O_BINARY
  // Windows opens in text mode by default, which would turn each 0A byte
  // of the image into 0D 0A.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY;
#else
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
#endif
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

class Walker {
 public:
  explicit Walker(explorer::State& state, DriveReport& report) : s_(state), r_(report) {}

  void Walk(int depth) {
    auto list = s_.ListEntries();
    if (!list.ok()) {
      ++r_.errors;
      return;
    }
    ++r_.buckets_listed;
    if (!s_.CurrentBucketKeyCount().ok()) ++r_.errors;
    if (!s_.BucketStats().ok()) ++r_.errors;
    // Copy the names: entering a child adds cache entries (the list itself
    // stays put, but do not rely on that here).
    std::vector<std::pair<std::string, bool>> names;
    int n = 0;
    for (const auto& e : **list) {
      if (n++ == kMaxEntriesPerBucket) break;
      names.emplace_back(e.Name, !e.HasValue);
    }
    for (const auto& [name, is_bucket] : names) {
      if (s_.WriteValue(name, [](std::string_view) {}).ok())
        ++r_.values_read;
      else
        ++r_.errors;
      if (!is_bucket || depth >= kMaxDepth || entered_ >= kMaxBucketsEntered) continue;
      if (!s_.Enter(name).ok()) {
        ++r_.errors;
        continue;
      }
      ++entered_;
      Walk(depth + 1);
      (void)s_.Back();
    }
  }

 private:
  explorer::State& s_;
  DriveReport& r_;
  int entered_ = 0;
};

// Descends into every bucket, as find does, and counts what it meets.
class EveryKey : public explorer::KeyVisitor {
 public:
  explicit EveryKey(DriveReport& report) : r_(report) {}
  void EnterBucket(const std::vector<std::string>&) override {}
  explorer::WalkStep Key(const std::vector<std::string>&, ByteView, ByteView) override {
    return explorer::WalkStep::Descend;
  }
  void Damage(const std::vector<std::string>&, const Status&) override { ++r_.errors; }

 private:
  DriveReport& r_;
};

// Takes an outline of every level, as tree 0 does.
class EveryLine : public explorer::OutlineSink {
 public:
  explicit EveryLine(DriveReport& report) : r_(report) {}
  void Bucket(const explorer::OutlineLine&) override {}
  void More(size_t, int64_t) override {}
  void Damage(const std::vector<std::string>&, size_t, const Status&) override { ++r_.errors; }

 private:
  DriveReport& r_;
};

// salvage's walk past damage, older pages included, every key taken.
void Salvage(explorer::State& s, DriveReport& r) {
  auto salvaged = explorer::SalvageKeys(s.Store(), {}, /*free=*/true,
                                        [](const pagestore::SalvagedKey&) { return true; });
  if (!salvaged.ok()) ++r.errors;
}

// space's measure, going on past damage as check does.
void Space(explorer::State& s, DriveReport& r) {
  auto view = s.Space();
  if (!view.ok() || view->report.damageCount > 0) ++r.errors;
}

// The whole-file commands: find's walk, tree's outline, check, space,
// salvage.
void WholeFile(explorer::State& s, DriveReport& r) {
  s.ToRoot();
  EveryKey keys(r);
  if (!s.WalkBelow(keys).ok()) ++r.errors;
  EveryLine lines(r);
  if (!s.Outline(0, 50, lines).ok()) ++r.errors;
  auto report = s.CheckFile(100);
  if (!report.ok()) {
    ++r.errors;
  } else {
    r.check_problems = static_cast<int>(report->problemCount);
  }
  Space(s, r);
  Salvage(s, r);
}

}  // namespace

std::string WithRepairedChecksums(const uint8_t* data, size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  RepairMetaChecksums(reinterpret_cast<uint8_t*>(image.data()), image.size());
  return image;
}

DriveReport DriveReadPath(const uint8_t* data, size_t size, const std::string& scratch_path) {
  DriveReport report;
  if (!WriteImage(scratch_path, data, size)) return report;
  console::Capture quiet;  // the codec's error lines are not the point here
  auto state = explorer::State::NewState(scratch_path);
  if (!state.ok()) {
    report.open_error = state.status().message();
    // What --salvage makes of a file that does not open.
    auto stateless = explorer::State::NewState(scratch_path, explorer::OpenMode::Salvage);
    if (stateless.ok()) {
      Salvage(**stateless, report);
      (*stateless)->Done();
    }
    return report;
  }
  report.opened = true;
  Walker(**state, report).Walk(0);
  WholeFile(**state, report);
  (void)(*state)->DbStats();
  (*state)->Done();
  return report;
}

ShellReport RunFuzzInput(const uint8_t* data, size_t size, const std::string& scratch_path) {
  const std::string image = WithRepairedChecksums(data, size);
  if (!WriteImage(scratch_path, reinterpret_cast<const uint8_t*>(image.data()), image.size()))
    return {};
  return DriveShell(scratch_path);
}

}  // namespace vorn::fuzz
