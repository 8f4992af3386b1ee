// The committing test writer (vorn-live-writer) run beside a test: started
// on a file and waited for until it holds the lock, then asked to stop.
// It marks the first with FILE.ready and stops at FILE.stop, so a test
// waits for what it checks rather than for a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_program.h"

namespace vorn::e2e {

class WriterProcess {
 public:
  WriterProcess() = default;
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;
  ~WriterProcess() {
    if (running()) (void)Stop();
  }

  // Runs the writer with db and args (its own arguments: db first) and
  // waits, at most 30 s, until it holds the lock; false when it never did.
  bool Start(const std::string& db, const std::vector<std::string>& args) {
    db_ = db;
    thread_ = std::thread([this, args] { run_ = RunProgram(VORN_LIVE_WRITER_BIN, args, ""); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(db_ + ".ready") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(db_ + ".ready");
  }

  // Asks the writer to stop, waits for it and hands back its run.
  RunResult Stop() {
    std::ofstream(db_ + ".stop").put('\n');
    thread_.join();
    return run_;
  }

  bool running() const { return thread_.joinable(); }

 private:
  std::string db_;
  std::thread thread_;
  RunResult run_;
};

}  // namespace vorn::e2e
