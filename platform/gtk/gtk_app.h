// The application handle of the GTK backend.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend/instance_channel.h"
#include "platform/backend/startup.h"
#include "platform/backend/tray.h"
#include "platform/backend/window_system.h"
#include "platform/core/app.h"
#include "platform/gtk/bridge/bridge_host.h"
#include "platform/gtk/webview_window.h"
#include "platform/ipc/platform_commands.h"
#include "platform/ipc/router.h"

namespace platform::gtk {

// GtkApp is a single object that serves as the app interface, the window-system queries and the
// start-up steps, so all three work on the same window map, tray handlers, arguments and WebKit
// context.
class GtkApp final : public App, public backend::WindowSystem, public backend::Startup {
 public:
  // The builder argument is kept only as a reference in builder_, so the Builder passed in must
  // outlive this GtkApp.
  GtkApp(Context context, const Builder& builder);
  // The destructor is declared here and defined out of line, so the unique_ptr members can destroy
  // HotKeysImpl and DeepLinkImpl where those types are complete; the forward declarations alone
  // would not allow that.
  ~GtkApp() override;

  // ---- App ----
  const Config& config() const override { return context_.config; }
  const PackageInfo& package_info() const override { return context_.package; }
  Image default_window_icon() const override { return context_.default_window_icon; }
  // Returns a copy of the parsed arguments held in args_, not the raw bytes kept in raw_args_.
  std::vector<std::string> args() const override { return args_; }
  const Paths& paths() const override { return paths_; }
  WindowPtr webview_window(std::string_view label) override;
  Result<WindowPtr> create_webview_window(const WebviewWindowSettings& settings) override;
  Result<MenuItemPtr> create_menu_item(std::string id, std::string label, bool enabled,
                                       std::optional<std::string> accelerator) override;
  Result<MenuItemPtr> create_separator() override;
  Result<MenuPtr> create_menu(std::vector<MenuItemPtr> items) override;
  Result<TrayIconPtr> build_tray_icon(TrayIconSettings settings, MenuEventHandler on_menu,
                                      TrayEventHandler on_click) override;
  GlobalHotKeys& hotkeys() override;
  DeepLink& deep_link() override;
  void exit(int code) override;
  Result<std::shared_ptr<updater::UpdateService>> updater() override;
  void restart() override;

  // ---- backend::Startup, main thread ----
  Result<void> claim_single_instance() override;
  Result<void> settle_interrupted_update() override;
  Result<void> open_display() override;
  Result<void> start_plugins() override;
  Result<void> build_configured_tray_icon() override;
  Result<void> create_configured_windows() override;
  int run_main_loop() override;

  // ---- backend::WindowSystem, main thread ----
  std::vector<std::string> window_labels() override;
  // Delegates to webview_window, so both lookups give the same answer for a label.
  WindowPtr find_window(std::string_view label) override { return webview_window(label); }
  std::optional<backend::WindowFacts> window_facts(std::string_view label) override;
  std::optional<backend::ViewFacts> view_facts(std::string_view label) override;
  std::optional<backend::MonitorFacts> primary_monitor() override;
  std::vector<backend::MonitorFacts> monitors() override;
  std::optional<backend::MonitorFacts> monitor_at(backend::Point logical) override;
  backend::Point cursor_position() override;
  bool prefers_dark_theme() override;
  void toggle_maximize(std::string_view label) override;
  void toggle_devtools(std::string_view label) override;
  void deliver_event(std::string_view webview_label, std::uint64_t handler, const std::string& event,
                     const std::string& payload_json) override;

 private:
  // These are only forward-declared in this header; hotkeys_ and deep_link_ own their instances.
  class HotKeysImpl;
  class DeepLinkImpl;

  Result<std::shared_ptr<WebviewWindow>> open_window(const WindowConfig& config);
  void window_event(WebviewWindow& window, WindowEvent& event);
  void tray_event(const std::string& id, const TrayIconEvent& event);
  WebKitWebContext* web_context();
  std::shared_ptr<WebviewWindow> gtk_window(std::string_view label);
  // This is static so it can serve as a plain C signal callback; the GtkApp arrives through the
  // gpointer self argument.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  // Before a restart: windows and tray icons go, and WebKit's processes end.
  void end_windows_and_web_processes();

  Context context_;
  // This is a non-owning reference to the builder given to the constructor.
  const Builder& builder_;
  std::vector<std::string> args_;
  std::vector<std::string> raw_args_;  // the bytes as given, for a restart
  std::string executable_;             // resolved at start, before an update replaces it
  SystemPaths paths_;
  // This starts as null; the pointer is not owned through a smart pointer.
  WebKitWebContext* web_context_ = nullptr;

  std::mutex mutex_;  // guards the maps below, read from worker threads
  // std::less<> allows lookups by std::string_view without first building a std::string, which is
  // how lookups by label can search this map directly.
  std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows_;
  // This map is keyed by the tray icon id that tray_event receives.
  std::map<std::string, TrayEventHandler> tray_handlers_;

  std::unique_ptr<ipc::BridgeHost> bridge_;
  ipc::Router router_;
  std::unique_ptr<ipc::PlatformCommands> commands_;
  std::optional<std::string> first_link_;
  std::unique_ptr<backend::InstanceChannel> instance_guard_;
  std::unique_ptr<backend::TrayBackend> tray_backend_;  // made with the first icon
  std::unique_ptr<HotKeysImpl> hotkeys_;
  std::unique_ptr<DeepLinkImpl> deep_link_;
  int exit_code_ = 0;
};

}  // namespace platform::gtk
