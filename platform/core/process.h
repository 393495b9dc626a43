// Starting other programs.
#pragma once

#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform {

// Starts `program`, found through the executable search path, with `args`
// as its arguments, this process's environment and standard streams, and
// returns without waiting for it. When it ends it is reaped, so it never
// stays behind as a zombie; its exit status is not looked at. An error is
// the system's text (see os_error.h) for a program that cannot be started.
Result<void> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
