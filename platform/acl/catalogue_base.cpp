// The core set: no permissions of its own; its default set gathers the
// default sets of the nine core modules.
#include <string>

#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCoreModules[] = {
    "path", "event", "window", "webview", "application", "image", "resources", "menu", "tray",
};

}  // namespace

Catalogue core_set() {
  PermissionSet defaults{std::string(kDefaultSet), "", {}};
  for (std::string_view module : kCoreModules) {
    std::string member(kCoreCatalogue);
    member += ':';
    member += module;
    member += ':';
    member += kDefaultSet;
    defaults.members.push_back(std::move(member));
  }
  Catalogue catalogue;
  catalogue.default_set = std::move(defaults);
  return catalogue;
}

}  // namespace platform::acl::modules
