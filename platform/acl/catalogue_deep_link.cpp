// Deep-link plug-in: links of the program's own scheme.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "get_current",    // report the current links
    "is_registered",  // report whether the scheme is registered
    "register",       // register the scheme
    "unregister",     // unregister the scheme
};

constexpr std::string_view kDefaults[] = {"get_current"};

}  // namespace

ModuleCommands deep_link() { return {"deep-link", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
