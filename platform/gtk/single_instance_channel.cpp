/*
 * Works out, makes and guards the per-user folder that holds the single-instance socket and its
 * lock file. Callers go in order: `prepare` checks the folder, `try_lock` takes the flock on the
 * lock file, and only a caller holding that lock calls `bind_listener` to replace any leftover
 * socket. `peer_uid` is used on both ends of a connection to compare the other side's user id with
 * this one.
 */
#include "platform/gtk/single_instance_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::gtk::channel {

namespace {

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Refuses ids that would not be one path component: empty, "." or "..", anything with a slash, or
// an embedded NUL.
bool usable_id(const std::string& app_id) {
  return !app_id.empty() && app_id != "." && app_id != ".." && app_id.find('/') == std::string::npos &&
         app_id.find('\0') == std::string::npos;
}

}  // namespace

Place place_for(const std::string& app_id) {
  Place place;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime folder that is there counts; a relative one
  // would depend on where the program was started.
  struct stat info {};
  // Without a usable runtime folder, user 1000 with id "x" gets "/tmp/x-1000", the uid keeping
  // users apart in the shared /tmp.
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
    place.folder = std::string(runtime) + "/" + app_id;
  } else {
    place.folder = "/tmp/" + app_id + "-" + std::to_string(geteuid());
  }
  place.socket_path = place.folder + "/instance.socket";
  place.lock_path = place.folder + "/instance.lock";
  return place;
}

Result<Place> prepare(const std::string& app_id) {
  if (!usable_id(app_id)) return error("the application id \"" + app_id + "\" cannot name a folder");
  Place place = place_for(app_id);
  // The path must leave room for the terminating NUL, which is why `bind_listener` copies at most
  // size - 1 bytes.
  if (place.socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    return error("the socket path " + place.socket_path + " is too long");
  }
  // An existing entry is not an error here; the open and fstat below decide whether it is usable.
  if (mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST) return error(failed("cannot make " + place.folder));
  // Opened without following a link, so what is checked is what is used.
  UniqueFd folder(open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return error(failed(place.folder + " is not a usable folder"));
  struct stat info {};
  if (fstat(folder.get(), &info) != 0) return error(failed("cannot inspect " + place.folder));
  if (info.st_uid != geteuid()) {
    return error(place.folder + " belongs to user " + std::to_string(info.st_uid));
  }
  // Only group and other bits are cleared; an owned folder with wider rights is tightened rather
  // than refused.
  if ((info.st_mode & 077) != 0 && fchmod(folder.get(), 0700) != 0) {
    return error(failed("cannot make " + place.folder + " private"));
  }
  return place;
}

Result<Claim> try_lock(const Place& place) {
  UniqueFd lock(open(place.lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.valid()) return error(failed("cannot open " + place.lock_path));
  for (;;) {
    // LOCK_NB makes a held lock report EWOULDBLOCK at once instead of blocking; the returned fd
    // keeps the lock for as long as it stays open.
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return Claim{std::move(lock), false};
    if (errno == EWOULDBLOCK) return Claim{UniqueFd(), true};
    if (errno != EINTR) return error(failed("cannot lock " + place.lock_path));
  }
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // On failure errno is left set, so callers can format it.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

Result<UniqueFd> bind_listener(const Place& place) {
  // ENOENT just means nothing was left behind.
  if (unlink(place.socket_path.c_str()) != 0 && errno != ENOENT) {
    return error(failed("cannot remove the stale socket " + place.socket_path));
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return error(failed("socket"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  place.socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return error(failed("cannot bind " + place.socket_path));
  }
  // The socket is non-blocking, so accept returns EAGAIN once the queue is drained.
  if (::listen(fd.get(), SOMAXCONN) != 0) return error(failed("listen"));
  return fd;
}

}  // namespace platform::gtk::channel
