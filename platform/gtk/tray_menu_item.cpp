/*
 * Turns a chosen tray-menu entry into a call of the menu handler with the item id stored on the
 * entry. Both tray backends use it.
 */
#include "platform/gtk/tray_menu_item.h"

#include <exception>

namespace platform::gtk {

void deliver_menu_item(const std::string& tray_id, const std::function<void(const std::string&)>& handler,
                       GObject* entry) {
  // Entries without a stored id, and a missing handler, are ignored.
  const auto* id = static_cast<const char*>(g_object_get_data(entry, kMenuItemIdKey));
  if (id == nullptr || !handler) return;
  // Any exception becomes a GLib warning, so none unwinds through C signal code.
  try {
    handler(id);
  } catch (const std::exception& e) {
    g_warning("tray icon %s: menu handler failed: %s", tray_id.c_str(), e.what());
  } catch (...) {
    g_warning("tray icon %s: menu handler failed", tray_id.c_str());
  }
}

}  // namespace platform::gtk
