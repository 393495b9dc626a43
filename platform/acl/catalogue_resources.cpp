// Resources module: objects the platform holds on the page's behalf.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "close",  // close a resource that the platform holds for the page, by its id
};

constexpr std::string_view kDefaults[] = {"close"};

}  // namespace

ModuleCommands resources() { return {"base:resources", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
