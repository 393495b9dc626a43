// The shared pieces of the platform command modules, and all of them at once.
#include "platform/ipc/platform_commands.h"

#include "platform/acl/catalogue.h"

namespace platform::ipc {

// Entries are registered in order, and the first refused key stops the loop with that error.
// Entries registered before it stay in the router. The vector is taken by value so that each query
// can be moved out.
Result<void> add_queries(Router& router, std::string_view catalogue_key, std::vector<QueryEntry> entries) {
  for (QueryEntry& entry : entries)
    if (auto added = router.add_query(acl::command_key(catalogue_key, entry.name), std::move(entry.query)); !added)
      return added;
  return {};
}

std::string string_arg(const Invoke& call, const char* key) {
  const Json& args = call.args.json();
  // Returns "" both when the key is absent and when its value is not a string, so callers cannot
  // tell these apart from a real empty string.
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

std::optional<std::string> CurrentLink::get() const {
  // Locked because the link module and whoever hands links in share this object.
  std::lock_guard lock(mutex_);
  return link_;
}

void CurrentLink::set(std::string link) {
  std::lock_guard lock(mutex_);
  link_ = std::move(link);
}

Result<std::unique_ptr<PlatformCommands>> PlatformCommands::add_all(Router& router, App& app,
                                                                    backend::WindowSystem& windows,
                                                                    Services services) {
  // The constructor is private, so add_all is the only way to build one. The event, link and
  // updater modules are given references to its members.
  std::unique_ptr<PlatformCommands> commands(new PlatformCommands(std::move(services.first_link)));
  // Built first so that the event module's after-emit observer updates current_link_ and calls the
  // delivery that was passed in.
  EmitObserver links = new_link_observer(commands->current_link_, std::move(services.deliver_links));
  // Every module in the braced list is registered, left to right, before any result is checked. A
  // failure does not stop later registrations; the loop reports the first failure in list order,
  // prefixed.
  for (auto added : {add_application_commands(router, app, std::move(services.toolkit_version)),
                     add_path_commands(router, app.paths()),
                     add_event_commands(router, commands->events_, windows, std::move(links)),
                     add_deep_link_commands(router, commands->current_link_),
                     add_window_commands(router, windows),
                     add_webview_commands(router, windows),
                     add_updater_commands(router, app, commands->downloads_),
                     add_unsupported_commands(router)})
    if (!added) return error("platform commands: " + added.error());
  return commands;
}

}  // namespace platform::ipc
