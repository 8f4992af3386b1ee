// POSIX process runner: fork, exec, and poll on three pipes.
#include "tests/e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Runs a program with its three standard streams on pipes and returns what it wrote and how it
// ended. The environment is merged before the fork; the child then wires up its descriptors and
// execs, while the parent feeds the input and drains both outputs from one poll loop. Both outputs
// are drained together because a child blocked on one full pipe would never finish the other.
extern char** environ;

namespace vorn::e2e {

namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& add : extra) {
    std::string name = add.substr(0, add.find('='));
    std::erase_if(
        env, [&](const std::string& s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
    env.push_back(add);
  }
  return env;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

void SetLimit(int resource, uint64_t value) {
  struct rlimit l {};
  l.rlim_cur = l.rlim_max = static_cast<rlim_t>(value);
  setrlimit(resource, &l);
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input, std::vector<std::string> env, bool no_input,
              const ChildLimits& limits) {
  if (limits.memory_mib != 0 && kAddressSanitizer) {
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") +
                  ":hard_rss_limit_mb=" + std::to_string(limits.memory_mib));
  }
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  std::vector<std::string> envs = MergedEnvironment(env);
  pid_t pid = fork();
  if (pid == 0) {
    if (limits.cpu_seconds > 0) SetLimit(RLIMIT_CPU, uint64_t(limits.cpu_seconds));
    if (limits.memory_mib != 0 && !kAddressSanitizer) SetLimit(RLIMIT_AS, limits.memory_mib << 20);
    if (no_input) {
      close(0);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);

  RunResult r;
  size_t written = 0;
  int in_fd = in[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, 60000) <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        if (fds[i].fd == out[0])
          out_open = false;
        else
          err_open = false;
        continue;
      }
      (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace

RunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input, const std::vector<std::string>& env, bool no_input) {
  return Run(program, args, input, env, no_input, ChildLimits{});
}

RunResult RunProgramLimited(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, const std::vector<std::string>& env,
                            const ChildLimits& limits) {
  return Run(program, args, input, env, false, limits);
}

}  // namespace vorn::e2e
