// The page calls that reach the platform itself: the access check for every
// call, and the platform's own modules behind it.
#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/acl/acl.h"
#include "platform/acl/catalogue.h"
#include "platform/gtk/gtk_app.h"
#include "platform/core/task_runner.h"
#include "platform/updater/updater.h"

namespace platform::gtk {

namespace {

using ipc::Json;

// The event a page emits to deliver links as if the system had opened them.
constexpr std::string_view kNewLinkEvent = "deep-link://new-url";

// Used for the image, menu and tray modules, so the page gets a specific refusal instead of the
// generic unknown-command text.
Result<Json> not_supported(std::string_view module) {
  return error("the " + std::string(module) + " commands are not supported on this platform");
}

// Returns an empty string when the arguments are not an object, lack the key or hold a non-string
// there. Callers treat empty as absent: an empty label, for example, falls back to the caller's
// window.
std::string string_arg(const ipc::Invoke& call, const char* key) {
  const Json& args = call.args.json();
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

// A list whose every element is the text of a valid URL; anything else is
// dropped before the link listener sees it.
std::optional<OpenUrlEvent> links_from(const Json& payload) {
  // One bad element rejects the whole list. An empty array yields an event with no URLs, which
  // emit_event then ignores.
  if (!payload.is_array()) return std::nullopt;
  OpenUrlEvent event;
  for (const Json& item : payload) {
    if (!item.is_string()) return std::nullopt;
    auto parsed = url::parse(item.get<std::string>());
    if (!parsed) return std::nullopt;
    event.urls.push_back(std::move(*parsed));
  }
  return event;
}

// A null monitor becomes JSON null, and a missing model gives a null name. Geometry is multiplied
// by the monitor's scale, so a 1280×720 area at scale 2 reports 2560×1440.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"scaleFactor", scale}};
}

Result<Json> path_command(std::string_view name, const ipc::Invoke& call, const Paths& paths) {
  namespace fs = std::filesystem;
  const Json& args = call.args.json();
  // Both helpers tolerate bad input: a missing path is an empty path, and non-string list items
  // are skipped.
  auto text = [&](const char* key) { return fs::path(string_arg(call, key)); };
  auto list = [&](const char* key) {
    std::vector<fs::path> parts;
    if (args.is_object() && args.contains(key) && args[key].is_array())
      for (const Json& part : args[key])
        if (part.is_string()) parts.emplace_back(part.get<std::string>());
    return parts;
  };
  if (name == "basename") return Json(text("path").filename().string());
  if (name == "dirname") return Json(text("path").parent_path().string());
  if (name == "extname") {
    std::string extension = text("path").extension().string();
    // The leading dot is dropped, so "a.tar.gz" gives "gz". "README" and ".bashrc" have no
    // extension and give "".
    return Json(extension.empty() ? "" : extension.substr(1));
  }
  if (name == "is_absolute") return Json(text("path").is_absolute());
  if (name == "normalize") return Json(text("path").lexically_normal().string());
  if (name == "join") {
    fs::path joined;
    // An absolute part replaces everything before it, so ["a", "/b", "c"] gives "/b/c"; an empty
    // list gives "".
    for (auto& part : list("paths")) joined /= part;
    return Json(joined.lexically_normal().string());
  }
  if (name == "resolve") {
    // Works like join but starts from the process's working directory: from /home/u, ["docs",
    // "../x"] gives /home/u/x.
    fs::path resolved = fs::current_path();
    for (auto& part : list("paths")) resolved /= part;
    return Json(resolved.lexically_normal().string());
  }
  if (name == "resolve_directory") {
    std::string which = string_arg(call, "directory");
    // The base is fetched before the name is checked, so an unknown name is reported even when the
    // home folder lookup also failed. Only Document and Home are accepted.
    auto base = which == "Document" ? paths.document_dir() : paths.home_dir();
    if (which != "Document" && which != "Home") return error("unknown base folder: " + which);
    if (!base) return error(base.error());
    return Json((*base / text("path")).lexically_normal().string());
  }
  return error("unknown path command " + std::string(name));
}

}  // namespace

// Every page call passes through here. With no access list every call is refused, a failed check
// is refused with its reason, and only admitted calls reach the platform modules or the embedding
// program's handler.
void GtkApp::route(ipc::Invoke call) {
  call.app = this;
  if (!context_.acl) {
    call.reply.reject(acl::refusal_message(call.command));
    return;
  }
  if (auto admitted = acl::check(*context_.acl, call.command, call.caller); !admitted) {
    call.reply.reject(admitted.error());
    return;
  }
  // After the prefix, a platform key splits at the first separator into module and command.
  // Without a separator the command name is empty.
  std::string_view key = call.command;
  if (key.starts_with(acl::kPlatformKeyPrefix)) {
    std::string_view rest = key.substr(acl::kPlatformKeyPrefix.size());
    auto bar = rest.find(acl::kPlatformKeySeparator);
    platform_command(call, rest.substr(0, bar), bar == std::string_view::npos ? "" : rest.substr(bar + 1));
    return;
  }
  // A missing handler, or one that returns false, means nothing took the call, so it is rejected
  // as unknown.
  const auto& handler = builder_.command_handler();
  if (!handler || !handler(call)) call.reply.reject(ipc::unknown_command_message(call.command));
}

void GtkApp::platform_command(ipc::Invoke& call, std::string_view module, std::string_view name) {
  // Starts as the unknown-command error, which is the answer for any module not listed below.
  Result<Json> answer = error(ipc::unknown_command_message(call.command));
  if (module == "application") answer = application_command(name);
  else if (module == "event") answer = event_command(name, call);
  else if (module == "window") answer = window_command(name, call);
  else if (module == "webview") answer = webview_command(name, call);
  else if (module == "path") answer = path_command(name, call, paths_);
  else if (module == "resources") answer = Json(nullptr);
  else if (module == "deep-link" && name == "get_current") {
    // emit_event writes current_link_ under this same mutex.
    std::lock_guard lock(mutex_);
    answer = current_link_ ? Json::array({*current_link_}) : Json(nullptr);
  } else if (module == "updater") {
    // The updater answers the call itself from a task, so this returns before the common reply
    // below.
    updater_command(call, name);
    return;
  } else if (module == "image" || module == "menu" || module == "tray") {
    answer = not_supported(module);
  }
  if (answer) call.reply.resolve(*answer);
  else call.reply.reject(answer.error());
}

Result<Json> GtkApp::application_command(std::string_view name) {
  if (name == "version") return Json(context_.package.version.text());
  if (name == "name") return Json(context_.package.name);
  if (name == "identifier") return Json(context_.config.identifier);
  if (name == "toolkit_version")
    return Json("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()));
  // These answers are fixed: the bundle type is always "deb", and listener registration is
  // accepted as a no-op that returns null.
  if (name == "bundle_type") return Json("deb");
  if (name == "supports_multiple_windows") return Json(true);
  if (name == "register_listener" || name == "remove_listener") return Json(nullptr);
  return error("unknown application command " + std::string(name));
}

Result<Json> GtkApp::event_command(std::string_view name, const ipc::Invoke& call) {
  const Json& args = call.args.json();
  std::string event = string_arg(call, "event");
  if (name == "listen") {
    // The handler id must be a non-negative integer. The listener is tied to the caller's web
    // view, and the answer is whatever events_.listen returns.
    if (event.empty() || !args.contains("handler") || !args["handler"].is_number_unsigned())
      return error("listen needs an event name and a handler id");
    return Json(events_.listen(event, call.caller.webview_label, args["handler"].get<std::uint64_t>()));
  }
  if (name == "unlisten") {
    if (!args.contains("id") || !args["id"].is_number_unsigned()) return error("unlisten needs a listener id");
    events_.unlisten(args["id"].get<std::uint64_t>());
    return Json(nullptr);
  }
  if (name == "emit" || name == "emit_to") {
    if (event.empty()) return error("an event needs a name");
    // A missing payload is sent as null.
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    std::optional<std::string> target;
    if (name == "emit_to") {
      // The target may be a bare label string or an object with a string label. Anything else
      // fails before any listener is reached.
      const Json& to = args.contains("target") ? args["target"] : Json(nullptr);
      if (to.is_string()) target = to.get<std::string>();
      else if (to.is_object() && to.contains("label") && to["label"].is_string()) target = to["label"].get<std::string>();
      else return error("emit_to needs a target label");
    }
    emit_event(event, payload, target);
    return Json(nullptr);
  }
  return error("unknown event command " + std::string(name));
}

void GtkApp::emit_event(const std::string& event, const Json& payload, const std::optional<std::string>& target) {
  // Serialised once and shared by every listener.
  std::string text = ipc::dump_compact(payload);
  for (const auto& listener : events_.listeners(event, target)) {
    // Listeners whose web view no longer resolves to a WebviewWindow are skipped without notice.
    auto window = std::dynamic_pointer_cast<WebviewWindow>(webview_window(listener.webview_label));
    if (window) bridge_->deliver_event(window->web_view(), listener.handler, event, text);
  }
  // A new-link event also sets current_link_ to the first URL and hands all the links on. An
  // invalid or empty payload stops here, after the ordinary listeners have already been notified.
  if (event == kNewLinkEvent && deep_link_) {
    auto links = links_from(payload);
    if (!links || links->urls.empty()) return;
    {
      std::lock_guard lock(mutex_);
      current_link_ = links->urls.front().href();
    }
    // Followed like a link from the system, on a task-runner thread.
    spawn([this, links = std::move(*links)] { deliver_links(links); });
  }
}

std::shared_ptr<WebviewWindow> GtkApp::window_for(const ipc::Invoke& call) {
  std::string label = string_arg(call, "label");
  // No label, or a non-string one, targets the calling window.
  if (label.empty()) label = call.caller.window_label;
  return std::dynamic_pointer_cast<WebviewWindow>(webview_window(label));
}

Result<Json> GtkApp::window_command(std::string_view name, const ipc::Invoke& call) {
  if (name == "get_all_windows") {
    Json labels = Json::array();
    // windows_ is read under mutex_, as in get_all_webviews.
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }
  auto window = window_for(call);
  if (!window) return error("no window with that label");
  GtkWindow* gtk = window->gtk_window();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
  // Before the window is realised there is no GdkWindow, so the state is empty and is_minimized,
  // is_fullscreen and is_always_on_top report false.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
  // Sizes and positions are multiplied by the window's scale: an 800×600 window at scale 2 reports
  // 1600×1200.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk));
  auto size_json = [&](int width, int height) { return Json{{"width", width * scale}, {"height", height * scale}}; };
  auto point_json = [&](int x, int y) { return Json{{"x", x * scale}, {"y", y * scale}}; };

  if (name == "is_visible") {
    auto visible = window->is_visible();
    if (!visible) return error(visible.error());
    return Json(*visible);
  }
  if (name == "inner_size" || name == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(gtk, &width, &height);
    // The frame extents include the decorations. Without a GdkWindow the outer size falls back to
    // the inner size.
    if (name == "outer_size" && gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    }
    return size_json(width, height);
  }
  // Both positions come from gtk_window_get_position, so the inner and outer positions are the
  // same.
  if (name == "inner_position" || name == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(gtk, &x, &y);
    return point_json(x, y);
  }
  if (name == "scale_factor") return Json(scale);
  if (name == "title") return Json(gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : "");
  if (name == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(gtk)));
  if (name == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (name == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(gtk)));
  if (name == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (name == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(gtk)));
  // Maximizable follows resizable, as does internal_toggle_maximize, which does nothing to a
  // non-resizable window. Minimize and close are always reported as allowed.
  if (name == "is_resizable" || name == "is_maximizable") return Json(static_cast<bool>(gtk_window_get_resizable(gtk)));
  if (name == "is_minimizable" || name == "is_closable") return Json(true);
  if (name == "is_enabled") return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(gtk))));
  if (name == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  // Reads the GTK prefer-dark setting, not the window's own style.
  if (name == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  // An unrealised window falls back to the primary monitor.
  if (name == "current_monitor")
    return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display));
  if (name == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (name == "available_monitors") {
    Json monitors = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return monitors;
  }
  if (name == "monitor_from_point") {
    const Json& args = call.args.json();
    double x = args.value("x", 0.0), y = args.value("y", 0.0);
    // The point arrives in the same scaled units the answers use and is divided back by the
    // window's scale: x 3000 at scale 2 looks up 1500.
    return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(x / scale), static_cast<int>(y / scale)));
  }
  if (name == "cursor_position") {
    int x = 0, y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // The default seat's pointer position, scaled by the window's factor like the window
    // positions.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return point_json(x, y);
  }
  if (name == "activity_name" || name == "scene_identifier") return Json(nullptr);
  if (name == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(gtk)) {
      if (gtk_window_is_maximized(gtk)) gtk_window_unmaximize(gtk);
      else gtk_window_maximize(gtk);
    }
    return Json(nullptr);
  }
  return error("unknown window command " + std::string(name));
}

