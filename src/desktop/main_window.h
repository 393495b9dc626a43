// The main window controller: finding, showing, toggling and fitting the one
// web-view window "main", and turning close requests into hiding.
#pragma once

#include <string_view>

#include "platform/core/app.h"

namespace zelkor {

// The web-view window labelled "main", or nullptr.
platform::WindowPtr main_window(platform::App& app);

// Shows the main window at the site origin followed by page_path, creating
// the window when there is none. Every failure is passed over silently.
void show_main_at(platform::App& app, std::string_view page_path);

// Hides a visible main window; shows, unminimizes and focuses any other
// (without navigating it); with no main window, show_main_at "/".
void toggle_main(platform::App& app);

// Shrinks the window to its monitor's work area less a margin, then centres it.
void fit_to_monitor(platform::Window& window);

// The listener for every window's events: a close request is refused and the
// window hidden instead.
void hide_on_close(platform::Window& window, platform::WindowEvent& event);

}  // namespace zelkor
