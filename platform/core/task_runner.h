// The shared asynchronous task runner: a thread pool created on first use.
#pragma once

#include <functional>

namespace platform {

// Runs the task on one of the runner's threads; never blocks the caller.
void spawn(std::function<void()> task);

// Runs work that waits on the network (update checks and downloads) on a
// pool of its own (16 threads), apart from the shared runner, so that
// hand-overs and links never queue behind a slow server. Never blocks the
// caller.
void spawn_network(std::function<void()> task);

}  // namespace platform
