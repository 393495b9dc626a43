/*
 * Keeps one tray icon shown on whichever tray the desktop offers now. At creation it queries the
 * session bus once. If a StatusNotifierWatcher owns its name, it builds an SniTray; otherwise it
 * builds the XEmbed StatusTray on X11, or only warns. After that, GLib's name-watch callbacks move
 * the icon between the two backends. The settings and both handlers are kept so that either
 * backend can be built again at any time. At most one backend is live, because each switch resets
 * the other one.
 */
#include "platform/gtk/tray_follower.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <utility>

#include "platform/gtk/test_trace.h"
#include "platform/gtk/tray_picture.h"
#include "platform/gtk/tray_trace.h"

namespace platform::gtk {

namespace {

// Whether a StatusNotifierWatcher owns its name now; D-Bus activation is
// not asked for, a panel owns the name while it runs.
bool watcher_present(GDBusConnection* bus) {
  // Without a session bus there can be no watcher, so the choice falls to XEmbed.
  if (bus == nullptr) return false;
  // Synchronous query with a 5-second timeout; a failed or timed-out call counts as no watcher.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", SniTray::kWatcherName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Fetches the watcher's unique bus name, which use_status_notifier compares to tell a replaced
// watcher from the one it already registered with. Returns an empty string if the call fails.
std::string watcher_owner(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", SniTray::kWatcherName), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return {};
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  // "&s" only borrows a pointer into the reply, so the name is copied before the reply is
  // released.
  std::string name = owner;
  g_variant_unref(reply);
  return name;
}

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

// Process-wide: however many icons find no tray, the warning is printed for the first one only.
void say_no_tray_once() {
  static bool said = false;
  if (said) return;
  said = true;
  // The XEmbed clause is added only on X11, where that tray was the other option.
  std::fprintf(stderr,
               "zelkor platform: the tray icons cannot be shown on this desktop: it has no system tray "
               "(no StatusNotifierItem host on the session bus%s)\n",
               x11_display() ? ", no XEmbed tray on the display" : "");
}

}  // namespace

TrayFollower::TrayFollower(TrayIconSettings settings, EventHandler on_event, MenuItemHandler on_menu_item)
    : settings_(std::move(settings)), on_event_(std::move(on_event)), on_menu_item_(std::move(on_menu_item)) {}

// Picks the backend and then starts watching the watcher's name. A watch started with a watcher
// present reports it at once with the same owner. use_status_notifier then finds that owner
// matches and returns without registering a second time.
Result<std::unique_ptr<TrayFollower>> TrayFollower::create(TrayIconSettings settings, EventHandler on_event,
                                                           MenuItemHandler on_menu_item) {
  // Checked here, so an icon that is not shown yet fails as early as one that is.
  ZELKOR_TRY(check_tray_picture(settings.icon));
  // Checked here as well, because the XEmbed-only path and a later SNI build both rely on every
  // item being present.
  if (settings.menu)
    for (std::size_t index = 0; index < settings.menu->items.size(); ++index)
      if (!settings.menu->items[index]) return error("tray menu: item " + std::to_string(index) + " is missing");

  std::unique_ptr<TrayFollower> tray(new TrayFollower(std::move(settings), std::move(on_event), std::move(on_menu_item)));
  // No session bus (none is started on a bare X server): the XEmbed icon only.
  tray->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (watcher_present(tray->bus_)) {
    ZELKOR_TRY(tray->use_status_notifier(watcher_owner(tray->bus_)));
  } else if (x11_display()) {
    ZELKOR_TRY(tray->use_xembed());
    // The XEmbed icon is created even without a tray host; it embeds when one appears, and until
    // then only the warning is shown.
    if (!StatusTray::host_present()) say_no_tray_once();
  } else {
    say_no_tray_once();
  }
  // Without a bus, no watcher can ever appear, so no watch is started.
  if (tray->bus_) {
    tray->watch_ = g_bus_watch_name_on_connection(tray->bus_, SniTray::kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &TrayFollower::on_watcher_appeared,
                                                  &TrayFollower::on_watcher_vanished, tray.get(), nullptr);
  }
  return tray;
}

// Unwatching comes first so that no watch callback can reach this object, which it holds only as a
// raw pointer, while it is being torn down.
TrayFollower::~TrayFollower() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  sni_.reset();
  xembed_.reset();
  if (bus_) g_object_unref(bus_);
}

// Three cases: same watcher and item already exported, nothing to do; a new owner, keep the item
// and register again; no item yet, build and export one. In each case except the first, any XEmbed
// icon is dropped.
Result<void> TrayFollower::use_status_notifier(const std::string& owner) {
  if (sni_ && owner == watcher_owner_) return {};
  if (!sni_) {
    auto made = ZELKOR_TRY(SniTray::create(bus_, settings_, on_event_, on_menu_item_));
    sni_ = std::move(made);
  }
  xembed_.reset();
  watcher_owner_ = owner;
  test_trace("tray " + id() + " status notifier path=" + sni_->object_path() + " menu=" + sni_->menu_path());
  // A restarted watcher knows nothing of the item: it is registered with
  // every new owner of the name.
  sni_->register_with_watcher([id = id()](const std::string& failure) {
    if (failure.empty()) test_trace("tray " + id + " registered");
    else std::fprintf(stderr, "zelkor platform: tray icon %s: the tray refused it: %s\n", id.c_str(), failure.c_str());
  });
  return {};
}

// Dropping sni_ unexports the item and cancels a registration still in flight, so its answer
// callback never runs. Clearing the owner makes the next watcher always count as new.
Result<void> TrayFollower::use_xembed() {
  sni_.reset();
  watcher_owner_.clear();
  // An XEmbed icon that already exists is kept, and off X11 the icon simply stays hidden until a
  // watcher appears.
  if (xembed_ || !x11_display()) return {};
  auto made = ZELKOR_TRY(StatusTray::create(settings_, on_event_, on_menu_item_));
  xembed_ = std::move(made);
  test_trace("tray " + id() + " xembed");
  trace_tray(*xembed_);
  return {};
}

// Errors have no caller to return to from a GLib callback, so they are reported on stderr.
void TrayFollower::on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
  auto* tray = static_cast<TrayFollower*>(self);
  if (auto shown = tray->use_status_notifier(owner); !shown)
    std::fprintf(stderr, "zelkor platform: tray icon %s: %s\n", tray->id().c_str(), shown.error().c_str());
}

// A vanished watcher with an SNI item falls back to XEmbed where possible.
void TrayFollower::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<TrayFollower*>(self);
  // Called once at the start when no watcher runs: then nothing changes.
  if (!tray->sni_) return;
  if (auto shown = tray->use_xembed(); !shown)
    std::fprintf(stderr, "zelkor platform: tray icon %s: %s\n", tray->id().c_str(), shown.error().c_str());
}

}  // namespace platform::gtk
