// A GtkWindow holding one WebKitWebView under the window's label.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "platform/core/app.h"

namespace platform::gtk {

class WebviewWindow final : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  // Called on the main thread for every event of the window.
  using EventSink = std::function<void(WebviewWindow&, WindowEvent&)>;

  // Main thread only. `context` is the shared web context of the program.
  static Result<std::shared_ptr<WebviewWindow>> create(const WindowConfig& config, WebKitWebContext* context,
                                                       EventSink on_event);
  ~WebviewWindow() override;

  std::string label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<bool> is_visible() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<PhysicalSize> inner_size() override;
  Result<void> set_inner_size(LogicalSize size) override;
  Result<void> center() override;
  Result<void> navigate(const url::Url& address) override;

  WebKitWebView* web_view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

 private:
  WebviewWindow(std::string label, GtkWindow* window, WebKitWebView* view, EventSink on_event);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_map_or_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);
  // The inner size in logical pixels the window has, or is being given by a
  // resize the window manager has not applied yet.
  std::pair<int, int> size_being_given() const;
  // Centres the frame once the window is mapped and a pending resize applied.
  void place_if_ready();

  std::string label_;
  GtkWindow* window_;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_;
  EventSink on_event_;
  bool destroyed_ = false;
  bool centre_pending_ = false;
  bool awaiting_frame_ = false;  // centred before the window manager told its frame
  std::optional<std::pair<int, int>> resize_to_;  // logical pixels
};

// The address a configured window starts at: an external address as it is,
// or the local content's page.
std::string start_address(const WindowUrl& url);

}  // namespace platform::gtk
