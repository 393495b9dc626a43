// What both tray backends do when a menu item of theirs is chosen.
#pragma once

#include <glib-object.h>

#include <functional>
#include <string>

namespace platform::gtk {

// Each menu entry object carries its item id under this data key.
inline constexpr const char* kMenuItemIdKey = "zelkor-menu-item-id";

// Hands the chosen entry's id to the handler; called from a C signal, so no
// exception leaves it (a failing handler is reported as a warning).
void deliver_menu_item(const std::string& tray_id, const std::function<void(const std::string&)>& handler,
                       GObject* entry);

}  // namespace platform::gtk
