// A small application handle for the command tests: package information
// with version 1.3.5 and a path service the test controls. Windows, tray,
// menus and hot keys are not used by the commands and answer an error.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"

namespace zelkor::testing {

// Documents and home folders given by the test, or the error each answers.
class FixedPaths final : public platform::Paths {
 public:
  // Both results start as errors, so a test that sets neither sees document_dir and home_dir fail;
  // assigning a path to either public field makes the matching override below return that path,
  // since each returns its field by value.
  platform::Result<std::filesystem::path> documents = platform::error("no documents folder here");
  platform::Result<std::filesystem::path> home = platform::error("no home folder here");

  platform::Result<std::filesystem::path> document_dir() const override { return documents; }
  platform::Result<std::filesystem::path> home_dir() const override { return home; }
};

// Serves the configuration and package getters from members filled once in the constructor. The
// window, menu, tray and hot key builders answer the not_used error, webview_window gives nullptr,
// and exit records its code instead of ending the process.
class TestApp final : public platform::App {
 public:
  // With the system's path service (HOME, XDG_CONFIG_HOME/user-dirs.dirs).
  TestApp() : TestApp(std::make_shared<platform::SystemPaths>()) {}
  // The package's SemVer 1.3.5 and the config's version text "1.3.5" are set separately here. They
  // agree only because both literals match, so a test that changes one must change the other.
  explicit TestApp(std::shared_ptr<const platform::Paths> paths) : paths_(std::move(paths)) {
    package_.name = "zelkor-desktop";
    package_.version = platform::SemVer{1, 3, 5, "", ""};
    package_.description = "Zelkor: заметки Orlimo в трее";
    config_.product_name = "Zelkor";
    config_.version = "1.3.5";
    config_.identifier = "ru.orlimo.zelkor";
  }

  const platform::Config& config() const override { return config_; }
  const platform::PackageInfo& package_info() const override { return package_; }
  platform::Image default_window_icon() const override { return {}; }
  std::vector<std::string> args() const override { return {"zelkor-desktop"}; }
  // The paths pointer given to the constructor must not be null. This returns a reference to the
  // object it holds, which the shared_ptr keeps alive as long as this TestApp.
  const platform::Paths& paths() const override { return *paths_; }

  platform::WindowPtr webview_window(std::string_view) override { return nullptr; }
  platform::Result<platform::WindowPtr> create_webview_window(const platform::WebviewWindowSettings&) override {
    return not_used();
  }
  platform::Result<platform::MenuItemPtr> create_menu_item(std::string, std::string, bool,
                                                           std::optional<std::string>) override {
    return not_used();
  }
  platform::Result<platform::MenuItemPtr> create_separator() override { return not_used(); }
  platform::Result<platform::MenuPtr> create_menu(std::vector<platform::MenuItemPtr>) override { return not_used(); }
  platform::Result<platform::TrayIconPtr> build_tray_icon(platform::TrayIconSettings, platform::MenuEventHandler,
                                                          platform::TrayEventHandler) override {
    return not_used();
  }
  platform::GlobalHotKeys& hotkeys() override { return hotkeys_; }
  platform::DeepLink& deep_link() override { return deep_link_; }
  // Stores the code instead of ending the test process. exit_code stays empty until exit is
  // called, so a test can tell "never called" apart from "called with 0".
  void exit(int code) override { exit_code = code; }

  std::optional<int> exit_code;

 private:
  // Static, so the nested NoHotKeys and NoDeepLink types can call it without an App. Every unused
  // builder and registration answers with this one message.
  static tl::unexpected<std::string> not_used() { return platform::error("not used in these tests"); }

  struct NoHotKeys final : platform::GlobalHotKeys {
    platform::Result<void> register_key(const platform::HotKey&) override { return not_used(); }
  };
  struct NoDeepLink final : platform::DeepLink {
    platform::Result<void> register_all() override { return not_used(); }
    // Accepts the listener and drops it, so no open-url event can ever reach it.
    void on_open_url(platform::OpenUrlListener) override {}
  };

  std::shared_ptr<const platform::Paths> paths_;
  platform::Config config_;
  platform::PackageInfo package_;
  NoHotKeys hotkeys_;
  NoDeepLink deep_link_;
};

}  // namespace zelkor::testing
