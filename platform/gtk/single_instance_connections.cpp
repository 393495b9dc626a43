// The first instance's side of the channel: accepting hand-over
// connections within bounds, reading their messages, answering them.
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

#include "platform/gtk/single_instance.h"
#include "platform/gtk/single_instance_channel.h"
#include "platform/text/utf8.h"

namespace platform::gtk {

namespace {

// A connection that sends nothing for this long, or has not delivered its
// message after the lifetime, is closed. A real second launch sends its
// whole message at once.
constexpr gint64 kIdleTimeoutUs = 3 * G_USEC_PER_SEC;
constexpr gint64 kLifetimeUs = 10 * G_USEC_PER_SEC;
constexpr guint kSweepIntervalMs = 500;
// Accepts per wake-up, so a flood of connections leaves the loop its turns.
constexpr int kAcceptBurst = 256;
// Out of descriptors with no connection of ours to close: wait this long,
// doubling up to the most, before accepting again.
constexpr unsigned kFirstBackoffMs = 50;
constexpr unsigned kMostBackoffMs = 1000;

bool out_of_descriptors(int error_number) {
  return error_number == EMFILE || error_number == ENFILE || error_number == ENOBUFS || error_number == ENOMEM;
}

}  // namespace

void SingleInstance::watch_listener() {
  listen_source_.reset(g_unix_fd_source_new(listen_fd_.get(), G_IO_IN));
  g_source_set_callback(listen_source_.get(), G_SOURCE_FUNC(&SingleInstance::on_listen_ready), this, nullptr);
  g_source_attach(listen_source_.get(), context_);
}

gboolean SingleInstance::on_listen_ready(gint, GIOCondition, gpointer self) {
  static_cast<SingleInstance*>(self)->accept_pending();
  return G_SOURCE_CONTINUE;
}

gboolean SingleInstance::on_backoff_over(gpointer data) {
  auto* self = static_cast<SingleInstance*>(data);
  // The source is destroyed by its owner, not by returning REMOVE.
  g_source_unref(self->backoff_source_.release());
  self->watch_listener();
  self->accept_pending();
  return G_SOURCE_REMOVE;
}

void SingleInstance::accept_pending() {
  for (int accepted = 0; accepted < kAcceptBurst && listen_source_;) {
    const int fd = accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN) {
        backoff_ms_ = 0;
        return;
      }
      // Out of descriptors: a connection of ours makes room for the
      // newcomer, which may be a real second launch.
      if (out_of_descriptors(errno) && !connections_.empty()) {
        close_longest_idle();
        continue;
      }
      back_off(errno);
      return;
    }
    ++accepted;
    backoff_ms_ = 0;
    // Another user's process reached the socket: closed without a byte read.
    const auto uid = channel::peer_uid(fd);
    if (!uid || *uid != geteuid()) {
      close(fd);
      continue;
    }
    if (connections_.size() >= kMaxConnections) close_longest_idle();
    add_connection(fd);
  }
}

void SingleInstance::back_off(int error_number) {
  // Only the first failure of a run is told; the listener then rests
  // instead of waking up for the same pending connection again and again.
  if (backoff_ms_ == 0) {
    g_warning("single instance: accept: %s; waiting before accepting again", g_strerror(error_number));
    backoff_ms_ = kFirstBackoffMs;
  } else {
    backoff_ms_ = std::min(backoff_ms_ * 2, kMostBackoffMs);
  }
  listen_source_.reset();
  backoff_source_.reset(g_timeout_source_new(backoff_ms_));
  g_source_set_callback(backoff_source_.get(), &SingleInstance::on_backoff_over, this, nullptr);
  g_source_attach(backoff_source_.get(), context_);
}

void SingleInstance::add_connection(int fd) {
  auto connection = std::make_unique<Connection>();
  connection->owner = this;
  connection->fd = fd;
  connection->opened = connection->last_activity = g_get_monotonic_time();
  connection->watch.reset(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
  g_source_set_callback(connection->watch.get(), G_SOURCE_FUNC(&SingleInstance::on_connection_ready),
                        connection.get(), nullptr);
  g_source_attach(connection->watch.get(), context_);
  Connection& added = *connection;
  connections_.emplace(fd, std::move(connection));
  if (!sweep_source_) {
    sweep_source_.reset(g_timeout_source_new(kSweepIntervalMs));
    g_source_set_callback(sweep_source_.get(), &SingleInstance::on_sweep, this, nullptr);
    g_source_attach(sweep_source_.get(), context_);
  }
  // A second launch has usually sent its message before it was accepted.
  read_from(added);
}

void SingleInstance::close_longest_idle() {
  if (connections_.empty()) return;
  auto idlest = connections_.begin();
  for (auto it = connections_.begin(); it != connections_.end(); ++it)
    if (it->second->last_activity < idlest->second->last_activity) idlest = it;
  close_connection(idlest->first);
}

gboolean SingleInstance::on_sweep(gpointer data) {
  auto* self = static_cast<SingleInstance*>(data);
  self->sweep_idle();
  if (!self->connections_.empty()) return G_SOURCE_CONTINUE;
  g_source_unref(self->sweep_source_.release());
  return G_SOURCE_REMOVE;
}

void SingleInstance::sweep_idle() {
  const gint64 now = g_get_monotonic_time();
  for (auto it = connections_.begin(); it != connections_.end();) {
    const Connection& connection = *it->second;
    const bool expired = now - connection.last_activity >= kIdleTimeoutUs || now - connection.opened >= kLifetimeUs;
    const int fd = it->first;
    ++it;
    if (expired) close_connection(fd);
  }
}

gboolean SingleInstance::on_connection_ready(gint, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->owner->read_from(*connection);
  return G_SOURCE_CONTINUE;
}

void SingleInstance::read_from(Connection& connection) {
  const int fd = connection.fd;
  bool ended = false;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      connection.buffer.append(chunk, static_cast<std::size_t>(n));
      connection.last_activity = g_get_monotonic_time();
      if (connection.buffer.size() > handover_wire::kMaxMessageBytes) break;
      continue;
    }
    if (n == 0) {
      ended = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) ended = true;
    break;
  }
  auto decoded = handover_wire::decode(connection.buffer);
  if (!decoded || (!*decoded && ended)) {
    close_connection(fd);
    return;
  }
  if (!*decoded) return;  // more to come

  const char ack = handover_wire::kAck;
  // The sender may already be gone; the hand-over counts all the same.
  (void)send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  Handover handover = std::move(**decoded);
  close_connection(fd);  // `connection` is gone from here on

  std::vector<std::string> args;
  args.reserve(handover.args.size());
  for (const std::string& arg : handover.args) args.push_back(text::replace_invalid(arg));
  std::string cwd = text::replace_invalid(handover.cwd);
  if (!on_second_launch_) return;
  try {
    on_second_launch_(std::move(args), std::move(cwd));
  } catch (const std::exception& e) {
    g_warning("single instance: second-launch handler failed: %s", e.what());
  } catch (...) {
    g_warning("single instance: second-launch handler failed");
  }
}

void SingleInstance::close_connection(int fd) {
  auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  std::unique_ptr<Connection> connection = std::move(found->second);
  connections_.erase(found);
  connection->watch.reset();
  close(connection->fd);
}

}  // namespace platform::gtk
