// The one-time set-up hook, run once when the event loop starts.
#pragma once

#include "platform/core/app.h"

namespace zelkor {

// Hot keys, tray menu and icon, the first appearance of the main window,
// the link scheme, a zelkor:// launch argument and the new-link listener, in
// that order. Returns the first error of the tray menu or icon, at once.
platform::Result<void> app_setup(platform::App& app);

}  // namespace zelkor
