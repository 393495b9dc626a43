// A recording backend for unit tests. Every operation a program calls is
// appended, in order, to one log shared by the application, its windows, its
// hot keys and its link plug-in, as a readable line ("main.show",
// "main.set_inner_size 1180x727", "hotkey.register 8|1:KeyN"), so a test can
// assert a whole sequence with one comparison. What an operation answers is
// scripted through public members; everything succeeds unless told otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace platform::testing {

using Log = std::vector<std::string>;

// What a window answers; one member per operation.
struct WindowScript {
  Result<bool> visible = true;
  Result<std::optional<Monitor>> monitor = std::optional<Monitor>{};
  Result<PhysicalSize> inner_size = PhysicalSize{1180, 780};
  // Operations that answer an error, by name ("show", "hide", "unminimize",
  // "set_focus", "set_inner_size", "center", "navigate"), with its text.
  std::map<std::string, std::string> failing;
};

class FakeWindow final : public Window {
 public:
  FakeWindow(std::string label, std::shared_ptr<Log> log, WindowScript script = {});

  WindowScript script;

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

 private:
  Result<void> act(const std::string& operation, const std::string& detail = {});

  std::string label_;
  std::shared_ptr<Log> log_;
};

class FakeHotKeys final : public GlobalHotKeys {
 public:
  explicit FakeHotKeys(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  // Key codes whose registration fails, with the error's text.
  std::map<std::string, std::string> failing;

  // "hotkey.register 8|1:KeyN": the set modifier bits, highest first.
  Result<void> register_key(const HotKey& key) override;

 private:
  std::shared_ptr<Log> log_;
};

class FakeDeepLink final : public DeepLink {
 public:
  explicit FakeDeepLink(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  // What register_all answers; by default the error this platform gives.
  Result<void> register_result = error("run-time registration of link schemes is not supported");

  Result<void> register_all() override;
  void on_open_url(OpenUrlListener listener) override;

  std::size_t listener_count() const { return listeners_.size(); }
  // Hands the event to every subscribed listener, as the plug-in would.
  void deliver(const OpenUrlEvent& event);

 private:
  std::shared_ptr<Log> log_;
  std::vector<OpenUrlListener> listeners_;
};

// Folders answered from the script; both fail unless set.
class FakePaths final : public Paths {
 public:
  Result<std::filesystem::path> documents = error("no documents folder");
  Result<std::filesystem::path> home = error("no home folder");

  Result<std::filesystem::path> document_dir() const override { return documents; }
  Result<std::filesystem::path> home_dir() const override { return home; }
};

class FakeApp : public App {
 public:
  // Package "zelkor-desktop" 1.3.5, product "Zelkor", identifier
  // "ru.orlimo.zelkor"; folders from `folders` below.
  FakeApp();
  // The same with another path service, the system's for example.
  explicit FakeApp(std::shared_ptr<const Paths> paths);

  // ---- what the application holds (set freely) ----
  Config configuration;
  PackageInfo package;
  Image window_icon;  // 1x1 by default
  std::vector<std::string> launch_args{"/usr/bin/zelkor-desktop"};
  FakePaths folders;

  // ---- script ----
  // Windows created by create_webview_window start with this script.
  WindowScript new_window_script;
  std::optional<std::string> create_window_error;
  std::map<std::string, std::string> failing_menu_items;  // by id, with the error's text
  std::optional<std::string> separator_error;
  std::optional<std::string> menu_error;
  std::optional<std::string> tray_error;
  // What updater() answers; without one, the error of a platform that has none.
  std::shared_ptr<updater::UpdateService> update_service;

  // ---- recorded ----
  const Log& log() const { return *log_; }
  void clear_log() { log_->clear(); }
  // Adds a window under this label, as if the platform had created it.
  FakeWindow& add_window(const std::string& label, WindowScript script = {});
  // The window under this label, or nullptr.
  FakeWindow* window(const std::string& label);
  void remove_window(const std::string& label) { windows_.erase(label); }
  // Label order; and the window's handle, neither logged.
  std::vector<std::string> window_labels() const;
  WindowPtr window_handle(std::string_view label) const;
  const std::optional<WebviewWindowSettings>& created_settings() const { return created_; }
  // Settings and handlers of the last tray icon built.
  const std::optional<TrayIconSettings>& tray_settings() const { return tray_settings_; }
  const MenuEventHandler& tray_menu_handler() const { return on_menu_; }
  const TrayEventHandler& tray_click_handler() const { return on_click_; }
  // Whether anyone still holds the handle build_tray_icon returned last (the
  // fake itself keeps none, as the platform keeps the icon on its own).
  bool tray_handle_held() const { return !tray_icon_.expired(); }
  std::optional<int> exit_code() const { return exit_code_; }
  FakeHotKeys& fake_hotkeys() { return hotkeys_; }
  FakeDeepLink& fake_deep_link() { return deep_link_; }

  // ---- App ----
  const Config& config() const override { return configuration; }
  const PackageInfo& package_info() const override { return package; }
  Image default_window_icon() const override { return window_icon; }
  std::vector<std::string> args() const override { return launch_args; }
  const Paths& paths() const override { return paths_ ? *paths_ : folders; }

  // "webview_window main"
  WindowPtr webview_window(std::string_view label) override;
  // "create_window main https://x/ Zelkor 1180x780 ua=<text>|ua=none"
  Result<WindowPtr> create_webview_window(const WebviewWindowSettings& settings) override;
  // "create_menu_item new "Новый лист  Cmd+Shift+N" enabled accel=none"
  Result<MenuItemPtr> create_menu_item(std::string id, std::string label, bool enabled,
                                       std::optional<std::string> accelerator) override;
  // "create_separator"
  Result<MenuItemPtr> create_separator() override;
  // "create_menu new show - quit": ids in order, "-" for a separator
  Result<MenuPtr> create_menu(std::vector<MenuItemPtr> items) override;
  // "build_tray_icon main"
  Result<TrayIconPtr> build_tray_icon(TrayIconSettings settings, MenuEventHandler on_menu,
                                      TrayEventHandler on_click) override;
  GlobalHotKeys& hotkeys() override { return hotkeys_; }
  DeepLink& deep_link() override { return deep_link_; }
  // "exit 0"
  void exit(int code) override;
  Result<std::shared_ptr<updater::UpdateService>> updater() override {
    if (update_service) return update_service;
    return App::updater();
  }

 private:
  std::shared_ptr<const Paths> paths_;
  std::shared_ptr<Log> log_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  FakeHotKeys hotkeys_;
  FakeDeepLink deep_link_;
  std::optional<WebviewWindowSettings> created_;
  std::optional<TrayIconSettings> tray_settings_;
  MenuEventHandler on_menu_;
  TrayEventHandler on_click_;
  std::weak_ptr<TrayIcon> tray_icon_;
  std::optional<int> exit_code_;
};

// Writes a logical length as the log shows it: whole numbers without a
// fraction ("727"), others in shortest form ("1264.5"), "nan", "inf".
std::string format_length(double value);

// "8|1:KeyN": the set modifier bits, highest first, and the key code.
std::string hotkey_text(const HotKey& key);

}  // namespace platform::testing
