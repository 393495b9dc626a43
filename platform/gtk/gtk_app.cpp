/*
 * Runs the application on GTK. GtkApp reads the launch arguments, claims the single instance,
 * settles an interrupted update, starts the plugins and platform commands, builds the configured
 * tray icon and windows, and runs the GTK main loop. Every window shares one WebKit context. The
 * context is made with the first window, together with the bridge host, which hands calls to the
 * router. The window map and tray handlers are held under one mutex, and the link listeners under
 * another. Work that touches GTK is moved to the main thread with call_on_main or post_to_main.
 * restart closes the windows, waits for the web processes to end, then executes the same program
 * again with the original argument bytes.
 */
#include "platform/gtk/gtk_app.h"

#include <dirent.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/gtk/backend_choice.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/backends.h"
#include "platform/gtk/hotkeys_portal.h"
#include "platform/gtk/hotkeys_x11.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/test_trace.h"
#include "platform/gtk/web_context.h"
#include "platform/core/task_runner.h"
#include "platform/text/utf8.h"
#include "platform/updater/install_layout.h"
#include "platform/updater/package_install.h"
#include "platform/updater/update_service.h"

namespace platform::gtk {

namespace {

// The launch arguments as the process got them.
std::vector<std::string> raw_launch_arguments() {
  // The kernel lists the arguments byte for byte, each followed by a NUL.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // For example, "a\0\0b\0" gives "a", "" and "b": an empty argument in the middle is kept, and
  // the final NUL ends the loop without adding an extra empty argument.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // Without a trailing NUL, the last argument runs to the end of the text.
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Launch arguments as text: bytes that are not valid UTF-8 become U+FFFD,
// so no argument can stop the program. A second launch's hand-over is read
// with the same rule, so an argument reads the same either way.
std::vector<std::string> as_text(const std::vector<std::string>& raw) {
  std::vector<std::string> args;
  args.reserve(raw.size());
  // Only args_ is repaired; raw_args_ keeps the original bytes for restart.
  for (const auto& arg : raw) args.push_back(text::replace_invalid(arg));
  return args;
}

std::string executable_path() {
  std::error_code failure;
  // An empty string when the link cannot be read; settle_interrupted_update then does nothing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
  return failure ? std::string() : path.string();
}

std::string working_directory() {
  g_autofree gchar* cwd = g_get_current_dir();
  // g_autofree frees the GLib string when the function returns, after the std::string copy has
  // been made.
  return cwd ? cwd : "";
}

// Any child process that is still running (not a zombie waiting to be reaped).
bool has_live_children() {
  // Compared as text with each process's ppid field.
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* entry = readdir(proc)) {
    // Only entries whose name starts with a digit are processes.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
    const auto close = line.rfind(')');
    // A process that ended between readdir and the read gives an empty line, so it is skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // The first live child found ends the scan. Children in state Z or X have already exited and
    // do not count.
    if (ppid == self && state != "Z" && state != "X") {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

// Where close_range cannot do it: every descriptor above 2 gets FD_CLOEXEC.
void mark_descriptors_close_on_exec() {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    // Descriptors 0 to 2 stay inheritable, and so does the directory's own descriptor; "." and
    // ".." read as 0 through atoi and are skipped with them.
    if (fd > 2 && fd != dirfd(fds)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  closedir(fds);
}

// The socket guard as the start-up's instance channel.
class SocketInstanceChannel final : public backend::InstanceChannel {
 public:
  // Adapts the socket guard to the instance channel the start-up uses: listen and release go
  // straight through to it.
  explicit SocketInstanceChannel(std::unique_ptr<SingleInstance> guard) : guard_(std::move(guard)) {}
  void listen(SecondLaunchHandler on_second_launch) override { guard_->listen(std::move(on_second_launch)); }
  void release() override { guard_->release(); }

 private:
  std::unique_ptr<SingleInstance> guard_;
};

// A tray icon known only by its id; tray_event uses that id to find the click handler.
class TrayHandle final : public TrayIcon {
 public:
  explicit TrayHandle(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }

 private:
  std::string id_;
};

#ifdef ZELKOR_TEST_BUILD
// Test builds only: trust the throwaway certificate of the local test site.
void trust_test_certificate(WebKitWebContext* context) {
  // Both variables must be set, or the context is left as it is.
  const char* cert_file = std::getenv("ZELKOR_TEST_TLS_CERT");
  const char* hosts = std::getenv("ZELKOR_TEST_TLS_HOSTS");
  if (!cert_file || !hosts) return;
  g_autoptr(GError) failure = nullptr;
  // adopt, because the call returns a new reference; on failure it returns null and fills in
  // `failure`.
  auto certificate = GObjectRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(cert_file, &failure));
  if (!certificate) {
    std::fprintf(stderr, "test certificate: %s\n", failure->message);
    return;
  }
  // For example, "a.test,b.test" allows the one certificate for each of the two host names.
  g_auto(GStrv) names = g_strsplit(hosts, ",", -1);
  for (gchar** name = names; *name; ++name)
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), *name);
}

// Test builds only: "window <label> mapped display=x11|wayland", which
// display backend GDK chose being what a Wayland session test checks.
void trace_maps(GtkWindow* window, const std::string& label) {
  // The label is copied to the heap for the handler and deleted by the destroy notify when the
  // handler goes.
  g_signal_connect_data(
      window, "map-event",
      G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        const bool x11 = GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
        test_trace("window " + *static_cast<std::string*>(data) + " mapped display=" + (x11 ? "x11" : "wayland"));
        // FALSE lets other map-event handlers run too.
        return FALSE;
      }),
      new std::string(label), [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
      G_CONNECT_DEFAULT);
}
#endif

}  // namespace

// ---- global hot keys ------------------------------------------------------

class GtkApp::HotKeysImpl final : public GlobalHotKeys {
 public:
  HotKeysImpl(GtkApp& app, HotKeyHandler handler, std::string app_name)
      : app_(app), handler_(std::move(handler)), app_name_(std::move(app_name)) {}

