// A scripted terminal backend for editor tests: input comes from a queue of
// chunks, output goes to a list of writes and into a screen model.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "tests/console/vt_screen.h"

namespace vorn::testing {

class FakeTerminal : public console::Terminal {
 public:
  FakeTerminal(int rows = 24, int cols = 80) : screen(rows, cols), size_{cols, rows} {}

  // Queues bytes that one Read returns together. They arrive when read: a
  // Read that only asks what is already waiting (timeout 0) does not get
  // them.
  void Type(std::string bytes) { input_.push_back(Item{std::move(bytes), false, false}); }
  // Queues bytes that are already waiting behind the chunk before them (a
  // burst: a paste, typing ahead), so that a Read of timeout 0 gets them.
  void TypeAhead(std::string bytes) {
    input_.push_back(Item{std::move(bytes), false, false, 0, 0, true});
  }
  // Bytes typed just now, while the program works: waiting before anything
  // queued, so that the next Read (of timeout 0 too) gets them.
  void TypeNow(std::string bytes) {
    input_.push_front(Item{std::move(bytes), false, false, 0, 0, true});
  }
  // Queues a Read that times out (nothing typed for a while).
  void Pause() { input_.push_back(Item{"", true, false}); }
  // Queues a window size change, noticed at the next Read.
  void QueueResize(int rows, int cols) { input_.push_back(Item{"", true, true, rows, cols}); }

  bool EnterRaw() override {
    ++raw_entered;
    raw = true;
    return true;
  }
  void Restore() override { raw = false; }
  console::ReadStatus Read(std::string& out, int timeout_ms) override {
    if (timeout_ms == 0) {
      ++polls;
      if (input_.empty() || !input_.front().ahead) return console::ReadStatus::kTimeout;
    } else {
      read_timeouts.push_back(timeout_ms);
    }
    if (input_.empty()) return console::ReadStatus::kClosed;
    Item item = std::move(input_.front());
    input_.pop_front();
    if (item.resize) {
      size_ = console::TerminalSize{item.cols, item.rows};
      screen.Resize(item.rows, item.cols);
      resized_ = true;
    }
    if (item.timeout) return console::ReadStatus::kTimeout;
    out += item.bytes;
    return console::ReadStatus::kData;
  }
  void Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    screen.Feed(bytes);
  }
  console::TerminalSize Size() override { return size_; }
  bool TakeResize() override { return std::exchange(resized_, false); }
  void Interrupt() override {
    ++interrupts;
    raw_at_interrupt = raw;
    raw = false;
  }

  VtScreen screen;
  std::vector<std::string> writes;
  std::vector<int> read_timeouts;  // of the Reads that wait
  int polls = 0;                   // Reads of timeout 0
  int raw_entered = 0;
  bool raw = false;
  int interrupts = 0;
  bool raw_at_interrupt = false;

 private:
  struct Item {
    std::string bytes;
    bool timeout;
    bool resize;
    int rows = 0;
    int cols = 0;
    bool ahead = false;  // waiting already: a Read of timeout 0 gets it
  };
  std::deque<Item> input_;
  console::TerminalSize size_;
  bool resized_ = false;
};

}  // namespace vorn::testing
