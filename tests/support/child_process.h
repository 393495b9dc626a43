// Child processes for component tests: start a program (no shell) with its
// output as a pipe to the test, read it, wait for it; and a few questions
// about processes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zelkor::test {

// What of the child's output comes through the pipe; the rest goes where
// the test's own output goes. Standard input is /dev/null either way.
enum class Capture { Stdout, StdoutAndStderr };

// A started program, found through PATH; killed and waited for at the end
// if the test has not waited for it.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, Capture capture = Capture::Stdout) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (capture == Capture::StdoutAndStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (failed != 0) {
      pid_ = -1;
      ::close(out_);
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // One line of output, without its line break; nothing at the end of output.
  std::optional<std::string> read_line() {
    std::string line;
    char c;
    for (;;) {
      const ssize_t got = ::read(out_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return line.empty() ? std::nullopt : std::optional(line);
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  std::string read_all() {
    std::string all;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // The wait status once the program has ended, none if it is still running
  // after `limit` (it is then left running).
  std::optional<int> wait_within(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (done < 0 && errno != EINTR) return std::nullopt;
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

struct Outcome {
  int status;          // the wait status
  std::string output;  // what was captured

  // The exit code, or 128 + the signal number for a killed program.
  int exit_code() const {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }
};

// Runs a program to its end.
inline Outcome run(const std::vector<std::string>& argv, Capture capture = Capture::Stdout) {
  Child child(argv, capture);
  std::string output = child.read_all();
  return {child.wait(), std::move(output)};
}

// Whether a program can be found through PATH.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The state letter of a process in /proc ('Z' for a zombie), none once it is gone.
inline std::optional<char> process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(stat, all)) return std::nullopt;
  const auto close = all.rfind(')');
  if (close == std::string::npos || close + 2 >= all.size()) return std::nullopt;
  return all[close + 2];
}

// The command run as user nobody, with no groups; `uid` picks another user.
inline std::vector<std::string> as_user(std::vector<std::string> argv, unsigned uid = 65534) {
  const std::string id = std::to_string(uid);
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  return argv;
}

// Whether this process may start programs as other users.
inline bool can_switch_users() {
  if (!on_path("setpriv")) return false;
  Child child(as_user({"true"}));
  return child.wait() == 0;
}

}  // namespace zelkor::test
