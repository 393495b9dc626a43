// The tray backend this session gets, behind the platform's tray
// interface: the tray follower (StatusNotifierItem when a watcher runs, else
// the XEmbed tray).
#pragma once

#include <memory>

#include "platform/backend/tray.h"

namespace platform::gtk {

// Main thread, after the display is open.
std::unique_ptr<backend::TrayBackend> choose_tray_backend();

}  // namespace platform::gtk
