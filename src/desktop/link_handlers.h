// Links that arrive while the program runs, and second launches.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app.h"

namespace zelkor {

// Shows the page of the first URL, in its serialised form; an empty list does
// nothing. Runs on whichever thread delivers the event.
void on_deep_link_event(platform::App& app, const platform::OpenUrlEvent& event);

// Shows the page of the first argument that is a link, else "/". The working
// directory is not used. Runs on a task-runner thread.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace zelkor
