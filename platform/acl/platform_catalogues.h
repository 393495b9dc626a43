// The platform's permission catalogues: the core set, the nine core modules
// and the deep-link, global hot-key and updater plug-ins. Each module's
// catalogue is generated from its command list by one rule (two
// permissions per command, see make_module_catalogue).
#pragma once

#include <span>
#include <string_view>

#include "platform/acl/catalogue.h"

namespace platform::acl {

// One module as data: its commands in catalogue order (the byte order of
// their allowing permissions) and the commands of its default set in the
// set's own order.
struct ModuleCommands {
  std::string_view catalogue_key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_commands;
};

// For every command C: "allow-C" allowing C alone and "deny-C" denying C
// alone; the default set lists the allowing permission of each default
// command. Nothing else: no description, scopes, platforms or version, no
// named sets, no scope schema.
Catalogue make_module_catalogue(const ModuleCommands& module);

// The twelve modules in catalogue-key order.
std::span<const ModuleCommands> platform_modules();

// The thirteen platform catalogues, keyed as in the table a program hands
// to the platform. Built on first use; the same on every system.
const CatalogueTable& platform_catalogues();

}  // namespace platform::acl
