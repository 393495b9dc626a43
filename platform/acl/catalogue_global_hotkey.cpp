// Global hot-key plug-in: system-wide keyboard shortcuts. Its default set
// is present and empty.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "is_registered",   // report whether a shortcut is registered
    "register",        // register shortcuts
    "register_all",    // register all
    "unregister",      // unregister shortcuts
    "unregister_all",  // unregister all shortcuts
};

}  // namespace

ModuleCommands global_hotkey() { return {"global-hotkey", kCommands, {}}; }

}  // namespace platform::acl::modules
