#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "console/plain_reader.h"

namespace vorn::console {
namespace {

// Feeds `input` through a pipe and reads every line back.
std::vector<ReadResult> ReadAll(const std::string& input) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    // Written in small pieces so that lines arrive split across reads.
    for (size_t i = 0; i < input.size(); i += 3) {
      EXPECT_GT(write(fds[1], input.data() + i, std::min<size_t>(3, input.size() - i)), 0);
    }
    close(fds[1]);
  });
  PlainReader reader(fds[0]);
  std::vector<ReadResult> out;
  for (;;) {
    out.push_back(reader.ReadLine("ignored> ", nullptr));
    if (out.back().eof) break;
  }
  writer.join();
  close(fds[0]);
  return out;
}

TEST(PlainReaderTest, ReadsLinesWithoutTheirEndsAndTheLastWithoutOne) {
  const auto r = ReadAll("list\ncd users\r\n\nshow a\rb\nlast");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].line, "list");
  EXPECT_EQ(r[1].line, "cd users");
  EXPECT_EQ(r[2].line, "");
  EXPECT_EQ(r[3].line, "show a\rb");  // only a CR right before the LF goes
  EXPECT_EQ(r[4].line, "last");
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(r[i].eof);
  EXPECT_TRUE(r[5].eof);
}

TEST(PlainReaderTest, EmptyInputIsAtOnceTheEnd) {
  const auto r = ReadAll("");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].eof);
  const auto one = ReadAll("\n");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].line, "");
  EXPECT_FALSE(one[0].eof);
}

}  // namespace
}  // namespace vorn::console
