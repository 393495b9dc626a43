// The window and web-view modules: queries about the program's windows
// and their web views, answered in physical pixels from the backend's facts.
#include "platform/ipc/platform_commands.h"

namespace platform::ipc {

namespace {

using backend::WindowFacts;

// Multiplies each dimension by the integer scale. For example, 800x600 at scale 2 answers width
// 1600 and height 1200.
Json size_json(backend::Extent size, int scale) {
  return Json{{"width", size.width * scale}, {"height", size.height * scale}};
}

// Scales a point the same way: (10, 20) at scale 3 answers x 30 and y 60.
Json point_json(backend::Point point, int scale) { return Json{{"x", point.x * scale}, {"y", point.y * scale}}; }

Json monitor_json(const std::optional<backend::MonitorFacts>& monitor) {
  // No monitor answers JSON null. A monitor without a name keeps "name" as null, and its position
  // and size are scaled by the monitor's own scale, not by the window's.
  if (!monitor) return nullptr;
  return Json{{"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
              {"position", point_json(monitor->position, monitor->scale)},
              {"size", size_json(monitor->size, monitor->scale)},
              {"scaleFactor", monitor->scale}};
}

// The window the call names with "label", else the caller's own.
std::string label_for(const Invoke& call) {
  std::string label = string_arg(call, "label");
  // An empty, missing or non-string "label" argument falls back to the label of the window that
  // made the call.
  return label.empty() ? call.caller.window_label : label;
}

using FactQuery = std::function<Result<Json>(const WindowFacts&, const Invoke&)>;

// A query about one existing window.
Router::Query about_window(backend::WindowSystem& windows, FactQuery query) {
  return [&windows, query = std::move(query)](const Invoke& call) -> Result<Json> {
    // Facts are fetched on every call, so a window that closed after registration answers with the
    // error rather than stale facts.
    auto facts = windows.window_facts(label_for(call));
    if (!facts) return error("no window with that label");
    return query(*facts, call);
  };
}

// A query whose answer needs no window facts but, as every window
// command, an existing window.
Router::Query with_window(backend::WindowSystem& windows, std::function<Json(const WindowFacts&)> answer) {
  // Adapts an answer that uses only facts to about_window's shape, so it still refuses when no
  // window has that label.
  return about_window(windows, [answer = std::move(answer)](const WindowFacts& facts, const Invoke&) -> Result<Json> {
    return answer(facts);
  });
}

}  // namespace

Result<void> add_window_commands(Router& router, backend::WindowSystem& windows) {
  auto& w = windows;
  // fact wraps a reader that returns a plain value into a JSON answer behind the same window
  // check. Each query keeps its own copy of the reader.
  auto fact = [&w](auto read) { return with_window(w, [read](const WindowFacts& f) { return Json(read(f)); }); };
  return add_queries(
      router, "base:window",
      {
          {"get_all_windows",
           [&w](const Invoke&) -> Result<Json> {
             // Answers the labels in the order window_labels gives them, and needs no existing
             // window.
             Json labels = Json::array();
             for (const auto& label : w.window_labels()) labels.push_back(label);
             return labels;
           }},
          {"is_visible",
           about_window(w,
                        [&w](const WindowFacts&, const Invoke& call) -> Result<Json> {
                          // Visibility comes from the window object, not from the facts. The
                          // window is therefore looked up a second time after about_window's
                          // check, and either lookup can refuse.
                          auto window = w.find_window(label_for(call));
                          if (!window) return error("no window with that label");
                          // Only the window's answer is used. Calling is_visible does not change
                          // it.
                          auto visible = ZELKOR_TRY(window->is_visible());
                          return Json(visible);
                        })},
          {"inner_size", with_window(w, [](const WindowFacts& f) { return size_json(f.inner, f.scale); })},
          {"outer_size", with_window(w, [](const WindowFacts& f) { return size_json(f.outer, f.scale); })},
          {"inner_position", with_window(w, [](const WindowFacts& f) { return point_json(f.position, f.scale); })},
          {"outer_position", with_window(w, [](const WindowFacts& f) { return point_json(f.position, f.scale); })},
          {"scale_factor", fact([](const WindowFacts& f) { return f.scale; })},
          {"title", fact([](const WindowFacts& f) { return f.title; })},
          {"is_focused", fact([](const WindowFacts& f) { return f.focused; })},
          {"is_minimized", fact([](const WindowFacts& f) { return f.minimized; })},
          {"is_maximized", fact([](const WindowFacts& f) { return f.maximized; })},
          {"is_fullscreen", fact([](const WindowFacts& f) { return f.fullscreen; })},
          {"is_decorated", fact([](const WindowFacts& f) { return f.decorated; })},
          {"is_resizable", fact([](const WindowFacts& f) { return f.resizable; })},
          {"is_maximizable", fact([](const WindowFacts& f) { return f.resizable; })},
          {"is_minimizable", fact([](const WindowFacts&) { return true; })},
          {"is_closable", fact([](const WindowFacts&) { return true; })},
          {"is_enabled", fact([](const WindowFacts& f) { return f.enabled; })},
          {"is_always_on_top", fact([](const WindowFacts& f) { return f.always_on_top; })},
          {"theme", with_window(w, [&w](const WindowFacts&) { return Json(w.prefers_dark_theme() ? "dark" : "light"); })},
          {"current_monitor", with_window(w, [](const WindowFacts& f) { return monitor_json(f.monitor); })},
          {"primary_monitor", with_window(w, [&w](const WindowFacts&) { return monitor_json(w.primary_monitor()); })},
          {"available_monitors",
           with_window(w,
                       [&w](const WindowFacts&) {
                         // Each monitor is scaled by its own scale factor, whichever window asked.
                         Json monitors = Json::array();
                         for (const auto& monitor : w.monitors()) monitors.push_back(monitor_json(monitor));
                         return monitors;
                       })},
          {"monitor_from_point",
           about_window(w,
                        [&w](const WindowFacts& f, const Invoke& call) -> Result<Json> {
                          const Json& args = call.args.json();
                          // A missing x or y counts as 0. The coordinates are divided by the
                          // asking window's scale and truncated toward zero before the lookup. For
                          // example, x 1919.5 at scale 2 gives 959.
                          double x = args.value("x", 0.0), y = args.value("y", 0.0);
                          return monitor_json(w.monitor_at({static_cast<int>(x / f.scale), static_cast<int>(y / f.scale)}));
                        })},
          {"cursor_position", with_window(w, [&w](const WindowFacts& f) { return point_json(w.cursor_position(), f.scale); })},
          {"activity_name", with_window(w, [](const WindowFacts&) { return Json(nullptr); })},
          {"scene_identifier", with_window(w, [](const WindowFacts&) { return Json(nullptr); })},
          {"internal_toggle_maximize",
           about_window(w,
                        [&w](const WindowFacts&, const Invoke& call) -> Result<Json> {
                          // The toggle is asked for by label and the query answers null at once.
                          w.toggle_maximize(label_for(call));
                          return Json(nullptr);
                        })},
      });
}

Result<void> add_webview_commands(Router& router, backend::WindowSystem& windows) {
  auto& w = windows;
  // Looks up a web view by the same label as a window, with the same fallback to the caller's
  // window. The resolved label is passed on, so the devtools toggle acts on the view that was
  // found.
  auto about_view = [&w](std::function<Json(const backend::ViewFacts&, const std::string&)> answer) -> Router::Query {
    return [&w, answer = std::move(answer)](const Invoke& call) -> Result<Json> {
      std::string label = label_for(call);
      auto facts = w.view_facts(label);
      if (!facts) return error("no web view with that label");
      return answer(*facts, label);
    };
  };
  return add_queries(
      router, "base:webview",
      {
          {"get_all_webviews",
           [&w](const Invoke&) -> Result<Json> {
             Json views = Json::array();
             // Each window label is reported as one web view whose label and window label are both
             // that label.
             for (const auto& label : w.window_labels()) views.push_back({{"label", label}, {"windowLabel", label}});
             return views;
           }},
          {"webview_position",
           about_view([](const backend::ViewFacts& f, const std::string&) { return point_json(f.position, f.scale); })},
          {"webview_size",
           about_view([](const backend::ViewFacts& f, const std::string&) { return size_json(f.size, f.scale); })},
          {"internal_toggle_devtools", about_view([&w](const backend::ViewFacts&, const std::string& label) {
             // The devtools toggle uses the label resolved above and answers null at once.
             w.toggle_devtools(label);
             return Json(nullptr);
           })},
      });
}

}  // namespace platform::ipc
