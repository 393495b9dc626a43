/*
 * Runs an app window: a GtkWindow holding one WebKitWebView. WebviewWindow::create configures
 * both, connects the window's signals with a raw pointer to the object, and loads the start
 * address. Each public method does its work inside a closure passed to call_on_main and fails once
 * the destroy signal has set destroyed_. Centring is shared state across calls and signals:
 * centre_pending_ asks for it, resize_to_ holds a requested size the window manager has not
 * applied yet, and awaiting_frame_ asks for a second centring. place_if_ready centres only when
 * the window is mapped and has the requested size, or once kResizeWaitMs have passed. It centres
 * again when the frame extents change.
 */
#include "platform/gtk/webview_window.h"

#include <cmath>

#include "platform/gtk/frame_placement.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/test_trace.h"
#include "platform/gtk/view_behaviour.h"

namespace platform::gtk {

namespace {

Result<void> gone() { return error("the window has been destroyed"); }

void apply_background(GtkWindow* window, WebKitWebView* view, const Rgba& color) {
  // Each 0–255 channel becomes a fraction; for example, alpha 128 gives about 0.502.
  GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
  char css[96];
  // The CSS gives the GTK window the same colour, so areas outside the view match the page
  // background. Alpha is printed with three decimals, such as 0.502.
  g_snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", color.red, color.green,
             color.blue, color.alpha / 255.0);
  auto provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  // Parse errors are not collected, because the CSS is built from fixed text and four numbers.
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Rounds half away from zero and never goes below 1. For example, 799.5 gives 800, and 0.2 or a
// negative value gives 1.
int whole_pixels(double logical) { return std::max(1, static_cast<int>(std::lround(logical))); }

// How long a centring waits for the window manager to apply a resize before
// it centres on the size the window has.
constexpr guint kResizeWaitMs = 500;

}  // namespace

std::string start_address(const WindowUrl& url) {
  // An external address is loaded as written; any other is turned into the local scheme's address
  // by local_page_address.
  if (url.external) return url.href;
  return local_page_address(url.href);
}

Result<std::shared_ptr<WebviewWindow>> WebviewWindow::create(const WindowConfig& config, WebKitWebContext* context,
                                                             EventSink on_event) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return error("GTK could not create a window");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, whole_pixels(config.inner_size.width), whole_pixels(config.inner_size.height));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_accept_focus(window, config.focus);
  if (config.min_inner_size || config.max_inner_size) {
    GdkGeometry hints{};
    // The mask names the fields GTK reads. With only a minimum set, GDK_HINT_MIN_SIZE is the mask
    // and the zeroed max fields are ignored.
    int mask = 0;
    if (config.min_inner_size) {
      hints.min_width = whole_pixels(config.min_inner_size->width);
      hints.min_height = whole_pixels(config.min_inner_size->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_inner_size) {
      hints.max_width = whole_pixels(config.max_inner_size->width);
      hints.max_height = whole_pixels(config.max_inner_size->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    // A null geometry widget makes the hints apply to the window itself.
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  // GTK's own centring places the window near the middle before it is
  // mapped; centre() then puts its frame exactly there once it is framed.
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.theme == Theme::Dark)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  auto content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(), nullptr));
  if (config.user_agent) webkit_settings_set_user_agent(webkit_web_view_get_settings(view), config.user_agent->c_str());
  if (config.background_color) apply_background(window, view, *config.background_color);
  // Called whether or not a background is set; the failure page falls back to white.
  apply_view_behaviour(view, config.background_color);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  // The constructor is private, so the shared_ptr is built from new. Each signal receives
  // self.get(), a raw pointer, which the destructor disconnects while the window still exists.
  std::shared_ptr<WebviewWindow> self(new WebviewWindow(config.label, window, view, std::move(on_event)));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_or_configure), self.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_map_or_configure), self.get());
  // Property-change events are not delivered by default. on_property needs them to see the frame
  // extents arrive.
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(on_property), self.get());
  // With centre_pending_ set, the first map runs place_if_ready and centres the frame exactly.
  if (config.center) self->centre_pending_ = true;
  webkit_web_view_load_uri(view, start_address(config.url).c_str());
  if (config.visible) gtk_widget_show(widget);
  test_trace("window " + config.label + " created visible=" + (config.visible ? "1" : "0") + " url=" +
             start_address(config.url));
  return self;
}

