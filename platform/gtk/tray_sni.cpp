/*
 * Exports one tray icon as a StatusNotifierItem object on a shared session-bus connection, at a
 * path unique within the process. A dbusmenu server serves its menu. create converts the picture,
 * builds the menu and exports the object. The owner then calls register_with_watcher for each
 * watcher. Property reads are answered from fields fixed at creation. Method calls become click
 * events, and chosen menu entries go through deliver_menu_item.
 */
#include "platform/gtk/tray_sni.h"

#include "platform/gtk/test_trace.h"
#include "platform/gtk/tray_menu_item.h"
#include "platform/gtk/tray_picture.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <utility>

namespace platform::gtk {

namespace {

// The interface that the exported object implements.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The watcher's object path; its bus name and interface name are both kWatcherName.
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// https://www.freedesktop.org/wiki/Specifications/StatusNotifierItem/StatusNotifierItem/
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The XML is parsed once per process and kept. The node holds exactly one interface, so index 0 is
// the item interface.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// A new, empty a(iiay) array, for pixmap properties that carry no picture.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Object paths unique within the process: several icons share one connection.
std::string next_item_path() {
  // With pid 1234, the third icon gets "/org/zelkor/StatusNotifierItem/1234_3". The atomic counter
  // never repeats a number within the process.
  static std::atomic<unsigned> counter{0};
  return "/org/zelkor/StatusNotifierItem/" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

// Reorders each RGBA pixel into ARGB bytes, which is ARGB32 in network byte order. For example,
// R=10, G=20, B=30, A=255 becomes 255, 10, 20, 30. The picture is checked first, so the size is
// always a multiple of 4.
Result<std::vector<std::uint8_t>> argb32_network_order(const Image& image) {
  ZELKOR_TRY(check_tray_picture(image));
  const std::size_t size = image.rgba.size();
  std::vector<std::uint8_t> argb(size);
  for (std::size_t at = 0; at < size; at += 4) {
    argb[at] = image.rgba[at + 3];
    argb[at + 1] = image.rgba[at];
    argb[at + 2] = image.rgba[at + 1];
    argb[at + 3] = image.rgba[at + 2];
  }
  return argb;
}

// Takes its own reference on the bus, released in the destructor. The cancellable lets the
// destructor abort a registration that is still pending.
SniTray::SniTray(GDBusConnection* bus, std::string id, std::string path, EventHandler on_event,
                 MenuItemHandler on_menu_item)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      id_(std::move(id)),
      path_(std::move(path)),
      on_event_(std::move(on_event)),
      on_menu_item_(std::move(on_menu_item)),
      cancellable_(g_cancellable_new()) {}

// Nothing is exported if any step before registration fails, and the unique_ptr frees the partly
// built tray.
Result<std::unique_ptr<SniTray>> SniTray::create(GDBusConnection* bus, const TrayIconSettings& settings,
                                                 EventHandler on_event, MenuItemHandler on_menu_item) {
  if (bus == nullptr) return error("tray icon: no session bus");
  auto pixmap = ZELKOR_TRY(argb32_network_order(settings.icon));
  std::unique_ptr<SniTray> tray(
      new SniTray(bus, settings.id, next_item_path(), std::move(on_event), std::move(on_menu_item)));
  tray->pixmap_ = std::move(pixmap);
  tray->pixmap_width_ = settings.icon.width;
  tray->pixmap_height_ = settings.icon.height;
  // `icon_as_template` has no counterpart here either: the picture is shown as it is.
  tray->title_ = settings.title.value_or(settings.id);
  tray->tooltip_ = settings.tooltip.value_or("");
  if (settings.menu) {
    // Checked before build_menu, which dereferences every item.
    for (std::size_t index = 0; index < settings.menu->items.size(); ++index)
      if (!settings.menu->items[index]) return error("tray menu: item " + std::to_string(index) + " is missing");
    // With ItemIsMenu true, the host opens the menu on a primary click instead of calling
    // Activate.
    tray->item_is_menu_ = settings.menu_on_left_click;
    tray->build_menu(*settings.menu);
  }

  // No set-property handler: every property is read-only.
  static const GDBusInterfaceVTable vtable = {&SniTray::on_method_call, &SniTray::on_get_property, nullptr, {}};
  GError* failure = nullptr;
  tray->registration_ = g_dbus_connection_register_object(bus, tray->path_.c_str(), item_interface(), &vtable,
                                                          tray.get(), nullptr, &failure);
  // On failure GDBus returns 0 and fills in the error, which is copied before it is freed.
  if (tray->registration_ == 0) {
    std::string text = failure->message;
    g_error_free(failure);
    return error("tray icon: cannot export the StatusNotifierItem: " + text);
  }
  return tray;
}

SniTray::~SniTray() {
  // Cancelled first, so a pending RegisterStatusNotifierItem completes as cancelled and its answer
  // callback is skipped.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  // Unregistering stops method calls and property reads that would reach this object.
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  if (menu_root_) {
    // Handlers on the root and its direct children carry this as user data, and they are
    // disconnected in case the entries outlive the tray.
    g_signal_handlers_disconnect_by_data(menu_root_, this);
    GList* children = dbusmenu_menuitem_get_children(menu_root_);
    for (GList* child = children; child; child = child->next) g_signal_handlers_disconnect_by_data(child->data, this);
    g_object_unref(menu_root_);
  }
  if (menu_server_) g_object_unref(menu_server_);
  g_object_unref(bus_);
}

void SniTray::build_menu(const Menu& menu) {
  // For example, ".../1234_3/Menu". It stays empty for an item without a menu, which the Menu
  // property turns into "/".
  menu_path_ = path_ + "/Menu";
  menu_root_ = dbusmenu_menuitem_new();
  for (const MenuItemPtr& item : menu.items) {
    // One separator may stand twice: every appearance is an entry of its own.
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    // Separators get no id and no handler, so they can never be delivered as a choice.
    if (item->separator) {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      // Accelerators are not shown: a tray menu has no keyboard focus to act on them.
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item->label.c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item->enabled);
      g_object_set_data_full(G_OBJECT(entry), kMenuItemIdKey, g_strdup(item->id.c_str()), g_free);
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&SniTray::on_item_activated),
                       this);
    }
    dbusmenu_menuitem_child_append(menu_root_, entry);
    g_object_unref(entry);  // the root holds it
  }
#ifdef ZELKOR_TEST_BUILD
  // The host tells the menu when it shows it.
  g_signal_connect(menu_root_, "about-to-show", G_CALLBACK(+[](DbusmenuMenuitem*, gpointer self) -> gboolean {
                     test_trace("tray " + static_cast<SniTray*>(self)->id_ + " status notifier menu shown");
                     return FALSE;
                   }),
                   this);
#endif
  // Serves the root under menu_path_, the path the Menu property names.
  menu_server_ = dbusmenu_server_new(menu_path_.c_str());
  dbusmenu_server_set_root(menu_server_, menu_root_);
}

