// A tray icon on X11: a GtkStatusIcon (XEmbed system tray) with an optional
// menu. Lives on the main thread; every callback runs there.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "platform/core/result.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/tray_menu_item.h"

namespace platform::gtk {

class StatusTray {
 public:
  using EventHandler = std::function<void(const TrayIconEvent&)>;
  using MenuItemHandler = std::function<void(const std::string& item_id)>;

  // Shows the icon at once. Every press and release of the left, middle and
  // right buttons reaches `on_event`, and a double click comes on top of its
  // second press; only the release of a right click that opens the menu is
  // not seen, as the menu takes the pointer. The menu, when the settings
  // carry one, opens on a right click and, with `menu_on_left_click`, on the
  // release of a left click as well. A chosen item reaches `on_menu_item`
  // with its id. Fails without an X11 display or with a picture whose size
  // does not match its pixels. The tray host may come later: the icon
  // embeds whenever one appears.
  static Result<std::unique_ptr<StatusTray>> create(const TrayIconSettings& settings,
                                                    EventHandler on_event,
                                                    MenuItemHandler on_menu_item);
  ~StatusTray();
  StatusTray(const StatusTray&) = delete;
  StatusTray& operator=(const StatusTray&) = delete;

  // Each menu item widget carries its item's id under this key.
  static constexpr const char* kItemIdKey = kMenuItemIdKey;

  // Whether an XEmbed system tray runs on the default display now.
  static bool host_present();

  const std::string& id() const { return id_; }
  GtkStatusIcon* widget() const { return icon_.get(); }
  // The menu that clicks open, or null for an icon without one.
  GtkMenu* menu() const { return menu_ ? GTK_MENU(menu_.get()) : nullptr; }
  // The icon's own X window once the tray has embedded it.
  std::optional<unsigned long> x11_window_id() const;

 private:
  StatusTray(std::string id, bool menu_on_left_click, EventHandler on_event,
             MenuItemHandler on_menu_item);
  Result<void> build_menu(const Menu& menu);
  void connect_signals();
  void popup_menu(guint button, guint32 activate_time);

  static gboolean on_button_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint32 time, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  void deliver(const TrayIconEvent& event);

  std::string id_;
  bool menu_on_left_click_;
  EventHandler on_event_;
  MenuItemHandler on_menu_item_;
  GObjectRef<GtkStatusIcon> icon_;
  GObjectRef<GtkWidget> menu_;  // destroyed with the tray, not only let go
};

}  // namespace platform::gtk
