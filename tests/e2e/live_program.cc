/*
 * Forks a program with its three standard streams on pipes and drives it from the parent. Start
 * fills pid_ and the parent's pipe ends. Send and WaitFor both read through Pump, which appends to
 * out_ and err_, so text collected by one call is still there for the next. Wait drains the
 * streams before it reaps the child, and status_ then marks the pid as used up.
 */
#include "tests/e2e/live_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vorn::e2e {

namespace {

// The reset to -1 makes a second close harmless and tells the other methods that the stream is
// finished.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
int DecodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

LiveProgram::~LiveProgram() {
  CloseFd(in_);
  CloseFd(out_fd_);
  CloseFd(err_fd_);
  // Once status_ is set the child has been reaped, and its pid could belong to another process, so
  // it must not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

bool LiveProgram::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  // dup2 clears close-on-exec on descriptors 0 to 2, so the program keeps just those. If it
  // inherited the write end of its own input, CloseInput would never give it an end of file.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return false;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The added entries go first: getenv takes the first match.
  std::vector<std::string> added = env;
  // These pointers refer into `added` and environ, so `added` must stay alive and unchanged until
  // execve.
  std::vector<char*> envp;
  for (auto& e : added) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool LiveProgram::Send(const std::string& bytes) {
  size_t done = 0;
  while (in_ >= 0 && done < bytes.size()) {
    // Keep draining the child's output so that it never blocks on a full
    // pipe while this side blocks on its input.
    pollfd fds[3] = {{in_, POLLOUT, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // poll skips negative descriptors, so an output stream that has already closed needs no
    // special case here.
    if (::poll(fds, 3, 30000) <= 0) return false;
    if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    if (fds[0].revents & POLLOUT) {
      ssize_t w = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (w < 0) return false;
      done += static_cast<size_t>(w);
    }
    if ((fds[1].revents | fds[2].revents) != 0) Pump(0);
  }
  return done == bytes.size();
}

void LiveProgram::CloseInput() { CloseFd(in_); }

bool LiveProgram::Pump(int timeout_ms) {
  pollfd fds[2];
  int n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) return false;
  // A timeout is not the end of the streams: true keeps WaitFor looping until its own deadline.
  if (::poll(fds, n, timeout_ms) <= 0) return true;
  char buf[1 << 16];
  for (int i = 0; i < n; ++i) {
    // A closed pipe can report POLLHUP without POLLIN, so any event leads to a read, which then
    // returns 0.
    if (fds[i].revents == 0) continue;
    ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    const bool is_out = fds[i].fd == out_fd_;
    if (got <= 0) {
      CloseFd(is_out ? out_fd_ : err_fd_);
      continue;
    }
    (is_out ? out_ : err_).append(buf, static_cast<size_t>(got));
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool LiveProgram::WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Both streams have ended and no more text can come, so pred's present answer is final.
    if (!Pump(static_cast<int>(left.count()))) return pred();
  }
  return true;
}

bool LiveProgram::WaitForOut(const std::string& text, int timeout_ms) {
  return WaitFor([&] { return out_.find(text) != std::string::npos; }, timeout_ms);
}

std::optional<int> LiveProgram::Wait(int timeout_ms) {
  if (status_) return status_;
  // Draining comes first because a child blocked on a full pipe would never exit.
  WaitFor([] { return false; }, timeout_ms);  // until both streams close
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = DecodeStatus(st);
      return status_;
    }
    // A result of 0 means the child still runs, which can be so even after it closed its streams.
    if (r < 0 || std::chrono::steady_clock::now() > end) return std::nullopt;
    ::usleep(10000);
  }
}

uint64_t LiveProgram::PeakRssKiB() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // For "VmHWM:    5120 kB", substr(6) drops the label and >> skips the padding, giving 5120.
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      uint64_t kib = 0;
      fields >> kib;
      return kib;
    }
  }
  return 0;
}

}  // namespace vorn::e2e
