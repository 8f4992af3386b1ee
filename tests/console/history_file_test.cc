// The history file: owner-only, bounded to the newest lines, never holding
// a line that starts with a space; and the editor recalling its lines and
// appending the ones accepted.
#include "console/history_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "tests/console/fake_terminal.h"
#include "tests/read_file.h"
#include "tests/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorn::console {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Numbered(size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t i = from; i < to; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(HistoryFileTest, CreatedOwnerOnlyAndEmpty) {
  tests::TempDir dir("vorn-history");
  const std::string path = dir.File("history");
#ifndef _WIN32
  const mode_t saved = ::umask(0);  // the file's mode must not follow a loose umask
#endif
  auto file = HistoryFile::Open(path);
#ifndef _WIN32
  ::umask(saved);
#endif
  ASSERT_TRUE(file.ok()) << file.status().message();
  EXPECT_TRUE((*file)->lines().empty());
  ASSERT_TRUE(fs::exists(path));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  EXPECT_FALSE(HistoryFile::Open(dir.File("no-such-folder/history")).ok());
}

TEST(HistoryFileTest, KeepsTheNewestLinesAndNoneStartingWithASpace) {
  tests::TempDir dir("vorn-history");
  const std::string path = dir.File("history");
  {
    std::ofstream out(path, std::ios::binary);
    out << Joined(Numbered(0, 1500));
  }
  auto file = HistoryFile::Open(path);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->lines(), Numbered(500, 1500));

  // The file over its bound is written afresh at the next line.
  ASSERT_TRUE((*file)->Append("line 1500").ok());
  EXPECT_EQ(tests::ReadFile(path), Joined(Numbered(501, 1501)));
  for (const char* skipped : {" secret", "", "   ", "\t"})
    ASSERT_TRUE((*file)->Append(skipped).ok());
  EXPECT_EQ(tests::ReadFile(path), Joined(Numbered(501, 1501)));
  for (size_t i = 1501; i < 1600; ++i)
    ASSERT_TRUE((*file)->Append("line " + std::to_string(i)).ok());
  EXPECT_EQ(tests::ReadFile(path), Joined(Numbered(600, 1600)));
  EXPECT_EQ((*file)->lines(), Numbered(600, 1600));
}

TEST(HistoryFileTest, AppendsWhileUnderTheBoundAndReadsCrLf) {
  tests::TempDir dir("vorn-history");
  const std::string path = dir.File("history");
  {
    std::ofstream out(path, std::ios::binary);
    out << "cd a\r\nls\r\ncount";  // written on Windows, the last line unended
  }
  auto file = HistoryFile::Open(path);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->lines(), (std::vector<std::string>{"cd a", "ls", "count"}));
  ASSERT_TRUE((*file)->Append("pwd").ok());
  EXPECT_EQ(tests::ReadFile(path), "cd a\r\nls\r\ncount\npwd\n");
}

// Only a regular file is a history file: a FIFO, a device or a folder is
// refused at once, without waiting on it or reading it.
TEST(HistoryFileTest, RefusesWhatIsNoRegularFile) {
  tests::TempDir dir("vorn-history");
  std::vector<std::string> paths = {dir.path().string()};
#ifndef _WIN32
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.insert(paths.end(), {fifo, "/dev/zero", "/dev/null"});
#endif
  for (const std::string& path : paths) {
    auto file = HistoryFile::Open(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_TRUE(file.status().IsInvalidArgument()) << path << ": " << file.status().message();
  }
}

// Of a file grown past its bound only the tail is read, whole lines of it,
// and the next line kept writes the file afresh with the newest lines.
TEST(HistoryFileTest, ReadsOnlyTheTailOfALargeFile) {
  tests::TempDir dir("vorn-history");
  const std::string path = dir.File("history");
  const std::string filler(HistoryFile::kMaxBytesRead, 'x');
  {
    std::ofstream out(path, std::ios::binary);
    out << filler << "\n" << Joined(Numbered(0, 10));
  }
  auto file = HistoryFile::Open(path);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->lines(), Numbered(0, 10));
  ASSERT_TRUE((*file)->Append("line 10").ok());
  EXPECT_EQ(tests::ReadFile(path), Joined(Numbered(0, 11)));

  // One line longer than the bound gives no line at all.
  {
    std::ofstream out(path, std::ios::binary);
    out << filler << filler;
  }
  auto long_line = HistoryFile::Open(path);
  ASSERT_TRUE(long_line.ok());
  EXPECT_TRUE((*long_line)->lines().empty());
}

// The editor starts from the file's lines (Up recalls them) and appends
// each line accepted, but not one that starts with a space.
TEST(HistoryFileTest, TheEditorRecallsAndAppends) {
  tests::TempDir dir("vorn-history");
  const std::string path = dir.File("history");
  {
    std::ofstream out(path, std::ios::binary);
    out << "cd a\nls\n";
  }
  auto term = std::make_unique<testing::FakeTerminal>();
  testing::FakeTerminal* t = term.get();
  LineEditor editor(std::move(term), EditorOptions{false});
  auto file = HistoryFile::Open(path);
  ASSERT_TRUE(file.ok());
  editor.UseHistoryFile(std::move(*file));
  const Completer none = [](const InputDocument&) { return SuggestionList(); };
  t->Type("\x1b[A");
  t->Type("\x1b[A");
  t->Type("\r");
  EXPECT_EQ(editor.ReadLine("> ", none).line, "cd a");
  t->Type(" show secret\r");
  EXPECT_EQ(editor.ReadLine("> ", none).line, " show secret");
  t->Type("pwd\r");
  EXPECT_EQ(editor.ReadLine("> ", none).line, "pwd");
  EXPECT_EQ(tests::ReadFile(path), "cd a\nls\ncd a\npwd\n");
}

}  // namespace
}  // namespace vorn::console
