// How the web view of an app window behaves where the engine's own defaults
// are a browser's: no developer tools in release builds, no gestures or
// menu items that would open windows or make downloads, no navigation to
// local files dropped onto the view, and a readable page when a load fails.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "platform/core/config.h"

namespace platform::gtk {

// `background` is the window's background colour, which the failure page
// keeps; text is drawn in a colour that contrasts with it.
void apply_view_behaviour(WebKitWebView* view, const std::optional<Rgba>& background);

}  // namespace platform::gtk
