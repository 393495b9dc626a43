#include "platform/gtk/single_instance.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include "platform/text/utf8.h"

namespace platform::gtk {

// ---- the second launch ----------------------------------------------------

namespace {

constexpr auto kAckTimeout = std::chrono::seconds(5);
constexpr auto kStalledClientTimeout = 10u;  // seconds
constexpr int kAttempts = 10;

struct Address {
  sockaddr_un address{};
  socklen_t length = 0;
};

std::string errno_text(const char* what) {
  return std::string("single instance: ") + what + ": " + g_strerror(errno);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Result<Address> abstract_address(const std::string& name) {
  Address out;
  out.address.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: the name lives in the abstract namespace.
  if (name.size() + 1 > sizeof(out.address.sun_path)) {
    return error("single instance: the application id is too long for a socket name");
  }
  name.copy(out.address.sun_path + 1, name.size());
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return out;
}

int new_socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

// The listening socket's descriptor; -1 when the name is already taken.
Result<int> bind_listener(const Address& address) {
  Fd fd(new_socket());
  if (fd.get() < 0) return error(errno_text("socket"));
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno == EADDRINUSE) return -1;
    return error(errno_text("bind"));
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return error(errno_text("listen"));
  return fd.release();
}

// Waits for `events` on `fd` until `deadline`; false on a timeout.
Result<bool> wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return error(errno_text("poll"));
  }
}

// True once the running instance has acknowledged the message; false when
// nothing listens on the name yet (bound, not listening), so the caller
// tries again.
Result<bool> hand_over(const Address& address, std::string_view message) {
  Fd fd(new_socket());
  if (fd.get() < 0) return error(errno_text("socket"));
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    // ECONNREFUSED: bound but not listening; EAGAIN: the queue is full.
    if (errno == ECONNREFUSED || errno == EAGAIN) return false;
    return error(errno_text("connect"));
  }
  // Anyone may bind an abstract name, so the arguments go only to a
  // process of this user.
  const auto owner = peer_uid(fd.get());
  if (!owner) return error(errno_text("SO_PEERCRED"));
  if (*owner != geteuid()) {
    return error("single instance: the socket name is held by a process of user " +
                 std::to_string(*owner));
  }

  const auto deadline = std::chrono::steady_clock::now() + kAckTimeout;
  const auto no_answer = [] {
    return error("single instance: the running instance did not answer within " +
                 std::to_string(kAckTimeout.count()) + " s");
  };
  for (std::size_t sent = 0; sent < message.size();) {
    const ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return error(errno_text("send"));
    auto ready = ZELKOR_TRY(wait_for(fd.get(), POLLOUT, deadline));
    if (!ready) return no_answer();
  }
  for (;;) {
    char ack = 0;
    const ssize_t n = recv(fd.get(), &ack, 1, 0);
    if (n == 1) {
      if (ack != handover_wire::kAck) return error("single instance: unexpected answer from the running instance");
      return true;
    }
    if (n == 0) return error("single instance: the running instance closed the connection without an answer");
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return error(errno_text("recv"));
    auto ready = ZELKOR_TRY(wait_for(fd.get(), POLLIN, deadline));
    if (!ready) return no_answer();
  }
}

}  // namespace

std::string SingleInstance::socket_name(const std::string& app_id) {
  return app_id + "-" + std::to_string(geteuid());
}

Result<std::variant<std::unique_ptr<SingleInstance>, HandedOver>> SingleInstance::acquire(
    const std::string& app_id, const std::vector<std::string>& args, const std::string& cwd) {
  using Outcome = std::variant<std::unique_ptr<SingleInstance>, HandedOver>;
  auto address = ZELKOR_TRY(abstract_address(socket_name(app_id)));
  const std::string message = handover_wire::encode(Handover{args, cwd});
  if (message.size() > handover_wire::kMaxMessageBytes) {
    return error("single instance: the arguments are too long to hand over (" +
                 std::to_string(message.size()) + " bytes)");
  }
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto bound = ZELKOR_TRY(bind_listener(address));
    if (bound >= 0) return Outcome(std::unique_ptr<SingleInstance>(new SingleInstance(bound)));
    auto handed = ZELKOR_TRY(hand_over(address, message));
    if (handed) return Outcome(HandedOver{});
    // Another launch has bound the name and is about to listen, or has just
    // let it go: a moment later one of bind and connect works.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
  }
  return error("single instance: the socket name is taken but nothing listens on it");
}

// ---- the first instance ---------------------------------------------------

SingleInstance::~SingleInstance() {
  release();
  if (context_ != nullptr) g_main_context_unref(context_);
}

void SingleInstance::listen(SecondLaunchHandler on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  if (listen_fd_ < 0 || listen_source_) return;
  if (context_ == nullptr) context_ = g_main_context_ref_thread_default();
  listen_source_.reset(g_unix_fd_source_new(listen_fd_, G_IO_IN));
  g_source_set_callback(listen_source_.get(), G_SOURCE_FUNC(&SingleInstance::on_listen_ready), this,
                        nullptr);
  g_source_attach(listen_source_.get(), context_);
}

void SingleInstance::release() {
  listen_source_.reset();
  while (!connections_.empty()) close_connection(connections_.begin()->first);
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

gboolean SingleInstance::on_listen_ready(gint, GIOCondition, gpointer self) {
  static_cast<SingleInstance*>(self)->accept_pending();
  return G_SOURCE_CONTINUE;
}

void SingleInstance::accept_pending() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN) g_warning("single instance: accept: %s", g_strerror(errno));
      return;
    }
    // Another user's process reached the name: closed without a byte read.
    const auto uid = peer_uid(fd);
    if (!uid || *uid != geteuid()) {
      close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    connection->fd = fd;
    connection->watch.reset(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    g_source_set_callback(connection->watch.get(), G_SOURCE_FUNC(&SingleInstance::on_connection_ready),
                          connection.get(), nullptr);
    g_source_attach(connection->watch.get(), context_);
    // A client that stops half-way is dropped rather than kept forever.
    connection->deadline.reset(g_timeout_source_new_seconds(kStalledClientTimeout));
    g_source_set_callback(connection->deadline.get(), &SingleInstance::on_connection_timeout,
                          connection.get(), nullptr);
    g_source_attach(connection->deadline.get(), context_);
    connections_.emplace(fd, std::move(connection));
  }
}

gboolean SingleInstance::on_connection_ready(gint, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->owner->read_from(*connection);
  return G_SOURCE_CONTINUE;
}

gboolean SingleInstance::on_connection_timeout(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->owner->close_connection(connection->fd);
  return G_SOURCE_REMOVE;
}

void SingleInstance::read_from(Connection& connection) {
  const int fd = connection.fd;
  bool ended = false;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      connection.buffer.append(chunk, static_cast<std::size_t>(n));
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
  connection->deadline.reset();
  close(connection->fd);
}

}  // namespace platform::gtk
