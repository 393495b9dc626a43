// A tray backend: puts tray icons with their menus on the desktop and
// reports clicks and chosen items. The X11 backend uses the XEmbed system
// tray; another (a D-Bus StatusNotifierItem host) can stand beside it and be
// chosen when the program starts.
#pragma once

#include <functional>
#include <string>

#include "platform/core/app.h"
#include "platform/core/result.h"

namespace platform::backend {

class TrayBackend {
 public:
  using EventHandler = std::function<void(const TrayIconEvent& event)>;
  using MenuItemHandler = std::function<void(const std::string& item_id)>;

  virtual ~TrayBackend() = default;

  // Main thread. Shows the icon at once and keeps it for the life of the
  // backend; its events and chosen menu items arrive on the main thread.
  virtual Result<void> add_icon(const TrayIconSettings& settings, EventHandler on_event,
                                MenuItemHandler on_menu_item) = 0;
};

}  // namespace platform::backend
