// Menu module: menus and their items.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "append",                    // append items
    "create_default",            // create the default menu
    "get",                       // get an item by id
    "insert",                    // insert items at a position
    "is_checked",                // report whether a check item is checked
    "is_enabled",                // report whether an item is enabled
    "items",                     // list the items
    "new",                       // create a menu or an item
    "popup",                     // pop the menu up
    "prepend",                   // prepend items
    "remove",                    // remove an item
    "remove_at",                 // remove the item at a position
    "set_accelerator",           // set an item's accelerator
    "set_as_app_menu",           // make the menu the application menu
    "set_as_help_menu_macos",    // make the menu the application's Help menu (macOS)
    "set_as_window_menu",        // make the menu a window's menu
    "set_as_window_menu_macos",  // make the menu the application's Window menu (macOS)
    "set_checked",               // check or uncheck a check item
    "set_enabled",               // enable or disable an item
    "set_icon",                  // set an item's icon
    "set_text",                  // set an item's text
    "text",                      // read an item's text
};

constexpr std::string_view kDefaults[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_window_menu_macos",
    "set_as_help_menu_macos",
    "is_checked",
    "set_checked",
    "set_icon",
};

}  // namespace

ModuleCommands menu() { return {"base:menu", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
