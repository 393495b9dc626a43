// Centring a window the way a user sees it: the whole frame, title bar
// included, in the middle of the part of its monitor that panels leave free.
#pragma once

#include <gtk/gtk.h>

#include "platform/core/result.h"

namespace platform::gtk {

// Moves a mapped window so that its frame (the window plus the window
// manager's _NET_FRAME_EXTENTS) is centred in its monitor's work area; a
// frame larger than the work area starts at the work area's top left, so
// the title bar stays reachable. `width` and `height` are the window's
// inner size in logical pixels. The answer tells whether the frame's
// extents were known; without them the window itself is centred.
Result<bool> centre_frame(GtkWindow* window, int width, int height);

// Whether a property change is the window manager's news of the frame.
bool is_frame_extents_change(const GdkEventProperty& event);

}  // namespace platform::gtk
