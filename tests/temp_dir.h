// A fresh directory for one test, removed with everything in it when the
// TempDir goes. The one temporary-directory helper of every test.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#define VORN_TEST_GETPID ::_getpid
#else
#include <unistd.h>
#define VORN_TEST_GETPID ::getpid
#endif

namespace vorn::tests {

class TempDir {
 public:
  // Under base (the system's temporary directory when none is given), named
  // prefix-<pid>-<n> with the first n that is free.
  explicit TempDir(std::string_view prefix = "vorn",
                   const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    static std::atomic<unsigned> next{0};
    for (;;) {
      const auto dir = base / (std::string(prefix) + "-" + std::to_string(VORN_TEST_GETPID()) +
                               "-" + std::to_string(next++));
      std::error_code ec;
      if (std::filesystem::create_directory(dir, ec)) {
        path_ = dir;
        return;
      }
      if (ec) {
        ADD_FAILURE() << dir.string() << ": " << ec.message();
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of an entry of the directory.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace vorn::tests

#undef VORN_TEST_GETPID
