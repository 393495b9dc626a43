// Application module: the running application as a whole.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "app_hide",                      // hide the application
    "app_show",                      // show the application
    "bundle_type",                   // report the bundle type
    "default_window_icon",           // give the default window icon
    "fetch_data_store_identifiers",  // list the identifiers of the web view's data stores
    "identifier",                    // report the application identifier
    "name",                          // report the application name
    "register_listener",             // register a listener
    "remove_data_store",             // remove a web-view data store
    "remove_listener",               // remove a listener
    "set_app_theme",                 // set the application theme
    "set_dock_visibility",           // show or hide the dock icon
    "supports_multiple_windows",     // report whether several windows are supported
    "toolkit_version",               // report the platform's own version
    "version",                       // report the application version
};

constexpr std::string_view kDefaults[] = {
    "version",         "name",
    "toolkit_version", "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};

}  // namespace

ModuleCommands application() { return {"base:application", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
