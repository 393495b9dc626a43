// One running instance per user: the first launch holds an abstract Unix
// socket named after the application and the user; a later launch connects,
// hands its arguments and working directory over and ends.
//
// The name is "\0" + app_id + "-" + uid (the effective user id, the one
// SO_PEERCRED reports). Abstract names are not files: the
// kernel drops one the moment its socket closes, a crash included, so
// nothing stale is ever left behind. They have no permissions either, which
// is why both sides check the other's user id (SO_PEERCRED).
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gtk/single_instance_message.h"
#include "platform/core/result.h"

namespace platform::gtk {

// The second launch's result: its arguments reached the running instance,
// and the caller ends with exit code 0.
struct HandedOver {};

class SingleInstance {
 public:
  // Arguments and working directory as text, bytes that are not UTF-8
  // replaced by U+FFFD.
  using SecondLaunchHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // The first launch gets the instance, already bound (later launches wait
  // in the socket's queue until `listen`). A later launch sends `args` and
  // `cwd` to the first, waits for its acknowledgement (5 s at most) and
  // gets HandedOver. An error when the socket cannot be made, the name
  // belongs to another user's process, or the running instance does not
  // answer.
  static Result<std::variant<std::unique_ptr<SingleInstance>, HandedOver>> acquire(
      const std::string& app_id, const std::vector<std::string>& args, const std::string& cwd);

  // The abstract socket name for this user, without its leading NUL byte.
  static std::string socket_name(const std::string& app_id);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Accepts hand-overs in the calling thread's default main context and
  // calls `on_second_launch` there, once per second launch. Connections of
  // other users are closed unread. The handler may call `release`.
  void listen(SecondLaunchHandler on_second_launch);
  // Closes the socket: the name is free at once, and the next launch becomes
  // the first instance. Pending hand-overs are dropped.
  void release();

 private:
  struct SourceDestroy {
    void operator()(GSource* source) const {
      g_source_destroy(source);
      g_source_unref(source);
    }
  };
  using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;

  struct Connection {
    SingleInstance* owner = nullptr;
    int fd = -1;
    std::string buffer;
    SourcePtr watch;
    SourcePtr deadline;
  };

  explicit SingleInstance(int listen_fd) : listen_fd_(listen_fd) {}

  static gboolean on_listen_ready(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_connection_ready(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_connection_timeout(gpointer connection);
  void accept_pending();
  void read_from(Connection& connection);
  void close_connection(int fd);

  int listen_fd_ = -1;
  GMainContext* context_ = nullptr;
  SourcePtr listen_source_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  SecondLaunchHandler on_second_launch_;
};

}  // namespace platform::gtk