Result<Json> GtkApp::webview_command(std::string_view name, const ipc::Invoke& call) {
  if (name == "get_all_webviews") {
    Json views = Json::array();
    std::lock_guard lock(mutex_);
    // One web view per window: each entry uses the window label for both labels.
    for (const auto& [label, window] : windows_) views.push_back({{"label", label}, {"windowLabel", label}});
    return views;
  }
  auto window = window_for(call);
  if (!window) return error("no web view with that label");
  GtkWidget* view = GTK_WIDGET(window->web_view());
  int scale = gtk_widget_get_scale_factor(view);
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  // The allocation is relative to the view's parent and is scaled like the window geometry.
  if (name == "webview_position") return Json{{"x", area.x * scale}, {"y", area.y * scale}};
  if (name == "webview_size") return Json{{"width", area.width * scale}, {"height", area.height * scale}};
  if (name == "internal_toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(window->web_view());
    // The inspector needs developer extras, so they are switched on before every toggle and left
    // on.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->web_view());
    // The inspector counts as open when it is attached or shown in its own window (it then has a
    // web view); an open inspector is closed, otherwise it is shown.
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return Json(nullptr);
  }
  return error("unknown web view command " + std::string(name));
}

}  // namespace platform::gtk

namespace platform::gtk {

namespace {

// A missing notes text or publication date becomes null instead of being left out.
ipc::Json update_json(const updater::Update& update) {
  return ipc::Json{{"version", update.version},
                   {"current", update.current_version},
                   {"notes", update.notes ? ipc::Json(*update.notes) : ipc::Json(nullptr)},
                   {"pub_date", update.pub_date ? ipc::Json(*update.pub_date) : ipc::Json(nullptr)}};
}

}  // namespace

// The updater plug-in's own commands, in a task each (they wait on the
// network). Only packages whose signature verified are kept for "install".
void GtkApp::updater_command(ipc::Invoke& call, std::string_view name) {
  // The call is moved into a shared pointer so the task owns it after this method returns, and the
  // name is copied into a string so the task owns its own text.
  auto shared = std::make_shared<ipc::Invoke>(std::move(call));
  spawn([this, shared, name = std::string(name)] {
    ipc::Invoke& task = *shared;
    auto answer = [&]() -> Result<ipc::Json> {
      auto obtained = updater();
      if (!obtained) return error(obtained.error());
      const updater::Updater& updater = **obtained;
      if (name == "install") {
        const ipc::Json& args = task.args.json();
        if (!args.contains("id") || !args["id"].is_number_unsigned()) return error("install needs a download id");
        // The shared pointer is copied under the lock, so the package stays alive for the install
        // even if downloads_ changes.
        std::shared_ptr<const std::vector<std::uint8_t>> package;
        {
          std::lock_guard lock(mutex_);
          auto found = downloads_.find(args["id"].get<std::uint64_t>());
          if (found == downloads_.end()) return error("no verified download with that id");
          package = found->second;
        }
        // The offer is checked again, and the stored package is installed against the current
        // offer, which may differ from the one that was downloaded.
        auto checked = updater.check();
        if (!checked) return error(checked.error());
        if (!*checked) return error("no update is offered");
        if (auto installed = updater.install(**checked, *package); !installed) return error(installed.error());
        return ipc::Json(nullptr);
      }
      auto checked = updater.check();
      if (!checked) return error(checked.error());
      // check answers null when nothing is offered; every later command needs an offer.
      if (name == "check") return *checked ? update_json(**checked) : ipc::Json(nullptr);
      if (!*checked) return error("no update is offered");
      if (name == "download") {
        auto package = updater.download(**checked, nullptr, nullptr);
        if (!package) return error(package.error());
        std::lock_guard lock(mutex_);
        // Ids count up under mutex_, so concurrent downloads get distinct ids. The answer gives
        // the id to pass to install and the package size in bytes.
        std::uint64_t id = next_download_++;
        std::size_t size = package->size();
        downloads_[id] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*package));
        return ipc::Json{{"id", id}, {"size", size}};
      }
      if (name == "download_and_install") {
        // Downloads and installs in one step without keeping the package in downloads_.
        if (auto installed = updater.download_and_install(**checked, nullptr, nullptr); !installed)
          return error(installed.error());
        return ipc::Json(nullptr);
      }
      return error("unknown updater command " + name);
    }();
    // Every path through the lambda yields one answer, so the call is resolved or rejected exactly
    // once.
    if (answer) task.reply.resolve(*answer);
    else task.reply.reject(answer.error());
  });
}

}  // namespace platform::gtk