WebviewWindow::WebviewWindow(std::string label, GtkWindow* window, WebKitWebView* view, EventSink on_event)
    : label_(std::move(label)), window_(window), view_(view), on_event_(std::move(on_event)) {}

WebviewWindow::~WebviewWindow() {
  // After destroy the window and its handlers are gone with the widget, so handlers are
  // disconnected only while it still exists.
  if (!destroyed_ && window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
  }
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  WindowEvent event{.kind = WindowEvent::Kind::CloseRequested};
  if (self->on_event_) self->on_event_(*self, event);
  // The event handler may set close_prevented; returning TRUE then keeps GTK from destroying the
  // window.
  return event.close_prevented ? TRUE : FALSE;
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  // destroyed_ is set before the event is delivered, so calls made from the handler already fail
  // with gone().
  self->destroyed_ = true;
  WindowEvent event{.kind = WindowEvent::Kind::Destroyed};
  if (self->on_event_) self->on_event_(*self, event);
}

Result<void> WebviewWindow::show() {
  return call_on_main([this]() -> Result<void> {
    // destroyed_ is checked inside the closure, so the check and the GTK call run together in one
    // step.
    if (destroyed_) return gone();
    gtk_widget_show(GTK_WIDGET(window_));
    test_trace("window " + label_ + " show");
    return {};
  });
}

Result<void> WebviewWindow::hide() {
  return call_on_main([this]() -> Result<void> {
    if (destroyed_) return gone();
    gtk_widget_hide(GTK_WIDGET(window_));
    test_trace("window " + label_ + " hide");
    return {};
  });
}

Result<void> WebviewWindow::unminimize() {
  return call_on_main([this]() -> Result<void> {
    if (destroyed_) return gone();
    gtk_window_deiconify(window_);
    return {};
  });
}

Result<void> WebviewWindow::set_focus() {
  return call_on_main([this]() -> Result<void> {
    if (destroyed_) return gone();
    gtk_window_present(window_);
    return {};
  });
}

Result<bool> WebviewWindow::is_visible() {
  return call_on_main([this]() -> Result<bool> {
    if (destroyed_) return error("the window has been destroyed");
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // Iconified windows still count as visible to GTK.
    if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED)) return false;
    return true;
  });
}

Result<std::optional<Monitor>> WebviewWindow::current_monitor() {
  return call_on_main([this]() -> Result<std::optional<Monitor>> {
    if (destroyed_) return error("the window has been destroyed");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // The window's own monitor is used once it has a GdkWindow; before that, the primary one;
    // failing both, the first one. With no monitor the result is empty, not an error.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::optional<Monitor>{};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor result;
    // The work area is in logical pixels and is scaled to physical ones. For example, 1920×1050 at
    // scale 2 gives 3840×2100.
    result.work_area = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)};
    result.scale_factor = scale;
    return std::optional<Monitor>(result);
  });
}

Result<PhysicalSize> WebviewWindow::inner_size() {
  return call_on_main([this]() -> Result<PhysicalSize> {
    if (destroyed_) return error("the window has been destroyed");
    // A size requested but not yet applied is reported as if it were in effect, so a read just
    // after set_inner_size returns what was asked for.
    auto [width, height] = size_being_given();
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  });
}

Result<void> WebviewWindow::set_inner_size(LogicalSize size) {
  return call_on_main([this, size]() -> Result<void> {
    if (destroyed_) return gone();
    // NaN or infinity is rejected before whole_pixels, since lround would give no meaningful size
    // for them.
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return error("the size is not a number");
    // resize_to_ stays set until a configure event shows the new size has been applied, or a
    // centring's timeout clears it.
    resize_to_ = {whole_pixels(size.width), whole_pixels(size.height)};
    gtk_window_resize(window_, resize_to_->first, resize_to_->second);
    return {};
  });
}

