// The tray menu and the program's own tray icon, built once at set-up.
#pragma once

#include "platform/core/app.h"

namespace zelkor {

// Creates the items (new, folder, update, show, graph, a separator, quit)
// and the menu in display order: new, show, graph, separator, folder,
// update, the same separator, quit. The first failure is returned.
platform::Result<platform::MenuPtr> make_tray_menu(platform::App& app);

// Builds the tray icon "main" with the default window icon and this menu,
// opened by a right click only; its handle is released at once.
platform::Result<void> add_tray_icon(platform::App& app, platform::MenuPtr menu);

}  // namespace zelkor
