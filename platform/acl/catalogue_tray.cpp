// Tray module: icons in the system tray.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "get_by_id",               // find a tray icon by id
    "new",                     // create a tray icon
    "remove_by_id",            // remove a tray icon by id
    "set_icon",                // set the icon image
    "set_icon_as_template",    // set whether the icon image is a template
    "set_icon_with_template",  // set the icon image and whether it is a template together
    "set_menu",                // set the tray menu
    "set_menu_on_left_click",  // choose whether a left click opens the menu
    "set_temp_dir_path",       // set the folder for temporary icon files
    "set_title",               // set the title
    "set_tooltip",             // set the tooltip
    "set_visible",             // show or hide the tray icon
};

constexpr std::string_view kDefaults[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_template",
    "set_menu_on_left_click",
};

}  // namespace

ModuleCommands tray() { return {"base:tray", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
