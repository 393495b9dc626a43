// The platform's own page commands, one module per file, each a table of
// handlers registered with the router under their full keys. They are
// written against the application and window-system interfaces only, so
// every backend gets the same commands and the fake can run them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/window_system.h"
#include "platform/core/app.h"
#include "platform/ipc/download_cache.h"
#include "platform/ipc/event_bus.h"
#include "platform/ipc/router.h"

namespace platform::ipc {

// The event a page emits to deliver links as if the system had opened them.
inline constexpr std::string_view kNewLinkEvent = "deep-link://new-url";

// One command of a module: its name and how it answers.
struct QueryEntry {
  std::string_view name;
  Router::Query query;
};

// Registers each entry under command_key(catalogue_key, name).
Result<void> add_queries(Router& router, std::string_view catalogue_key, std::vector<QueryEntry> entries);

// The text under `key` of an object argument, else "".
std::string string_arg(const Invoke& call, const char* key);

// Runs after an event went to its listeners.
using EmitObserver = std::function<void(const std::string& event, const Json& payload)>;
// Hands links to the link plug-in's listeners.
using LinkDelivery = std::function<void(const OpenUrlEvent& links)>;

// The link the program was last opened with; shared by the link module and
// whoever hands links in.
class CurrentLink {
 public:
  explicit CurrentLink(std::optional<std::string> first = std::nullopt) : link_(std::move(first)) {}
  std::optional<std::string> get() const;
  void set(std::string link);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> link_;
};

Result<void> add_application_commands(Router& router, const App& app, std::string toolkit_version);
Result<void> add_path_commands(Router& router, const Paths& paths);
Result<void> add_event_commands(Router& router, EventBus& events, backend::WindowSystem& windows,
                                EmitObserver after_emit);
// An emitted kNewLinkEvent with a list of valid URLs becomes the current
// link and is delivered on a task, when there is a delivery.
Result<void> add_deep_link_commands(Router& router, CurrentLink& current);
EmitObserver new_link_observer(CurrentLink& current, LinkDelivery deliver);
Result<void> add_window_commands(Router& router, backend::WindowSystem& windows);
Result<void> add_webview_commands(Router& router, backend::WindowSystem& windows);
Result<void> add_updater_commands(Router& router, App& app, std::shared_ptr<DownloadCache> downloads);
// The image, menu and tray commands this platform does not offer, and the
// resources module, which has nothing to close.
Result<void> add_unsupported_commands(Router& router);

// Every module above with its state, registered with one router.
class PlatformCommands {
 public:
  struct Services {
    std::string toolkit_version;              // e.g. "WebKitGTK 2.44.1"
    std::optional<std::string> first_link;    // the link the program was started with
    LinkDelivery deliver_links;               // empty without the link plug-in
  };

  static Result<std::unique_ptr<PlatformCommands>> add_all(Router& router, App& app,
                                                            backend::WindowSystem& windows, Services services);

  EventBus& events() { return events_; }
  CurrentLink& current_link() { return current_link_; }

 private:
  explicit PlatformCommands(std::optional<std::string> first_link) : current_link_(std::move(first_link)) {}

  EventBus events_;
  CurrentLink current_link_;
  std::shared_ptr<DownloadCache> downloads_ = std::make_shared<DownloadCache>();
};

}  // namespace platform::ipc
