// A small program around SingleInstance for the end-to-end tests.
//
//   single_instance_probe <app_id> [args...]
//     The first launch prints "first", then one JSON line
//     {"args":[...],"cwd":"..."} per hand-over it receives, and runs until
//     SIGTERM; SIGUSR1 makes it release the channel ("released"), SIGUSR2
//     makes it release the channel and run itself again in its place, as an
//     update restart does. A later launch prints "handed-over" and exits 0;
//     a launch that cannot use the channel prints "unguarded <notice>" and
//     runs on like a first one; a failure prints "error <text>" and exits 2. With PROBE_SPAWN_CHILD=<program> set, the first launch starts
//     that program (plain posix_spawn, every inheritable descriptor passed on)
//     and prints "child <pid>".
//
//   single_instance_probe --where <app_id>
//     Prints the path of the channel's socket for this user.
//
//   single_instance_probe --connect-only <app_id> [args...]
//     Connects straight to the channel's socket, sends a hand-over of the
//     arguments and prints "ack", "closed" (the peer hung up without an
//     answer), "no-answer" (nothing within 3 s) or "connect-failed <text>".
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gtk/single_instance.h"

extern char** environ;

namespace {

using platform::gtk::SingleInstance;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string current_dir() {
  std::vector<char> buffer(4096);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

int connect_only(const std::string& app_id, const std::vector<std::string>& args) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  SingleInstance::socket_path(app_id).copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    say(std::string("connect-failed ") + std::strerror(errno));
    return 1;
  }
  const std::string message = platform::gtk::handover_wire::encode({args, current_dir()});
  // The peer may close before reading; that shows up below as "closed".
  (void)send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, 3000) <= 0) {
    say("no-answer");
    return 3;
  }
  char ack = 0;
  const ssize_t n = recv(fd, &ack, 1, 0);
  say(n == 1 && ack == platform::gtk::handover_wire::kAck ? "ack" : "closed");
  close(fd);
  return n == 1 ? 0 : 3;
}

void spawn_child(const char* program) {
  pid_t pid = 0;
  char* child_argv[] = {const_cast<char*>(program), const_cast<char*>("60"), nullptr};
  // Its output goes nowhere, so the test's pipes end with this process;
  // every other descriptor without close-on-exec is passed on.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, child_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    say("child " + std::to_string(pid));
  } else {
    say("child failed");
  }
}

gboolean on_terminate(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

gboolean on_release(gpointer instance) {
  static_cast<SingleInstance*>(instance)->release();
  say("released");
  return G_SOURCE_CONTINUE;
}

char** probe_argv = nullptr;

// Like the program's update restart: the channel goes, then the process
// becomes a new run of itself, which must find it free.
gboolean on_restart(gpointer instance) {
  if (instance) static_cast<SingleInstance*>(instance)->release();
  say("restarting");
  execv("/proc/self/exe", probe_argv);
  say(std::string("restart failed ") + std::strerror(errno));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  probe_argv = argv;
  if (argc == 3 && std::string(argv[1]) == "--where") {
    say(SingleInstance::socket_path(argv[2]));
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--connect-only") {
    return connect_only(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <app_id> [args...] | --where <app_id> | --connect-only <app_id> [args...]\n",
                 argv[0]);
    return 64;
  }
  // The program's own arguments, its own path first.
  const std::vector<std::string> args(argv, argv + argc);
  auto acquired = SingleInstance::acquire(argv[1], args, current_dir());
  if (!acquired) {
    say("error " + acquired.error());
    return 2;
  }
  if (std::holds_alternative<platform::gtk::HandedOver>(*acquired)) {
    say("handed-over");
    return 0;
  }
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_terminate, loop);
  if (auto* unguarded = std::get_if<platform::gtk::Unguarded>(&*acquired)) {
    g_unix_signal_add(SIGUSR2, on_restart, nullptr);
    say("unguarded " + unguarded->notice());
    g_main_loop_run(loop);
    return 0;
  }
  auto instance = std::move(std::get<std::unique_ptr<SingleInstance>>(*acquired));
  // Signal handlers first: the tests signal as soon as they read "first".
  g_unix_signal_add(SIGUSR1, on_release, instance.get());
  g_unix_signal_add(SIGUSR2, on_restart, instance.get());
  say("first");
  if (const char* child = std::getenv("PROBE_SPAWN_CHILD")) spawn_child(child);
  instance->listen([](std::vector<std::string> args, std::string cwd) {
    const nlohmann::ordered_json line = {{"args", args}, {"cwd", cwd}};
    // Strict: text that is not UTF-8 must never arrive here.
    try {
      say(line.dump());
    } catch (const nlohmann::json::exception& e) {
      say(std::string("not-utf8 ") + e.what());
    }
  });
  g_main_loop_run(loop);
  return 0;
}