  Result<void> register_key(const HotKey& key) override {
    // add runs on the main thread and its result comes back to the caller, so the backends are
    // made and used only there.
    return call_on_main([this, key] { return add(key); });
  }

  void on_late_failure(LateFailureListener listener) override {
    // Set on the main thread, where the portal's failure callback reads it.
    call_on_main([this, listener = std::move(listener)] { late_failure_ = listener; });
  }

 private:
  void deliver(const HotKey& key, HotKeyState state) {
    if (handler_) handler_(app_, key, state);
  }

  // On the main thread; the backend is made with the first key.
  Result<void> add(const HotKey& key) {
    // Under X11 grabs, the grabber is made with the first key and used for every later one.
    if (hotkey_backend() == HotKeyBackend::X11Grabs) {
      if (!grabs_)
        grabs_ = std::make_unique<X11HotKeys>(gdk_display_get_default(),
                                              [this](const HotKey& k, HotKeyState s) { deliver(k, s); });
      return grabs_->grab(key);
    }
    // A failed connection is kept in portal_error_, so every later key fails with the same message
    // without trying to connect again.
    if (!portal_ && portal_error_.empty()) {
      auto connected = PortalHotKeys::connect(
          app_name_, [this](const HotKey& k, HotKeyState s) { deliver(k, s); },
          [this](const HotKey& k, const std::string& why) {
            // late_failure_ is read when the failure arrives, so a listener set after the portal
            // connected still hears of it.
            if (late_failure_) late_failure_(k, why);
          },
          portal_answer_wait());
      if (connected) portal_ = std::move(*connected);
      else portal_error_ = connected.error();
    }
    if (!portal_) return error(portal_error_);
    return portal_->add(key);
  }

  // The desktop may ask its user before it binds the keys.
  static std::chrono::milliseconds portal_answer_wait() {
#ifdef ZELKOR_TEST_BUILD
    // Test builds only: a test of a portal that never answers need not wait a minute.
    if (const char* wait = std::getenv("ZELKOR_TEST_PORTAL_WAIT_MS")) return std::chrono::milliseconds(std::atoi(wait));
#endif
    return std::chrono::seconds(60);
  }

