/*
 * Dispatches tray menu item ids and tray icon clicks to main-window actions, the data-folder
 * opener or program exit.
 */
#include "src/desktop/tray_handlers.h"

#include <iostream>

#include "src/commands/data_folder.h"
#include "src/desktop/main_window.h"

namespace zelkor {

// Ids are compared exactly and must match those given to create_menu_item in tray_menu.cpp; an
// unmatched id does nothing.
void on_tray_menu(platform::App& app, const std::string& item_id) {
  if (item_id == "new") {
    show_main_at(app, "/new");
  } else if (item_id == "show") {
    show_main_at(app, "/");
  } else if (item_id == "graph") {
    show_main_at(app, "/?view=graph");
  } else if (item_id == "update") {
    // Only the page; it runs the update commands itself.
    show_main_at(app, "/?update=1");
  } else if (item_id == "folder") {
    if (auto opened = open_data_folder(app); !opened)
      std::cerr << "не открыть папку: " << opened.error() << '\n';
  } else if (item_id == "quit") {
    app.exit(0);
  }
}

void on_tray_click(platform::App& app, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  // Only a left-button Click in the Up state toggles. The icon is built with menu_on_left_click
  // false, so the menu stays on the other button.
  if (event.kind == Event::Kind::Click && event.button == Event::Button::Left &&
      event.state == Event::ButtonState::Up)
    toggle_main(app);
}

}  // namespace zelkor
