// A tray icon as a StatusNotifierItem: an org.kde.StatusNotifierItem object
// on the session bus with its menu served over com.canonical.dbusmenu
// (libdbusmenu-glib), the tray of KDE Plasma, Xfce's panel, GNOME's
// AppIndicator extension, waybar and most current panels. Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/result.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace platform::gtk {

// The StatusNotifierItem pixmap of an RGBA picture: ARGB32 with every pixel's
// bytes in network order (A, R, G, B). The picture's size must match its bytes.
Result<std::vector<std::uint8_t>> argb32_network_order(const Image& image);

class SniTray {
 public:
  using EventHandler = std::function<void(const TrayIconEvent&)>;
  using MenuItemHandler = std::function<void(const std::string& item_id)>;

  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

  // Exports the item (and its menu, when the settings carry one) on `bus`
  // under a path of its own; nothing is shown until `register_with` names a
  // watcher. A host's Activate is a left click, SecondaryActivate a middle
  // one and ContextMenu (asked only of an item without a menu) a right one,
  // each delivered as a press and a release. The menu is the host's: it
  // opens on a right click, and on a left one as well when the settings ask
  // for the menu on left click (ItemIsMenu).
  static Result<std::unique_ptr<SniTray>> create(GDBusConnection* bus, const TrayIconSettings& settings,
                                                 EventHandler on_event, MenuItemHandler on_menu_item);
  ~SniTray();
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // Asks the watcher that owns its name now to show the item. The answer is
  // awaited on the main loop; `on_answer` gets it (an error text or empty).
  void register_with_watcher(std::function<void(const std::string& error)> on_answer);

  const std::string& id() const { return id_; }
  const std::string& object_path() const { return path_; }
  const std::string& menu_path() const { return menu_path_; }

 private:
  SniTray(GDBusConnection* bus, std::string id, std::string path, EventHandler on_event,
          MenuItemHandler on_menu_item);
  void build_menu(const Menu& menu);
  GVariant* property(const char* name) const;
  void deliver_click(TrayIconEvent::Button button);

  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* name, GError** failure, gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  GDBusConnection* bus_;
  std::string id_;
  std::string path_;
  std::string menu_path_;
  EventHandler on_event_;
  MenuItemHandler on_menu_item_;
  std::string title_;
  std::string tooltip_;
  bool item_is_menu_ = false;
  std::vector<std::uint8_t> pixmap_;
  std::uint32_t pixmap_width_ = 0;
  std::uint32_t pixmap_height_ = 0;
  guint registration_ = 0;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  GCancellable* cancellable_ = nullptr;
};

}  // namespace platform::gtk
