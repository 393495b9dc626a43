// Window module: top-level windows, their monitors and the cursor.
#include "platform/acl/catalogue_modules.h"

namespace platform::acl::modules {

namespace {

constexpr std::string_view kCommands[] = {
    "activity_name",                  // report the activity name
    "available_monitors",             // list the available monitors
    "center",                         // centre
    "close",                          // close
    "create",                         // create
    "current_monitor",                // report the current monitor
    "cursor_position",                // report the cursor position
    "destroy",                        // destroy
    "get_all_windows",                // list all windows
    "hide",                           // hide
    "inner_position",                 // report the inner position
    "inner_size",                     // report the inner size
    "internal_toggle_maximize",       // internal maximize toggle
    "is_always_on_top",               // report whether always on top
    "is_closable",                    // report whether closable
    "is_decorated",                   // report whether decorated
    "is_enabled",                     // report whether enabled
    "is_focused",                     // report whether focused
    "is_fullscreen",                  // report whether full screen
    "is_maximizable",                 // report whether maximizable
    "is_maximized",                   // report whether maximized
    "is_minimizable",                 // report whether minimizable
    "is_minimized",                   // report whether minimized
    "is_resizable",                   // report whether resizable
    "is_visible",                     // report whether visible
    "maximize",                       // maximize
    "minimize",                       // minimize
    "monitor_from_point",             // find the monitor at a point
    "outer_position",                 // report the outer position
    "outer_size",                     // report the outer size
    "primary_monitor",                // report the primary monitor
    "request_user_attention",         // request the user's attention
    "scale_factor",                   // report the scale factor
    "scene_identifier",               // report the scene identifier
    "set_always_on_bottom",           // keep below other windows
    "set_always_on_top",              // keep above other windows
    "set_background_color",           // set the background colour
    "set_badge_count",                // set the badge count
    "set_badge_label",                // set the badge label
    "set_closable",                   // set closable
    "set_content_protection",         // set content protection
    "set_cursor_grab",                // grab the cursor
    "set_cursor_icon",                // set the cursor icon
    "set_cursor_position",            // move the cursor
    "set_cursor_visible",             // show or hide the cursor
    "set_decorations",                // set decorations
    "set_effects",                    // set window effects
    "set_enabled",                    // enable or disable
    "set_focus",                      // focus
    "set_focusable",                  // set focusable
    "set_fullscreen",                 // set full screen
    "set_icon",                       // set the icon
    "set_ignore_cursor_events",       // let cursor events pass through
    "set_max_size",                   // set the maximum size
    "set_maximizable",                // set maximizable
    "set_min_size",                   // set the minimum size
    "set_minimizable",                // set minimizable
    "set_overlay_icon",               // set the overlay icon
    "set_position",                   // set the position
    "set_progress_bar",               // set the progress bar
    "set_resizable",                  // set resizable
    "set_shadow",                     // set the shadow
    "set_simple_fullscreen",          // set simple full screen
    "set_size",                       // set the size
    "set_size_constraints",           // set size constraints
    "set_skip_taskbar",               // set skip-taskbar
    "set_theme",                      // set the theme
    "set_title",                      // set the title
    "set_title_bar_style",            // set the title-bar style
    "set_visible_on_all_workspaces",  // set visible on all workspaces
    "show",                           // show
    "start_dragging",                 // start dragging the window
    "start_resize_dragging",          // start resizing by dragging
    "theme",                          // report the theme
    "title",                          // report the title
    "toggle_maximize",                // toggle maximize
    "unmaximize",                     // unmaximize
    "unminimize",                     // unminimize
};

// Queries that change nothing, and the internal maximize toggle (apart
// from the plain "toggle_maximize", which stays out).
constexpr std::string_view kDefaults[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

}  // namespace

ModuleCommands window() { return {"base:window", kCommands, kDefaults}; }

}  // namespace platform::acl::modules
