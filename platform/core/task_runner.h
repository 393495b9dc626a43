// The shared asynchronous task runner: a thread pool created on first use.
#pragma once

#include <functional>

namespace platform {

// Runs the task on one of the runner's threads; never blocks the caller.
void spawn(std::function<void()> task);

}  // namespace platform
