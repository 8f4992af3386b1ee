// Replays every input that once made the fuzzer find a crash, hang or leak.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/read_path_driver.h"
#include "tests/temp_dir.h"

namespace vorn::fuzz {
namespace {

TEST(FuzzRegressions, EveryKnownInputRunsThrough) {
  std::filesystem::path dir = VORN_FUZZ_REGRESSIONS_DIR;
  tests::TempDir tmp("vorn-regress");
  const std::string scratch = tmp.File("scratch.db");
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    // Running through without a crash, hang or sanitizer report is the point;
    // the run must also end one of the two sound ways.
    // As the fuzz target runs them: checksums repaired first.
    const std::string image =
        WithRepairedChecksums(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    DriveReport r =
        DriveReadPath(reinterpret_cast<const uint8_t*>(image.data()), image.size(), scratch);
    EXPECT_NE(r.opened, !r.open_error.empty());
    // And through the shell's commands and its prompt, as the target runs it
    // now; the shell opens exactly what the read path opens.
    ShellReport shell =
        RunFuzzInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scratch);
    EXPECT_EQ(shell.opened, r.opened);
    ++replayed;
  }
  std::printf("replayed %d fuzz regression inputs\n", replayed);
  // An empty or misplaced folder must not pass for a clean replay.
  EXPECT_GT(replayed, 0) << "no inputs in " << dir.string();
}

}  // namespace
}  // namespace vorn::fuzz
