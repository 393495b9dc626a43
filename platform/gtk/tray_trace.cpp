/*
 * Test builds only: writes trace lines about a StatusTray's icon and its menu. trace_tray hooks
 * the icon's size-changed and notify::embedded signals to trace_if_embedded, which writes one
 * "embedded" line only when the icon is embedded, the tray has an X11 window id and the size is
 * above 1. Either signal can pass these checks, so the line can appear more than once. When the
 * menu maps, it traces "menu shown" and, 150 ms later, the screen position of each item tagged
 * with an id. In other builds the file compiles to nothing and the header supplies an empty
 * trace_tray.
 */
#include "platform/gtk/tray_trace.h"

#ifdef ZELKOR_TEST_BUILD
#include <string>

#include "platform/gtk/test_trace.h"

namespace platform::gtk {

namespace {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// Once the icon is embedded and has its size, whichever comes last.
void trace_if_embedded(GtkStatusIcon* icon, StatusTray* tray) {
  auto xid = tray->x11_window_id();
  // A size of 0 or 1 counts as not yet sized. Whichever of the two signals arrives last is the one
  // that finds all three conditions true.
  if (!gtk_status_icon_is_embedded(icon) || !xid || gtk_status_icon_get_size(icon) <= 1) return;
  // A null tooltip is traced as an empty text; g_autofree frees the copy when the function
  // returns.
  g_autofree gchar* tooltip = gtk_status_icon_get_tooltip_text(icon);
  test_trace("tray " + tray->id() + " embedded xid=" + std::to_string(*xid) + " menu=" + (tray->menu() ? "1" : "0") +
             " tooltip=" + (tooltip ? tooltip : ""));
}

gboolean on_size_changed(GtkStatusIcon* icon, gint, gpointer data) {
  trace_if_embedded(icon, static_cast<StatusTray*>(data));
  // FALSE means the handler did not redraw the icon for the new size, so GTK scales it as usual.
  return FALSE;
}

void on_embedded_changed(GtkStatusIcon* icon, GParamSpec*, gpointer data) {
  trace_if_embedded(icon, static_cast<StatusTray*>(data));
}

G_GNUC_END_IGNORE_DEPRECATIONS

// Once the popped-up menu has its size: "menu item <id> <x> <y> <w> <h>".
gboolean trace_item_places(gpointer data) {
  auto* menu = GTK_MENU(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu));
  // The items are measured from the menu's toplevel, whose origin in screen coordinates is added
  // to each item's offset.
  GdkWindow* window = gtk_widget_get_window(top);
  // The menu may already be closed when the timeout runs; with no window there is nothing to
  // measure.
  if (!window) return G_SOURCE_REMOVE;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child; child = child->next) {
    auto* widget = GTK_WIDGET(child->data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), StatusTray::kItemIdKey));
    // Only items tagged with an id under kItemIdKey are traced; separators and untagged widgets
    // are skipped.
    if (!id) continue;
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    // Each item is traced at its centre. For example, origin x 500, item offset 10 and width 100
    // give 500 + 10 + 50 = 560.
    test_trace(std::string("menu item ") + id + " " + std::to_string(origin_x + x + area.width / 2) + " " +
               std::to_string(origin_y + y + area.height / 2));
  }
  // Only the list is freed; the child widgets stay owned by the menu.
  g_list_free(children);
  return G_SOURCE_REMOVE;
}

void on_menu_map(GtkWidget* menu, gpointer) {
  test_trace("menu shown");
  // The wait gives the popped-up menu time to get its final allocation before its items are
  // measured.
  g_timeout_add(150, trace_item_places, menu);
}

}  // namespace

// The tray's address is stored as signal data, so the tray must outlive its icon and menu signals.
void trace_tray(StatusTray& tray) {
  g_signal_connect(tray.widget(), "size-changed", G_CALLBACK(on_size_changed), &tray);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_signal_connect(tray.widget(), "notify::embedded", G_CALLBACK(on_embedded_changed), &tray);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (GtkMenu* menu = tray.menu()) g_signal_connect(menu, "map", G_CALLBACK(on_menu_map), nullptr);
}

}  // namespace platform::gtk
#endif
