// The tray and hot-key backends this session gets, behind the platform's
// tray and hot-key interfaces. Which mechanism is used is decided in
// backend_choice (hot keys) and by the tray follower (StatusNotifierItem when
// a watcher runs, else the XEmbed tray).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/backend/hotkeys.h"
#include "platform/backend/tray.h"
#include "platform/core/result.h"

namespace platform::gtk {

// Main thread, after the display is open.
std::unique_ptr<backend::TrayBackend> choose_tray_backend();

// A key the desktop let go of after it was granted, with the reason.
using HotKeyFailureHandler = std::function<void(const HotKey& key, const std::string& error)>;

// Main thread, with the first key: the GlobalShortcuts portal in a Wayland
// session (`app_name` names the program to the desktop's user), X11 grabs
// otherwise.
Result<std::unique_ptr<backend::HotKeyBackend>> choose_hotkey_backend(std::string app_name,
                                                                      backend::HotKeyBackend::EventHandler on_event,
                                                                      HotKeyFailureHandler on_late_failure);

}  // namespace platform::gtk