Result<void> WebviewWindow::center() {
  return call_on_main([this]() -> Result<void> {
    if (destroyed_) return gone();
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    // Without a monitor the centring is not even marked pending.
    if (!monitor) return error("the window has no monitor");
    centre_pending_ = true;
    if (resize_to_) {
      // Should the window manager never apply the size, centre on the one
      // the window has after a while.
      std::weak_ptr<WebviewWindow> weak = weak_from_this();
      // The timeout holds a weak reference, so it does nothing if the window object has been
      // released. The destroy notify frees the holder either way.
      auto* holder = new std::weak_ptr<WebviewWindow>(std::move(weak));
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, kResizeWaitMs,
          [](gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<WebviewWindow>*>(data)->lock()) {
              // Gives up waiting on the requested size, so place_if_ready centres on the size the
              // window has now.
              self->resize_to_.reset();
              self->place_if_ready();
            }
            return G_SOURCE_REMOVE;
          },
          holder, [](gpointer data) { delete static_cast<std::weak_ptr<WebviewWindow>*>(data); });
    }
    // Centres at once when the window is mapped and any requested size is in place; otherwise a
    // map, a configure event or the timeout tries again.
    place_if_ready();
    return {};
  });
}

std::pair<int, int> WebviewWindow::size_being_given() const {
  if (resize_to_) return *resize_to_;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return {width, height};
}

void WebviewWindow::place_if_ready() {
  // Nothing happens unless a centring is pending, the window lives and it is mapped.
  if (!centre_pending_ || destroyed_ || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);  // what the window has now
  // For example, with 1024×768 requested while the window is still 800×600, it returns and leaves
  // both flags set for the next configure event.
  if (resize_to_ && std::make_pair(width, height) != *resize_to_) return;  // not applied yet
  resize_to_.reset();
  centre_pending_ = false;
  // centre_frame gives three outcomes: empty (no centring and no trace), false (centred without a
  // frame yet) or true (centred in its frame).
  auto placed = centre_frame(window_, width, height);
  // A window manager may frame the window only after it is mapped; centre
  // again once it tells the frame's size.
  awaiting_frame_ = placed && !*placed;
  if (placed)
    test_trace("window " + label_ + " centred " + std::to_string(width) + "x" + std::to_string(height) +
               (*placed ? "" : " without a frame yet"));
}

gboolean WebviewWindow::on_property(GtkWidget*, GdkEventProperty* event, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  // Only the first frame-extents change after an unframed centring counts. The flag is cleared
  // before centring, so later changes never move the window again.
  if (self->awaiting_frame_ && is_frame_extents_change(*event)) {
    self->awaiting_frame_ = false;
    int width = 0, height = 0;
    gtk_window_get_size(self->window_, &width, &height);
    if (centre_frame(self->window_, width, height))
      test_trace("window " + self->label_ + " centred in its frame " + std::to_string(width) + "x" +
                 std::to_string(height));
  }
  return FALSE;
}

gboolean WebviewWindow::on_map_or_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  // Map and configure events both retry a pending centring, since either may be the moment the
  // window is mapped or the requested size is applied.
  self->place_if_ready();
  // A resize the window manager applied without a centring to wait for.
  if (self->resize_to_ && !self->centre_pending_) {
    int width = 0, height = 0;
    gtk_window_get_size(self->window_, &width, &height);
    if (std::make_pair(width, height) == *self->resize_to_) self->resize_to_.reset();
  }
  // FALSE lets GTK's own handling of map and configure events go on.
  return FALSE;
}

Result<void> WebviewWindow::navigate(const url::Url& address) {
  // The href is built before the closure and captured by value, so the closure does not depend on
  // `address` staying alive.
  std::string href = address.href();
  return call_on_main([this, href]() -> Result<void> {
    if (destroyed_) return gone();
    webkit_web_view_load_uri(view_, href.c_str());
    return {};
  });
}

}  // namespace platform::gtk