  GtkApp& app_;
  HotKeyHandler handler_;
  std::string app_name_;
  LateFailureListener late_failure_;
  std::unique_ptr<X11HotKeys> grabs_;
  std::unique_ptr<PortalHotKeys> portal_;
  std::string portal_error_;
};

// ---- links ----------------------------------------------------------------

class GtkApp::DeepLinkImpl final : public DeepLink {
 public:
  explicit DeepLinkImpl(nlohmann::json config) : config_(std::move(config)) {}

  Result<void> register_all() override {
    // Always fails, whatever the configuration holds.
    return error(
        "link schemes cannot be registered at run time on Linux; the desktop entry declares them");
  }

  void on_open_url(OpenUrlListener listener) override {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }

  // Delivers links on the calling thread.
  void deliver(const OpenUrlEvent& event) {
    // The listeners are copied under the lock and called outside it, so a listener may register
    // another without deadlock; a listener added during a delivery first hears of the next link.
    std::vector<OpenUrlListener> listeners;
    {
      std::lock_guard lock(mutex_);
      listeners = listeners_;
    }
    for (auto& listener : listeners) listener(event);
  }

 private:
  nlohmann::json config_;
  std::mutex mutex_;
  std::vector<OpenUrlListener> listeners_;
};

// ---- the application ----------------------------------------------------

GtkApp::GtkApp(Context context, const Builder& builder)
    : context_(std::move(context)),
      builder_(builder),
      raw_args_(raw_launch_arguments()),
      executable_(executable_path()),
      router_(*this, context_.acl, builder.command_handler()) {
  // Text arguments for the rest of the program; raw_args_ stays as read, for restart.
  args_ = as_text(raw_args_);
  // The link the program was started with is the current one until another arrives.
  for (const auto& arg : args_)
    if (arg.starts_with("zelkor://")) {
      // Only the first argument with the link prefix counts.
      first_link_ = arg;
      break;
    }
}

GtkApp::~GtkApp() = default;

WebKitWebContext* GtkApp::web_context() {
  // Made once, with the first window that needs it; every later call returns the same context.
  if (web_context_) return web_context_;
  web_context_ = make_web_context(context_.package.crate_name);
  // Calls the bridge host receives go to router_.route, and router_.admit decides whether a caller
  // may use a command.
  bridge_ = std::make_unique<ipc::BridgeHost>(
      *this, [this](ipc::Invoke call) { router_.route(std::move(call)); },
      [this](std::string_view command, const ipc::Caller& caller) { return router_.admit(command, caller); });
  bridge_->attach_context(web_context_);
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  register_local_scheme(web_context_, context_.assets);
#ifdef ZELKOR_TEST_BUILD
  trust_test_certificate(web_context_);
#endif
  return web_context_;
}

Result<void> GtkApp::claim_single_instance() {
  // Each SingleInstancePlugin acquires its own guard; other plugins are skipped.
  for (const Plugin& plugin : builder_.plugins()) {
    auto* single = std::get_if<SingleInstancePlugin>(&plugin);
    if (!single) continue;
    auto guard = ZELKOR_TRY(SingleInstance::acquire(context_.config.identifier, args_, working_directory()));
    // Another instance took over the arguments, so this process ends at once with status 0.
    if (std::holds_alternative<HandedOver>(guard)) std::exit(0);
    if (auto* unguarded = std::get_if<Unguarded>(&guard)) {
      // Without a guard, the application carries on and prints the reason.
      std::fprintf(stderr, "zelkor platform: %s\n", unguarded->notice().c_str());
      continue;
    }
    instance_guard_ =
        std::make_unique<SocketInstanceChannel>(std::move(std::get<std::unique_ptr<SingleInstance>>(guard)));
    auto handler = single->on_second_instance;
    instance_guard_->listen([this, handler](std::vector<std::string> args, std::string cwd) {
      test_trace("second launch args=" +
                 nlohmann::json(args).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " cwd=" + cwd);
      if (!handler) return;
      // The user's handler runs through spawn, not inside the listener callback.
      spawn([this, handler, args = std::move(args), cwd = std::move(cwd)] { handler(*this, args, cwd); });
    });
  }
  return {};
}

// An update that a crash interrupted is finished or taken back, and its
// temporaries removed, before anything loads the bridge library. When that
// put another program file in place of the running one (an update finished
// where the old files could not be kept), that program is run: the restart
// ends whatever has started by then.
Result<void> GtkApp::settle_interrupted_update() {
  if (executable_.empty()) return {};
  const auto layout = updater::find_installed_layout(executable_);
  if (!layout) return {};  // not installed: nothing is ever updated in place
  struct stat before {};
  struct stat after {};
  // The inode and device at the path before recovery; a different pair afterwards means that a
  // different file now stands at the path.
  const bool known = ::stat(executable_.c_str(), &before) == 0;
  const auto settled = updater::recover_install(layout->prefix, layout->own_files);
  if (!settled) std::fprintf(stderr, "zelkor platform: %s\n", settled.error().c_str());
  else if (!settled->empty()) std::fprintf(stderr, "zelkor platform: %s\n", settled->c_str());
  if (known && ::stat(executable_.c_str(), &after) == 0 &&
      (after.st_ino != before.st_ino || after.st_dev != before.st_dev))
    restart();
  return {};
}

Result<void> GtkApp::start_plugins() {
  for (const Plugin& plugin : builder_.plugins()) {
    if (std::holds_alternative<DeepLinkPlugin>(plugin)) {
      deep_link_ = std::make_unique<DeepLinkImpl>(context_.config.plugins.value("deep-link", nlohmann::json()));
    } else if (auto* keys = std::get_if<GlobalHotKeyPlugin>(&plugin)) {
      hotkeys_ = std::make_unique<HotKeysImpl>(*this, keys->handler, context_.config.product_name);
    }
  }
  ipc::PlatformCommands::Services services;
  // The running WebKitGTK's major, minor and micro numbers, as the library reports them.
  services.toolkit_version = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version());
  services.first_link = first_link_;
  // Links are passed on only when the deep-link plugin was started.
  if (deep_link_) services.deliver_links = [this](const OpenUrlEvent& links) { deep_link_->deliver(links); };
  auto commands = ZELKOR_TRY(ipc::PlatformCommands::add_all(router_, *this, *this, std::move(services)));
  commands_ = std::move(commands);
  return {};
}

