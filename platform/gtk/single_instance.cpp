#include "platform/gtk/single_instance.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include "platform/gtk/single_instance_channel.h"

namespace platform::gtk {

// ---- the second launch ----------------------------------------------------

namespace {

constexpr auto kAckTimeout = std::chrono::seconds(5);
// How long a launch keeps trying while an instance holds the lock but does
// not take connections yet (it is starting, or backing off).
constexpr auto kReachTimeout = std::chrono::seconds(5);

std::string errno_text(const char* what) { return std::string(what) + ": " + g_strerror(errno); }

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

enum class Reach {
  kDelivered,  // the running instance acknowledged the message
  kTryAgain,   // nothing takes connections yet, or it hung up unanswered
  kForeign,    // the socket is held by another user's process
};

struct Reached {
  Reach how;
  std::string detail;
};

Result<Reached> hand_over(const std::string& path, std::string_view message) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return error(errno_text("socket"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // ENOENT, ECONNREFUSED: not bound or not listening yet; EAGAIN: its
    // queue is full.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return Reached{Reach::kTryAgain, {}};
    return error(errno_text("connect"));
  }
  // The arguments go only to a process of this user.
  const auto owner = channel::peer_uid(fd.get());
  if (!owner) return error(errno_text("SO_PEERCRED"));
  if (*owner != geteuid()) {
    return Reached{Reach::kForeign, path + " is held by a process of user " + std::to_string(*owner)};
  }

  const auto deadline = std::chrono::steady_clock::now() + kAckTimeout;
  const auto no_answer = [] {
    return error("the running instance did not answer within " + std::to_string(kAckTimeout.count()) + " s");
  };
  for (std::size_t sent = 0; sent < message.size();) {
    const ssize_t n = send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // The instance dropped the connection (it was released, or made room).
    if (errno == EPIPE || errno == ECONNRESET) return Reached{Reach::kTryAgain, {}};
    if (errno != EAGAIN) return error(errno_text("send"));
    if (!ZELKOR_TRY(wait_for(fd.get(), POLLOUT, deadline))) return no_answer();
  }
  for (;;) {
    char ack = 0;
    const ssize_t n = recv(fd.get(), &ack, 1, 0);
    if (n == 1) {
      if (ack != handover_wire::kAck) return error("unexpected answer from the running instance");
      return Reached{Reach::kDelivered, {}};
    }
    // Closed unanswered: nothing was delivered (the answer comes first).
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return Reached{Reach::kTryAgain, {}};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return error(errno_text("recv"));
    if (!ZELKOR_TRY(wait_for(fd.get(), POLLIN, deadline))) return no_answer();
  }
}

}  // namespace

std::string Unguarded::notice() const {
  return "single instance: " + reason + "; running without it, so second launches will not reach this instance";
}

std::string SingleInstance::socket_path(const std::string& app_id) { return channel::place_for(app_id).socket_path; }

Result<SingleInstance::Outcome> SingleInstance::acquire(const std::string& app_id,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd) {
  const std::string message = handover_wire::encode(Handover{args, cwd});
  if (message.size() > handover_wire::kMaxMessageBytes) {
    return error("single instance: the arguments are too long to hand over (" + std::to_string(message.size()) +
                 " bytes)");
  }
  auto place = channel::prepare(app_id);
  if (!place) return Outcome(Unguarded{place.error()});

  const auto deadline = std::chrono::steady_clock::now() + kReachTimeout;
  for (int attempt = 1;; ++attempt) {
    auto claim = channel::try_lock(*place);
    if (!claim) return Outcome(Unguarded{claim.error()});
    if (!claim->held_elsewhere) {
      // No instance runs: whatever socket file is there is stale.
      auto listener = channel::bind_listener(*place);
      if (!listener) return Outcome(Unguarded{listener.error()});
      return Outcome(std::unique_ptr<SingleInstance>(
          new SingleInstance(std::move(*listener), std::move(claim->lock), place->socket_path)));
    }
    auto reached = hand_over(place->socket_path, message);
    if (!reached) return error("single instance: " + reached.error());
    if (reached->how == Reach::kDelivered) return Outcome(HandedOver{});
    if (reached->how == Reach::kForeign) return Outcome(Unguarded{reached->detail});
    if (std::chrono::steady_clock::now() >= deadline) break;
    // The holder is between taking the lock and listening, is letting the
    // channel go, or is backing off: a moment later it answers or is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20 * attempt, 200)));
  }
  return error("single instance: a running instance holds " + place->lock_path +
               " but does not take hand-overs");
}

// ---- the first instance ---------------------------------------------------

SingleInstance::~SingleInstance() {
  release();
  if (context_ != nullptr) g_main_context_unref(context_);
}

void SingleInstance::listen(SecondLaunchHandler on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  if (!listen_fd_.valid() || listen_source_) return;
  if (context_ == nullptr) context_ = g_main_context_ref_thread_default();
  watch_listener();
}

void SingleInstance::release() {
  listen_source_.reset();
  backoff_source_.reset();
  sweep_source_.reset();
  while (!connections_.empty()) close_connection(connections_.begin()->first);
  if (!listen_fd_.valid()) return;
  // The file first, while the lock still keeps the next instance out, so
  // this never removes a successor's socket.
  (void)unlink(socket_path_.c_str());
  listen_fd_.reset();
  lock_.reset();
}

}  // namespace platform::gtk
