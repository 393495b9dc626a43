// One tray icon on whatever tray the desktop has: a StatusNotifierItem while
// a watcher owns its name on the session bus, else the XEmbed icon (X11
// displays only). It follows the watcher appearing, vanishing and being
// replaced while the program runs. Main thread only.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/core/app.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/tray_sni.h"
#include "platform/core/result.h"

namespace platform::gtk {

class TrayFollower {
 public:
  using EventHandler = SniTray::EventHandler;
  using MenuItemHandler = SniTray::MenuItemHandler;

  // Fails, as the backends do, for a picture whose size does not match its
  // pixels or a menu with a missing item. An icon that no tray shows now is
  // not a failure: it appears when a tray does. The first such icon of the
  // process says so in one line on stderr.
  static Result<std::unique_ptr<TrayFollower>> create(TrayIconSettings settings, EventHandler on_event,
                                                      MenuItemHandler on_menu_item);
  ~TrayFollower();
  TrayFollower(const TrayFollower&) = delete;
  TrayFollower& operator=(const TrayFollower&) = delete;

  const std::string& id() const { return settings_.id; }

 private:
  TrayFollower(TrayIconSettings settings, EventHandler on_event, MenuItemHandler on_menu_item);
  Result<void> use_status_notifier(const std::string& watcher_owner);
  Result<void> use_xembed();

  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);

  TrayIconSettings settings_;
  EventHandler on_event_;
  MenuItemHandler on_menu_item_;
  GDBusConnection* bus_ = nullptr;
  guint watch_ = 0;
  // The watcher the item is registered with (its unique bus name).
  std::string watcher_owner_;
  std::unique_ptr<SniTray> sni_;
  std::unique_ptr<StatusTray> xembed_;
};

}  // namespace platform::gtk