Result<void> GtkApp::build_configured_tray_icon() {
  const auto& tray = context_.config.tray_icon;
  // No tray section in the configuration means no icon.
  if (!tray) return {};
  TrayIconSettings settings;
  settings.id = tray->id.value_or("main");
  // Without its own tray icon, the configured icon uses the default window icon.
  settings.icon = context_.tray_icon.value_or(context_.default_window_icon);
  settings.icon_as_template = tray->icon_as_template;
  settings.menu_on_left_click = tray->menu_on_left_click;
  settings.tooltip = tray->tooltip;
  settings.title = tray->title;
  // Built with no menu or click handler, so tray_event finds none registered for this id and does
  // nothing.
  auto built = build_tray_icon(std::move(settings), nullptr, nullptr);
  if (!built) return error("the tray icon could not be made: " + built.error());
  return {};
}

Result<void> GtkApp::create_configured_windows() {
  for (const WindowConfig& window : context_.config.windows) {
    // Only windows marked for creation are opened; the first that fails stops the rest and names
    // its label.
    if (!window.create) continue;
    auto created = open_window(window);
    if (!created) return error("window " + window.label + ": " + created.error());
  }
  return {};
}

Result<std::shared_ptr<WebviewWindow>> GtkApp::open_window(const WindowConfig& config) {
  {
    std::lock_guard lock(mutex_);
    // A label already in use is refused before anything is made.
    if (windows_.count(config.label)) return error("a window labelled " + config.label + " exists already");
  }
  auto window = WebviewWindow::create(config, web_context(),
                                      [this](WebviewWindow& w, WindowEvent& e) { window_event(w, e); });
  if (!window) return window;
  bridge_->attach_view((*window)->web_view(), config.label, config.label);
  // A page's event listeners go with its document.
  g_signal_connect(G_OBJECT((*window)->web_view()), "load-changed", G_CALLBACK(on_load_changed), this);
#ifdef ZELKOR_TEST_BUILD
  trace_maps((*window)->gtk_window(), config.label);
#endif
  std::lock_guard lock(mutex_);
  // A window is stored only after its web view is attached to the bridge and its signals are
  // connected.
  windows_[config.label] = *window;
  return window;
}

