// The window facts the platform's page commands read, from GTK and WebKit,
// and event delivery into pages through the bridge.
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/test_trace.h"

namespace platform::gtk {

namespace {

// A null monitor gives no facts, and a monitor without a model keeps the default name; position
// and size are the monitor's geometry in GDK's logical coordinates, with its integer scale factor
// alongside.
std::optional<backend::MonitorFacts> monitor_facts(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  backend::MonitorFacts facts;
  if (model) facts.name = model;
  facts.position = {area.x, area.y};
  facts.size = {area.width, area.height};
  facts.scale = gdk_monitor_get_scale_factor(monitor);
  return facts;
}

GdkDisplay* display() { return gdk_display_get_default(); }

}  // namespace

// No window under the label, or one that is not a WebviewWindow, gives null, which every caller
// below treats as nothing to do or no facts.
std::shared_ptr<WebviewWindow> GtkApp::gtk_window(std::string_view label) {
  return std::dynamic_pointer_cast<WebviewWindow>(webview_window(label));
}

// The labels are copied under mutex_ so the list matches one state of windows_ while other threads
// add or remove windows; their order is the map's.
std::vector<std::string> GtkApp::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

std::optional<backend::WindowFacts> GtkApp::window_facts(std::string_view label) {
  auto window = gtk_window(label);
  if (!window) return std::nullopt;
  GtkWindow* gtk = window->gtk_window();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  // A window that is not realized yet has no GdkWindow, so its state counts as no flags and
  // minimized, fullscreen and always_on_top all read false.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  backend::WindowFacts facts;
  facts.title = gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : "";
  facts.scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
  gtk_window_get_size(gtk, &facts.inner.width, &facts.inner.height);
  // The outer size starts as the inner one and is replaced by the frame extents only once
  // realized: an unrealized 800x600 window reports 800x600 for both.
  facts.outer = facts.inner;
  if (gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    facts.outer = {frame.width, frame.height};
  }
  gtk_window_get_position(gtk, &facts.position.x, &facts.position.y);
  facts.focused = gtk_window_is_active(gtk);
  facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  facts.maximized = gtk_window_is_maximized(gtk);
  facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  facts.decorated = gtk_window_get_decorated(gtk);
  facts.resizable = gtk_window_get_resizable(gtk);
  facts.enabled = gtk_widget_get_sensitive(GTK_WIDGET(gtk));
  facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  GdkDisplay* shown_on = gtk_widget_get_display(GTK_WIDGET(gtk));
  // An unrealized window has no monitor of its own yet, so the primary monitor of its display is
  // reported instead.
  facts.monitor = monitor_facts(gdk ? gdk_display_get_monitor_at_window(shown_on, gdk)
                                    : gdk_display_get_primary_monitor(shown_on));
  return facts;
}

std::optional<backend::ViewFacts> GtkApp::view_facts(std::string_view label) {
  auto window = gtk_window(label);
  if (!window) return std::nullopt;
  GtkWidget* view = GTK_WIDGET(window->web_view());
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  // The position is the view's allocation, which GTK measures from its parent widget, not from the
  // screen.
  return backend::ViewFacts{{area.x, area.y}, {area.width, area.height}, gtk_widget_get_scale_factor(view)};
}

std::optional<backend::MonitorFacts> GtkApp::primary_monitor() {
  return monitor_facts(gdk_display_get_primary_monitor(display()));
}

std::vector<backend::MonitorFacts> GtkApp::monitors() {
  std::vector<backend::MonitorFacts> all;
  // Monitors are listed in GDK's index order; monitor_facts skips only a null monitor.
  for (int i = 0; i < gdk_display_get_n_monitors(display()); ++i)
    if (auto facts = monitor_facts(gdk_display_get_monitor(display(), i))) all.push_back(*facts);
  return all;
}

std::optional<backend::MonitorFacts> GtkApp::monitor_at(backend::Point logical) {
  // The point is passed straight to GDK, which takes it in logical coordinates.
  return monitor_facts(gdk_display_get_monitor_at_point(display(), logical.x, logical.y));
}

backend::Point GtkApp::cursor_position() {
  backend::Point point;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display()));
  // The pointer of the display's default seat, in screen coordinates; the screen itself is not
  // asked for.
  gdk_device_get_position(pointer, nullptr, &point.x, &point.y);
  return point;
}

bool GtkApp::prefers_dark_theme() {
  gboolean dark = FALSE;
  // Reads GTK's own preference setting; when it is unset, dark stays FALSE.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

void GtkApp::toggle_maximize(std::string_view label) {
  auto window = gtk_window(label);
  if (!window) return;
  GtkWindow* gtk = window->gtk_window();
  // A window that cannot be resized is left as it is, neither maximized nor restored.
  if (!gtk_window_get_resizable(gtk)) return;
  if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk);
  else gtk_window_maximize(gtk);
}

void GtkApp::toggle_devtools(std::string_view label) {
  auto window = gtk_window(label);
  if (!window) return;
  WebKitSettings* settings = webkit_web_view_get_settings(window->web_view());
  // The inspector works only with developer extras on, so they are switched on before each toggle.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->web_view());
  // An inspector counts as open when it is docked or has a web view of its own in a separate
  // window; either way it is closed, and otherwise shown.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

void GtkApp::deliver_event(std::string_view webview_label, std::uint64_t handler, const std::string& event,
                           const std::string& payload_json) {
  auto window = gtk_window(webview_label);
  // Events for an unknown label, or sent before the bridge exists, are dropped without error.
  if (window && bridge_) bridge_->deliver_event(window->web_view(), handler, event, payload_json);
}

// Dropped when a load starts, not when it commits: the new document's
// first calls may reach us before the commit is reported, and a listener
// it registered must not be dropped with the old ones.
void GtkApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* app = static_cast<GtkApp*>(self);
  std::string label;
  {
    std::lock_guard lock(app->mutex_);
    // The scan holds mutex_ only to find the label; the lock is released before the event bus is
    // touched. If two labels shared a view, the last in map order would win.
    for (const auto& [name, window] : app->windows_)
      if (window->web_view() == view) label = name;
  }
  // A view under no label, or an app with no commands yet, drops nothing.
  if (label.empty() || !app->commands_) return;
  std::size_t dropped = app->commands_->events().drop_document(label);
  test_trace("document of " + label + " committed: " + std::to_string(dropped) + " event listeners dropped");
}

}  // namespace platform::gtk
