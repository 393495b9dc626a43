/*
 * Builds the platform's catalogue table once, from the core set plus one generated catalogue per
 * module of platform_modules(). Each generated catalogue has an allow and a deny permission per
 * command, and a default set of allow identifiers.
 */
#include "platform/acl/platform_catalogues.h"

#include <array>
#include <string>

#include "platform/acl/catalogue_modules.h"

namespace platform::acl {

Catalogue make_module_catalogue(const ModuleCommands& module) {
  Catalogue catalogue;
  for (std::string_view command : module.commands) {
    Permission allow;
    allow.identifier = allow_identifier(command);
    allow.allowed_commands.emplace_back(command);
    Permission deny;
    deny.identifier = deny_identifier(command);
    deny.denied_commands.emplace_back(command);
    // The keys are copies because emplace would otherwise build key and value from the same
    // Permission, and the stored value could lose its identifier.
    std::string allow_key = allow.identifier;
    std::string deny_key = deny.identifier;
    // emplace keeps the first entry for a key, so a command listed twice keeps its first pair.
    catalogue.permissions.emplace(std::move(allow_key), std::move(allow));
    catalogue.permissions.emplace(std::move(deny_key), std::move(deny));
  }
  PermissionSet defaults{std::string(kDefaultSet), "", {}};
  for (std::string_view command : module.default_commands)
    defaults.members.push_back(allow_identifier(command));
  catalogue.default_set = std::move(defaults);
  return catalogue;
}

std::span<const ModuleCommands> platform_modules() {
  static const std::array<ModuleCommands, 12> modules = {
      modules::application(), modules::event(),     modules::image(),         modules::menu(),
      modules::path(),        modules::resources(), modules::tray(),          modules::webview(),
      modules::window(),      modules::deep_link(), modules::global_hotkey(), modules::updater(),
  };
  return modules;
}

const CatalogueTable& platform_catalogues() {
  // Built by the first call under the language's thread-safe static initialization; later calls
  // share it.
  static const CatalogueTable table = [] {
    CatalogueTable built;
    built.emplace(std::string(kCoreCatalogue), modules::core_set());
    for (const ModuleCommands& module : platform_modules()) {
      built.emplace(std::string(module.catalogue_key), make_module_catalogue(module));
    }
    return built;
  }();
  return table;
}

}  // namespace platform::acl
