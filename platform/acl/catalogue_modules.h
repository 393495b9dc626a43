// Internal: one function per module, each defined in catalogue_<module>.cpp.
#pragma once

#include "platform/acl/platform_catalogues.h"

namespace platform::acl::modules {

ModuleCommands application();
ModuleCommands event();
ModuleCommands image();
ModuleCommands menu();
ModuleCommands path();
ModuleCommands resources();
ModuleCommands tray();
ModuleCommands webview();
ModuleCommands window();
ModuleCommands deep_link();
ModuleCommands global_hotkey();
ModuleCommands updater();

// The core set: its default set gathers the core modules' default sets.
Catalogue core_set();

}  // namespace platform::acl::modules
