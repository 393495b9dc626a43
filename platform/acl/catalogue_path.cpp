// Path module: path text and the system's base folders.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "basename",           // last component of a path
    "dirname",            // folder part of a path
    "extname",            // extension of a path
    "is_absolute",        // report whether a path is absolute
    "join",               // join path parts
    "normalize",          // normalize a path
    "resolve",            // resolve a sequence of paths to one absolute path
    "resolve_directory",  // resolve one of the system's base folders
};

constexpr std::string_view kDefaults[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

}  // namespace

ModuleCommands path() { return {"base:path", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
