// Updater plug-in: the plug-in's own update commands (the program's
// update_check and update_install stand in the program's catalogue).
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "check",                 // check for an update
    "download",              // download an update
    "download_and_install",  // download and install an update
    "install",               // install a downloaded update
};

constexpr std::string_view kDefaults[] = {"check", "download", "install", "download_and_install"};

}  // namespace

ModuleCommands updater() { return {"updater", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
