// Web-view module: the web views inside windows.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "clear_all_browsing_data",       // clear all browsing data
    "create_webview",                // create a web view
    "create_webview_window",         // create a window with a web view
    "get_all_webviews",              // list all web views
    "internal_toggle_devtools",      // internal developer-tools toggle
    "print",                         // print the page
    "reparent",                      // move a web view into another window
    "set_webview_auto_resize",       // set automatic resizing
    "set_webview_background_color",  // set the background colour
    "set_webview_focus",             // focus the web view
    "set_webview_position",          // set the position
    "set_webview_size",              // set the size
    "set_webview_zoom",              // set the zoom
    "webview_close",                 // close a web view
    "webview_hide",                  // hide a web view
    "webview_position",              // report a web view's position
    "webview_show",                  // show a web view
    "webview_size",                  // report a web view's size
};

constexpr std::string_view kDefaults[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

}  // namespace

ModuleCommands webview() { return {"base:webview", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
