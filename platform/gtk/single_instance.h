// One running instance per user: the first launch owns a private Unix
// socket (see single_instance_channel.h for where it lives and how a stale
// one is taken over); a later launch connects, hands its arguments and
// working directory over and ends.
//
// Only this user (and root) can reach the socket's folder; both sides still
// check the other's user id (SO_PEERCRED). The first instance holds a
// bounded number of hand-over connections, each for a bounded time, and
// backs off when it runs out of descriptors, so clients that connect and
// stay silent cannot keep a real second launch out or keep it busy.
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
#include "platform/gtk/unique_fd.h"
#include "platform/core/result.h"

namespace platform::gtk {

// The second launch's result: its arguments reached the running instance,
// and the caller ends with exit code 0.
struct HandedOver {};

// The guard could not be taken for a reason other than a running instance
// (the folder belongs to someone else, the socket cannot be made...): the
// program runs without it.
struct Unguarded {
  std::string reason;
  // The one line the program prints about it.
  std::string notice() const;
};

class SingleInstance {
 public:
  // Arguments and working directory as text, bytes that are not UTF-8
  // replaced by U+FFFD.
  using SecondLaunchHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;
  using Outcome = std::variant<std::unique_ptr<SingleInstance>, HandedOver, Unguarded>;

  // The first launch gets the instance, already listening (later launches
  // wait in the socket's queue until `listen`). A later launch sends `args`
  // and `cwd` to the first, waits for its acknowledgement (5 s at most)
  // and gets HandedOver. Unguarded when the channel cannot be used. An
  // error only when an instance of this user's runs but does not take the
  // hand-over, or the arguments are too long to hand over.
  static Result<Outcome> acquire(const std::string& app_id, const std::vector<std::string>& args,
                                 const std::string& cwd);

  // Where the channel's socket is for this user, made or not.
  static std::string socket_path(const std::string& app_id);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Accepts hand-overs in the calling thread's default main context and
  // calls `on_second_launch` there, once per second launch. Connections of
  // other users are closed unread. The handler may call `release`.
  void listen(SecondLaunchHandler on_second_launch);
  // Gives the channel up: the socket file goes, the lock is dropped, and
  // the next launch becomes the first instance. Pending hand-overs are
  // dropped.
  void release();

  // At most this many hand-over connections are open at once; the longest
  // idle one makes room for a new one.
  static constexpr std::size_t kMaxConnections = 32;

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
    gint64 opened = 0;         // monotonic µs
    gint64 last_activity = 0;  // monotonic µs
  };

  SingleInstance(UniqueFd listen_fd, UniqueFd lock, std::string socket_path)
      : listen_fd_(std::move(listen_fd)), lock_(std::move(lock)), socket_path_(std::move(socket_path)) {}

  static gboolean on_listen_ready(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_connection_ready(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_sweep(gpointer self);
  static gboolean on_backoff_over(gpointer self);
  void watch_listener();
  void accept_pending();
  void back_off(int error_number);
  void add_connection(int fd);
  void close_longest_idle();
  void sweep_idle();
  void read_from(Connection& connection);
  void close_connection(int fd);

  UniqueFd listen_fd_;
  UniqueFd lock_;
  std::string socket_path_;
  GMainContext* context_ = nullptr;
  SourcePtr listen_source_;
  SourcePtr sweep_source_;
  SourcePtr backoff_source_;
  unsigned backoff_ms_ = 0;  // 0 while accepting normally
  std::map<int, std::unique_ptr<Connection>> connections_;
  SecondLaunchHandler on_second_launch_;
};

}  // namespace platform::gtk