// Registers the item's path with the watcher, asynchronously. The answer arrives on the main loop:
// empty on success, or the error message. No answer is delivered if the call is cancelled.
void SniTray::register_with_watcher(std::function<void(const std::string& error)> on_answer) {
  struct Call {
    std::function<void(const std::string&)> on_answer;
  };
  // The path stands for the service: the watcher takes the caller's bus name
  // with it, so several items can share one connection.
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the heap Call passed as user data, so it is freed on every path
        // through the callback.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        if (reply) g_variant_unref(reply);
        // A cancelled call means the tray is gone, so no answer is delivered.
        const bool cancelled = failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::string text = failure ? failure->message : "";
        if (failure) g_error_free(failure);
        if (!cancelled && call->on_answer) call->on_answer(text);
      },
      new Call{std::move(on_answer)});
}

// Builds a new floating value on every read, so a host always sees the current fields. Any name
// not matched falls through to an empty string.
GVariant* SniTray::property(const char* name) const {
  const std::string_view which(name);
  if (which == "Category") return g_variant_new_string("ApplicationStatus");
  if (which == "Id") return g_variant_new_string(id_.c_str());
  if (which == "Title") return g_variant_new_string(title_.c_str());
  if (which == "Status") return g_variant_new_string("Active");
  if (which == "WindowId") return g_variant_new_int32(0);
  if (which == "IconPixmap") {
    // The pixmap is sent as a single a(iiay) entry at its own size; the host scales it.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap_.data(), pixmap_.size(), 1);
    GVariant* one = g_variant_new("(ii@ay)", static_cast<gint32>(pixmap_width_),
                                  static_cast<gint32>(pixmap_height_), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
  }
  if (which == "OverlayIconPixmap" || which == "AttentionIconPixmap") return empty_pixmaps();
  // The fields are: icon name (empty), icon pixmaps (none), title, and description.
  if (which == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), title_.c_str(), tooltip_.c_str());
  if (which == "ItemIsMenu") return g_variant_new_boolean(item_is_menu_);
  // An item without a menu names the root path, which the D-Bus spec keeps for "none".
  if (which == "Menu") return g_variant_new_object_path(menu_path_.empty() ? "/" : menu_path_.c_str());
  return g_variant_new_string("");  // the icon names and the theme path: unused
}

// One host call becomes two events, Down then Up. If the handler throws on Down, Up is not
// delivered.
void SniTray::deliver_click(TrayIconEvent::Button button) {
  if (!on_event_) return;
  TrayIconEvent event;
  event.id = id_;
  event.kind = TrayIconEvent::Kind::Click;
  event.button = button;
  try {
    // A host reports whole clicks: the press, then the release.
    event.state = TrayIconEvent::ButtonState::Down;
    on_event_(event);
    event.state = TrayIconEvent::ButtonState::Up;
    on_event_(event);
  } catch (const std::exception& e) {
    g_warning("tray icon %s: click handler failed: %s", id_.c_str(), e.what());
  } catch (...) {
    g_warning("tray icon %s: click handler failed", id_.c_str());
  }
}

// Activate maps to the left button, SecondaryActivate to the middle and ContextMenu to the right.
// Each call is answered with an empty reply before anything else.
void SniTray::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  // Answered first: the handler may take a while (it may show a window).
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string_view which(method);
  test_trace("tray " + tray->id_ + " status notifier " + method);
  if (which == "Activate") tray->deliver_click(TrayIconEvent::Button::Left);
  else if (which == "SecondaryActivate") tray->deliver_click(TrayIconEvent::Button::Middle);
  else if (which == "ContextMenu") tray->deliver_click(TrayIconEvent::Button::Right);
  // Scroll has no event kind.
}

// Property reads are answered by property().
GVariant* SniTray::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer self) {
  return static_cast<SniTray*>(self)->property(name);
}

// Recovers the tray from the handler's user data and passes the chosen entry on.
void SniTray::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  deliver_menu_item(tray->id_, tray->on_menu_item_, G_OBJECT(item));
}

}  // namespace platform::gtk
