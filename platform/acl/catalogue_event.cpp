// Event module: named events between pages and the program.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "emit",      // send an event to every listener
    "emit_to",   // send an event to one target
    "listen",    // listen for an event
    "unlisten",  // stop listening
};

constexpr std::string_view kDefaults[] = {"listen", "unlisten", "emit", "emit_to"};

}  // namespace

ModuleCommands event() { return {"base:event", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
