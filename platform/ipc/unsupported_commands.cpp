// Modules whose commands a page may call but this platform does not offer:
// each answers that it is not supported. The resources module's one
// command has nothing to close and answers null.
#include <array>

#include "platform/acl/platform_catalogues.h"
#include "platform/ipc/platform_commands.h"

namespace platform::ipc {

Result<void> add_unsupported_commands(Router& router) {
  for (const acl::ModuleCommands& module : acl::platform_modules()) {
    std::string_view key = module.catalogue_key;
    const bool resources = key == "base:resources";
    if (!resources && key != "base:image" && key != "base:menu" && key != "base:tray") continue;
    std::string name(key.substr(key.find(':') + 1));
    std::vector<QueryEntry> entries;
    for (std::string_view command : module.default_commands)
      entries.push_back({command, [resources, name](const Invoke&) -> Result<Json> {
                           if (resources) return Json(nullptr);
                           return error("the " + name + " commands are not supported on this platform");
                         }});
    if (auto added = add_queries(router, key, std::move(entries)); !added) return added;
  }
  return {};
}

}  // namespace platform::ipc