void GtkApp::window_event(WebviewWindow& window, WindowEvent& event) {
  if (builder_.window_listener()) builder_.window_listener()(window, event);
  if (event.kind == WindowEvent::Kind::Destroyed) {
    // Drops the event listeners registered under the destroyed window's label.
    if (commands_) commands_->events().drop_document(window.label());
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window.label());
    // Erases the entry only when it still holds this very window, not a newer window with the same
    // label.
    if (found != windows_.end() && found->second.get() == &window) {
      // Keep the object alive until GTK has finished with the signal.
      post_to_main([keep = found->second] {});
      windows_.erase(found);
    }
  }
}

WindowPtr GtkApp::webview_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

Result<WindowPtr> GtkApp::create_webview_window(const WebviewWindowSettings& settings) {
  WindowConfig config;  // the platform's defaults: visible, 800x600 replaced below
  config.label = settings.label;
  config.url = {.external = true, .href = settings.url.href()};
  config.title = settings.title;
  config.inner_size = settings.inner_size;
  config.user_agent = settings.user_agent;
  // The configuration is copied into the task, and open_window runs on the main thread.
  return call_on_main([this, config]() -> Result<WindowPtr> {
    auto window = ZELKOR_TRY(open_window(config));
    return WindowPtr(window);
  });
}

Result<MenuItemPtr> GtkApp::create_menu_item(std::string id, std::string label, bool enabled,
                                             std::optional<std::string> accelerator) {
  return std::make_shared<const MenuItem>(
      MenuItem{.id = std::move(id), .label = std::move(label), .enabled = enabled, .accelerator = std::move(accelerator), .separator = false});
}

Result<MenuItemPtr> GtkApp::create_separator() {
  return std::make_shared<const MenuItem>(MenuItem{.id = {}, .label = {}, .enabled = true, .accelerator = {}, .separator = true});
}

Result<MenuPtr> GtkApp::create_menu(std::vector<MenuItemPtr> items) {
  // One null item refuses the whole menu.
  for (const auto& item : items)
    if (!item) return error("a menu item is missing");
  return std::make_shared<const Menu>(Menu{std::move(items)});
}

Result<TrayIconPtr> GtkApp::build_tray_icon(TrayIconSettings settings, MenuEventHandler on_menu,
                                            TrayEventHandler on_click) {
  // call_on_main returns the task's result, so the task runs while the by-reference captures still
  // live.
  return call_on_main([&]() -> Result<TrayIconPtr> {
    std::string id = settings.id;
    if (on_click) {
      std::lock_guard lock(mutex_);
      // A second icon with the same id replaces the earlier click handler.
      tray_handlers_[id] = on_click;
    }
    // The tray backend is chosen once, with the first icon.
    if (!tray_backend_) tray_backend_ = choose_tray_backend();
    ZELKOR_TRY(tray_backend_->add_icon(
        settings, [this, id](const TrayIconEvent& event) { tray_event(id, event); },
        [this, on_menu](const std::string& item) {
          if (on_menu) on_menu(*this, item);
        }));
    return TrayIconPtr(std::make_shared<TrayHandle>(id));
  });
}

void GtkApp::tray_event(const std::string& id, const TrayIconEvent& event) {
  // Copied under the lock and called outside it, so the handler may itself use the application.
  TrayEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = tray_handlers_.find(id);
    if (found == tray_handlers_.end()) return;
    handler = found->second;
  }
  TrayIconEvent delivered = event;
  // The delivered event always carries the icon's own id, whatever the backend put there.
  delivered.id = id;
  handler(*this, delivered);
}

// Valid only after start_plugins made the object, which it does only for a configured
// GlobalHotKeyPlugin; deep_link() follows the same rule.
GlobalHotKeys& GtkApp::hotkeys() { return *hotkeys_; }
DeepLink& GtkApp::deep_link() { return *deep_link_; }

