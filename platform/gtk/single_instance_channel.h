// Where the single-instance channel lives and who may hold it.
//
// The channel is a Unix socket file in a folder of this user's alone, one
// per application id: "$XDG_RUNTIME_DIR/<app_id>" when the session has a
// runtime folder, else "/tmp/<app_id>-<uid>". The folder has mode 0700 and
// must belong to the user: anything else (another user's folder, a link, a
// plain file) makes the channel unusable, never someone else's channel.
//
// Beside the socket lies a lock file. The instance holds a lock on it for
// as long as it owns the channel, and the kernel drops the lock when the
// process dies. So a launch that gets the lock knows no instance runs, and
// a socket file left behind (kill -9, an update restart) is stale: it is
// removed and bound again while the lock keeps every other launch out.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/gtk/unique_fd.h"
#include "platform/core/result.h"

namespace platform::gtk::channel {

struct Place {
  std::string folder;
  std::string socket_path;
  std::string lock_path;
};

// The paths for `app_id`, nothing made or checked.
Place place_for(const std::string& app_id);

// Makes the folder if needed and checks it is this user's, mode 0700; an
// error tells why it cannot be used.
Result<Place> prepare(const std::string& app_id);

// What trying the lock found.
struct Claim {
  UniqueFd lock;  // held: no instance runs, the socket path is ours to bind
  bool held_elsewhere = false;  // another process of this user holds it
};
Result<Claim> try_lock(const Place& place);

// The user id of the process at the other end of a Unix socket.
std::optional<uid_t> peer_uid(int fd);

// Removes a stale socket file and binds a listening socket in its place;
// call with the lock held.
Result<UniqueFd> bind_listener(const Place& place);

}  // namespace platform::gtk::channel
