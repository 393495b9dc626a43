// What the platform's page commands ask of the toolkit about windows and
// their web views: plain facts in the toolkit's logical units, a few
// toggles, and the delivery of an event into a page. The GTK backend
// answers from GTK and WebKit; the testing backend from a script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app.h"

namespace platform::backend {

struct Point {
  int x = 0;
  int y = 0;
};

struct Extent {
  int width = 0;
  int height = 0;
};

// A monitor's geometry in logical pixels and its own scale factor.
struct MonitorFacts {
  std::optional<std::string> name;
  Point position;
  Extent size;
  int scale = 1;
};

// One window as the toolkit sees it, in logical pixels; `scale` turns
// them into physical ones.
struct WindowFacts {
  std::string title;
  int scale = 1;
  Extent inner;
  Extent outer;     // with the frame, when the window manager gives one
  Point position;   // of the window's top-left corner
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool enabled = true;
  bool always_on_top = false;
  std::optional<MonitorFacts> monitor;  // the one holding the window, else the primary one
};

// The web view inside a window, relative to the window, in logical pixels.
struct ViewFacts {
  Point position;
  Extent size;
  int scale = 1;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Labels of the windows that hold a web view, in label order.
  virtual std::vector<std::string> window_labels() = 0;
  virtual WindowPtr find_window(std::string_view label) = 0;
  virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
  virtual std::optional<ViewFacts> view_facts(std::string_view label) = 0;

  virtual std::optional<MonitorFacts> primary_monitor() = 0;
  virtual std::vector<MonitorFacts> monitors() = 0;
  virtual std::optional<MonitorFacts> monitor_at(Point logical) = 0;
  virtual Point cursor_position() = 0;  // logical
  virtual bool prefers_dark_theme() = 0;

  // Maximizes or restores a resizable window; nothing for another.
  virtual void toggle_maximize(std::string_view label) = 0;
  // Opens the web view's inspector, or closes it when open.
  virtual void toggle_devtools(std::string_view label) = 0;

  // Calls handler `handler` of the page now in this web view with the
  // event; dropped when there is no such view or page.
  virtual void deliver_event(std::string_view webview_label, std::uint64_t handler, const std::string& event,
                             const std::string& payload_json) = 0;
};

}  // namespace platform::backend
