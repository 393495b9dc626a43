// The one command handler the program registers with the platform.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/invoke.h"

namespace zelkor {

// Takes over the seven commands by exact name and answers each (the update
// commands later, from a task); any other name is given back unanswered.
bool command_dispatcher(platform::ipc::Invoke& call);

// The names command_dispatcher takes over, in its own order.
std::vector<std::string_view> command_names();

}  // namespace zelkor
