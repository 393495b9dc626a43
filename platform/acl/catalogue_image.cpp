// Image module: images the platform holds for the page.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "from_bytes",  // make an image from encoded bytes
    "from_path",   // make an image from a file path
    "new",         // make an image from raw pixels and a size
    "rgba",        // read an image's RGBA pixels
    "size",        // read an image's size
};

constexpr std::string_view kDefaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};

}  // namespace

ModuleCommands image() { return {"base:image", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