Result<std::shared_ptr<updater::UpdateService>> GtkApp::updater() {
  const nlohmann::json section = context_.config.plugins.value("updater", nlohmann::json());
  updater::UpdaterConfig config;
  if (section.is_object()) {
    // Entries that are not strings are skipped; a missing list gives no endpoints.
    for (const auto& endpoint : section.value("endpoints", nlohmann::json::array()))
      if (endpoint.is_string()) config.endpoints.push_back(endpoint.get<std::string>());
    if (section.contains("pubkey") && section["pubkey"].is_string()) config.pubkey_base64 = section["pubkey"];
  }
  config.current_version = context_.package.version.text();
  // Only an installed layout is updated in place.
  if (auto layout = updater::find_installed_layout(executable_)) {
    config.install_prefix = layout->prefix;
    config.own_files = layout->own_files;
  } else {
    // Keeps the reason the program is not installed, so the updater can report it.
    config.not_installed = layout.error();
  }
#ifdef ZELKOR_TEST_BUILD
  // Test builds only: the test site's certificate authority and a throwaway
  // signing key made by the test.
  if (const char* ca = std::getenv("ZELKOR_TEST_CA")) config.test_ca_file = ca;
  if (const char* key = std::getenv("ZELKOR_TEST_UPDATER_PUBKEY")) config.pubkey_base64 = key;
#endif
  auto made = ZELKOR_TRY(updater::make_updater(std::move(config)));
  // When an update needs a restart, the update service calls restart.
  return updater::make_update_service(std::move(made), [this] { restart(); });
}

void GtkApp::restart() {
  // Runs from the main loop, so the windows and the web context are torn down on GTK's thread.
  post_to_main([this] {
    // The new process must become the first instance, not hand over to us.
    if (instance_guard_) instance_guard_->release();
    end_windows_and_web_processes();
    std::fflush(nullptr);
    // Whatever a library opened without close-on-exec must not reach the new program.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) mark_descriptors_close_on_exec();
    std::vector<char*> argv;
    // The original bytes, program name included, so the new program sees exactly what this one was
    // given.
    for (auto& arg : raw_args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // execv returns only when it fails; then the error is printed and the posted task ends.
    execv(executable_.c_str(), argv.data());
    std::fprintf(stderr, "zelkor platform: cannot restart %s: %s\n", executable_.c_str(), std::strerror(errno));
  });
}

void GtkApp::end_windows_and_web_processes() {
  // Copied under the lock, so the map may change while the windows are destroyed.
  std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows;
  {
    std::lock_guard lock(mutex_);
    windows = windows_;
  }
  for (auto& [label, window] : windows) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
  tray_backend_.reset();
  if (web_context_) {
    // Drops the application's reference to the context, so the context no longer holds its web
    // processes.
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
  // WebKit ends its web and network processes once nothing uses them; give
  // them a moment, and the main loop the turns that reap them.
  const gint64 give_up = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
  // Polls every 20 ms for at most 3 seconds, running all pending main-loop events between polls.
  while (has_live_children() && g_get_monotonic_time() < give_up) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(20 * 1000);
  }
}

Result<void> GtkApp::open_display() {
  prefer_x11_display();
  if (gtk_init_check(nullptr, nullptr)) return {};
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // The message names each display variable that is set, so the user sees which one failed.
  if (wayland && *wayland)
    return error(std::string("cannot open a display: neither DISPLAY (") + (display ? display : "unset") +
                 ") nor WAYLAND_DISPLAY (" + wayland + ") answers");
  return error(display && *display ? std::string("cannot open display ") + display
                                   : std::string("cannot open a display: DISPLAY is not set"));
}

int GtkApp::run_main_loop() {
  // Returns the code stored by exit once gtk_main_quit ends the loop.
  gtk_main();
  return exit_code_;
}

void GtkApp::exit(int code) {
  // Posted, so exit may be called from any thread; the code is stored before the loop quits.
  post_to_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

}  // namespace platform::gtk
