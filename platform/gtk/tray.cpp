#include "platform/gtk/tray.h"

#include "platform/gtk/tray_menu_item.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/tray_picture.h"

namespace platform::gtk {

namespace {

Result<GdkPixbuf*> pixbuf_from(const Image& image) {
  ZELKOR_TRY(check_tray_picture(image));
  const std::size_t size = image.rgba.size();
  // The pixbuf keeps its own copy, so the settings may go away.
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), size);
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                   static_cast<int>(image.width),
                                   static_cast<int>(image.height),
                                   static_cast<int>(image.width * 4));
}

std::optional<TrayIconEvent::Button> button_of(guint button) {
  switch (button) {
    case 1: return TrayIconEvent::Button::Left;
    case 2: return TrayIconEvent::Button::Middle;
    case 3: return TrayIconEvent::Button::Right;
    default: return std::nullopt;  // extra mouse buttons have no event kind
  }
}

// GtkStatusIcon's window is a GtkPlug, which the tray host maps, not GTK.
// GDK answers a toplevel's MapNotify by thawing the updates it froze when
// the window was unmapped or configured; for the plug, mapped by another
// client, some event orders bring a MapNotify with nothing frozen, and the
// thaw fails its assertion (one Gdk-CRITICAL per embed) and does nothing.
// Freezing before that MapNotify, or taking it over, leaves the plug
// unpainted in the other orders, and the count is GDK's private state: so
// exactly this message is dropped and every other one goes on as before.
void drop_plug_map_assertion() {
  static const bool installed = [] {
    g_log_set_handler(
        "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
          const std::string_view text(message ? message : "");
          if (text.find("gdk_window_thaw_toplevel_updates") != std::string_view::npos &&
              text.find("update_and_descendants_freeze_count > 0") != std::string_view::npos)
            return;
          g_log_default_handler(domain, level, message, nullptr);
        },
        nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

bool StatusTray::host_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

StatusTray::StatusTray(std::string id, bool menu_on_left_click, EventHandler on_event,
                       MenuItemHandler on_menu_item)
    : id_(std::move(id)),
      menu_on_left_click_(menu_on_left_click),
      on_event_(std::move(on_event)),
      on_menu_item_(std::move(on_menu_item)) {}

Result<std::unique_ptr<StatusTray>> StatusTray::create(const TrayIconSettings& settings,
                                                       EventHandler on_event,
                                                       MenuItemHandler on_menu_item) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return error("tray icon: no display is open");
  if (!GDK_IS_X11_DISPLAY(display)) {
    return error("tray icon: the system tray needs an X11 display");
  }
  auto pixbuf = ZELKOR_TRY(pixbuf_from(settings.icon));
  g_autoptr(GdkPixbuf) picture = pixbuf;

  std::unique_ptr<StatusTray> tray(new StatusTray(settings.id, settings.menu_on_left_click,
                                                  std::move(on_event),
                                                  std::move(on_menu_item)));
  if (settings.menu) {
    ZELKOR_TRY(tray->build_menu(*settings.menu));
  }

  // `icon_as_template` (a monochrome picture the system recolours) has no
  // counterpart in an XEmbed tray: the picture is shown as it is.
  //
  // GtkStatusIcon is deprecated in GTK 3 but is the tray icon that works
  // without a StatusNotifierItem host.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  drop_plug_map_assertion();
  GtkStatusIcon* icon = gtk_status_icon_new();
  tray->icon_ = GObjectRef<GtkStatusIcon>::adopt(icon);
  gtk_status_icon_set_visible(icon, FALSE);
  // The name must be set before the icon is embedded; trays sort by it.
  if (!settings.id.empty()) gtk_status_icon_set_name(icon, settings.id.c_str());
  // GtkStatusIcon scales the picture to the size the tray asks for.
  gtk_status_icon_set_from_pixbuf(icon, picture);
  if (settings.tooltip) gtk_status_icon_set_tooltip_text(icon, settings.tooltip->c_str());
  if (settings.title) gtk_status_icon_set_title(icon, settings.title->c_str());
  tray->connect_signals();
  gtk_status_icon_set_visible(icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return tray;
}

StatusTray::~StatusTray() {
  if (menu_) gtk_widget_destroy(menu_.get());
  if (icon_) {
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon_.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

Result<void> StatusTray::build_menu(const Menu& menu) {
  if (menu_) gtk_widget_destroy(menu_.get());
  GtkWidget* widget = gtk_menu_new();
  menu_ = GObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(widget)));
  for (std::size_t index = 0; index < menu.items.size(); ++index) {
    const MenuItemPtr& item = menu.items[index];
    if (!item) return error("tray menu: item " + std::to_string(index) + " is missing");
    // A widget has one parent, and one separator may stand in the menu more
    // than once: every appearance gets a widget of its own.
    GtkWidget* entry = nullptr;
    if (item->separator) {
      entry = gtk_separator_menu_item_new();
    } else {
      // Accelerators are not shown: a tray menu has no keyboard focus to
      // act on them.
      entry = gtk_menu_item_new_with_label(item->label.c_str());
      gtk_widget_set_sensitive(entry, item->enabled);
      g_object_set_data_full(G_OBJECT(entry), kItemIdKey, g_strdup(item->id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(&StatusTray::on_item_activate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), entry);
  }
  gtk_widget_show_all(widget);
  return {};
}

void StatusTray::connect_signals() {
  // GtkStatusIcon offers no pointer enter, move or leave signals, so those
  // event kinds never occur on X11.
  GtkStatusIcon* icon = icon_.get();
  g_signal_connect(icon, "button-press-event", G_CALLBACK(&StatusTray::on_button_press), this);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(&StatusTray::on_button_release),
                   this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&StatusTray::on_popup_menu), this);
}

std::optional<unsigned long> StatusTray::x11_window_id() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const guint32 xid = gtk_status_icon_get_x11_window_id(icon_.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (xid == 0) return std::nullopt;
  return xid;
}

void StatusTray::popup_menu(guint button, guint32 activate_time) {
  if (!menu_) return;
  // Placed next to the icon by GtkStatusIcon's own positioning function,
  // which only the deprecated gtk_menu_popup accepts.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu,
                 icon_.get(), button, activate_time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void StatusTray::deliver(const TrayIconEvent& event) {
  if (!on_event_) return;
  try {
    on_event_(event);
  } catch (const std::exception& e) {
    g_warning("tray icon %s: click handler failed: %s", id_.c_str(), e.what());
  } catch (...) {
    g_warning("tray icon %s: click handler failed", id_.c_str());
  }
}

gboolean StatusTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<StatusTray*>(self);
  const auto button = button_of(event->button);
  if (!button) return FALSE;
  TrayIconEvent out;
  out.id = tray->id_;
  out.button = *button;
  out.state = TrayIconEvent::ButtonState::Down;
  if (event->type == GDK_BUTTON_PRESS) {
    out.kind = TrayIconEvent::Kind::Click;
  } else if (event->type == GDK_2BUTTON_PRESS) {
    // X11 reports a double click as press, release, press, double press,
    // release: the double press comes on top of the second click.
    out.kind = TrayIconEvent::Kind::DoubleClick;
  } else {
    return FALSE;
  }
  tray->deliver(out);
  // Not handled: GtkStatusIcon goes on to emit "popup-menu" for a right press.
  return FALSE;
}

gboolean StatusTray::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<StatusTray*>(self);
  const auto button = button_of(event->button);
  if (!button) return FALSE;
  TrayIconEvent out;
  out.id = tray->id_;
  out.kind = TrayIconEvent::Kind::Click;
  out.button = *button;
  out.state = TrayIconEvent::ButtonState::Up;
  tray->deliver(out);
  // The left-click menu opens on the release, so the click is whole (down
  // and up) before the menu takes the pointer. Button 0 tells GTK that no
  // button is held.
  if (event->button == 1 && tray->menu_on_left_click_) tray->popup_menu(0, event->time);
  return FALSE;
}

void StatusTray::on_popup_menu(GtkStatusIcon*, guint button, guint32 time, gpointer self) {
  static_cast<StatusTray*>(self)->popup_menu(button, time);
}

void StatusTray::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<StatusTray*>(self);
  deliver_menu_item(tray->id_, tray->on_menu_item_, G_OBJECT(item));
}

}  // namespace platform::gtk
