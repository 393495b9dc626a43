// The interfaces a program sees of the platform: the application handle,
// web-view windows, tray, global hot keys, links, and the application
// definition it runs. The GTK backend implements them for real, the testing
// backend records every call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/config.h"
#include "platform/core/hotkey.h"
#include "platform/core/image.h"
#include "platform/core/invoke.h"
#include "platform/core/paths.h"
#include "platform/core/result.h"
#include "platform/url/url.h"

namespace platform {

class App;

namespace updater {
class UpdateService;
}

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  PhysicalSize work_area;  // the screen less panels, physical pixels
  double scale_factor = 1;
};

// A window that holds exactly one web view under the window's own label.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  // A hidden or iconified window is not visible.
  virtual Result<bool> is_visible() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  // Logical sizes that are not whole numbers are rounded to the nearest pixel.
  virtual Result<void> set_inner_size(LogicalSize size) = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> navigate(const url::Url& address) = 0;
};
using WindowPtr = std::shared_ptr<Window>;

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };
  Kind kind = Kind::CloseRequested;
  // Set by a listener to refuse a close request.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};
using WindowEventListener = std::function<void(Window&, WindowEvent&)>;

// What `create_webview_window` is given; everything else is the platform's
// default (a new window is visible).
struct WebviewWindowSettings {
  std::string label;
  url::Url url;
  std::string title;
  LogicalSize inner_size;
  std::optional<std::string> user_agent;
};

// ---- tray --------------------------------------------------------------

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;
  bool separator = false;
};
using MenuItemPtr = std::shared_ptr<const MenuItem>;

struct Menu {
  std::vector<MenuItemPtr> items;  // display order; one item may stand twice
};
using MenuPtr = std::shared_ptr<const Menu>;

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  std::string id;
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

using MenuEventHandler = std::function<void(App&, const std::string& item_id)>;
using TrayEventHandler = std::function<void(App&, const TrayIconEvent&)>;

struct TrayIconSettings {
  std::string id;
  Image icon;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  MenuPtr menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::string id() const = 0;
};
using TrayIconPtr = std::shared_ptr<TrayIcon>;

// ---- global hot keys ------------------------------------------------------

using HotKeyHandler = std::function<void(App&, const HotKey&, HotKeyState)>;

class GlobalHotKeys {
 public:
  virtual ~GlobalHotKeys() = default;
  // Carried over to the main thread; an error has a readable text.
  virtual Result<void> register_key(const HotKey& key) = 0;

  // Where the desktop answers a registration later (a portal that may ask
  // its user first), a key it does not bind after all comes here, with a
  // readable text, once the answer is in or the wait for it has run out.
  using LateFailureListener = std::function<void(const HotKey&, const std::string& error)>;
  virtual void on_late_failure(LateFailureListener listener) { (void)listener; }
};

// ---- links ----------------------------------------------------------------

struct OpenUrlEvent {
  std::vector<url::Url> urls;
};
using OpenUrlListener = std::function<void(const OpenUrlEvent&)>;

class DeepLink {
 public:
  virtual ~DeepLink() = default;
  // Registers the configured schemes at run time. This platform declares
  // them in the packaging instead, so it registers nothing and answers an error.
  virtual Result<void> register_all() = 0;
  // Called for every link delivered while the program runs, on the thread
  // that delivers it; the subscription lasts for the life of the program.
  virtual void on_open_url(OpenUrlListener listener) = 0;
};

// ---- the application handle -------------------------------------------

class App {
 public:
  virtual ~App() = default;

  virtual const Config& config() const = 0;
  virtual const PackageInfo& package_info() const = 0;
  virtual Image default_window_icon() const = 0;
  // Launch arguments as text, the program's own path first; bytes that are
  // not valid UTF-8 are replaced.
  virtual std::vector<std::string> args() const = 0;
  virtual const Paths& paths() const = 0;

  // The window whose web view has this label, when that window holds exactly
  // that one web view; else none.
  virtual WindowPtr webview_window(std::string_view label) = 0;
  virtual Result<WindowPtr> create_webview_window(const WebviewWindowSettings& settings) = 0;

  virtual Result<MenuItemPtr> create_menu_item(std::string id, std::string label, bool enabled,
                                               std::optional<std::string> accelerator) = 0;
  virtual Result<MenuItemPtr> create_separator() = 0;
  virtual Result<MenuPtr> create_menu(std::vector<MenuItemPtr> items) = 0;
  // The platform keeps the icon for the life of the program once built.
  virtual Result<TrayIconPtr> build_tray_icon(TrayIconSettings settings, MenuEventHandler on_menu,
                                              TrayEventHandler on_click) = 0;

  virtual GlobalHotKeys& hotkeys() = 0;
  virtual DeepLink& deep_link() = 0;

  // Ends the event loop and the process with this code.
  virtual void exit(int code) = 0;

  // The application updater, set up from the configuration's updater
  // section with the program version as the current version.
  virtual Result<std::shared_ptr<updater::UpdateService>> updater() {
    return error("this platform has no updater");
  }

  // Ends the program in an orderly way and starts the installed executable
  // again with the same arguments. Does not return on success.
  virtual void restart() {}
};

// ---- the application definition -----------------------------------------

using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<Result<void>(App&)>;

struct SingleInstancePlugin {
  SecondInstanceHandler on_second_instance;
};
struct UpdaterPlugin {};
struct DeepLinkPlugin {};
struct GlobalHotKeyPlugin {
  HotKeyHandler handler;
};
using Plugin = std::variant<SingleInstancePlugin, UpdaterPlugin, DeepLinkPlugin, GlobalHotKeyPlugin>;

// Records plug-ins (initialised in the order added) and handlers; `run`
// builds the application with a configuration and runs its event loop.
class Builder {
 public:
  Builder& plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  Builder& invoke_handler(ipc::CommandHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& on_window_event(WindowEventListener listener) {
    window_listener_ = std::move(listener);
    return *this;
  }

  const std::vector<Plugin>& plugins() const { return plugins_; }
  const ipc::CommandHandler& command_handler() const { return invoke_handler_; }
  const WindowEventListener& window_listener() const { return window_listener_; }

  // Returns only when the loop ends without an error, or with the error that
  // kept the application from being built or started. Implemented by the backend.
  Result<void> run(Context context) &&;

 private:
  std::vector<Plugin> plugins_;
  ipc::CommandHandler invoke_handler_;
  SetupHook setup_;
  WindowEventListener window_listener_;
};

}  // namespace platform
