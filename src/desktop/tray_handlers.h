// What the tray menu's items and clicks on the tray icons do.
#pragma once

#include <string>

#include "platform/core/app.h"

namespace zelkor {

// new, show, graph, update: show a page; folder: open the data folder
// (a failure is one line on stderr); quit: exit 0; any other id: nothing.
void on_tray_menu(platform::App& app, const std::string& item_id);

// The release of the left button toggles the main window; nothing else acts.
void on_tray_click(platform::App& app, const platform::TrayIconEvent& event);

}  // namespace zelkor
