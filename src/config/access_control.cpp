#include "src/config/access_control.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/acl/platform_catalogues.h"

namespace zelkor::config {

namespace acl = platform::acl;

namespace {

constexpr std::string_view kMainWindow = "main";

// The program's one grant, expanded: the core set's default set, the
// deep-link and updater plug-ins' default sets and both own permissions.
// Written out rather than expanded at run time; a test checks it against
// the expansion through the catalogues.
struct GrantedModule {
  std::string_view catalogue_key;
  std::span<const std::string_view> commands;
};

constexpr std::string_view kOwn[] = {
    "db_aside", "db_load", "db_save", "db_where", "open_folder", "update_check", "update_install",
};
constexpr std::string_view kApplication[] = {
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "toolkit_version",   "version",
};
constexpr std::string_view kDeepLink[] = {"get_current"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenu[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_macos",
    "set_as_window_menu",
    "set_as_window_menu_macos",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr std::string_view kPath[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kTray[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_template",
    "set_menu",
    "set_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view kUpdater[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view kWebview[] = {
    "get_all_webviews",
    "internal_toggle_devtools",
    "webview_position",
    "webview_size",
};
constexpr std::string_view kWindow[] = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title",
};

constexpr GrantedModule kGranted[] = {
    {acl::kProgramCatalogue, kOwn}, {"base:application", kApplication},
    {"deep-link", kDeepLink},       {"base:event", kEvent},
    {"base:image", kImage},         {"base:menu", kMenu},
    {"base:path", kPath},           {"base:resources", kResources},
    {"base:tray", kTray},           {"updater", kUpdater},
    {"base:webview", kWebview},     {"base:window", kWindow},
};

acl::Permission own_permission(std::string_view identifier, std::span<const std::string_view> commands) {
  acl::Permission permission;
  permission.identifier = std::string(identifier);
  for (std::string_view command : commands) permission.allowed_commands.emplace_back(command);
  return permission;
}

// Appends an entry for the main window, no web view and no scope; a page
// context that did not compile adds nothing.
void add_main_window_entry(std::vector<acl::GrantEntry>& entries,
                           platform::Result<acl::PageContext> context) {
  auto window = acl::Glob::compile(kMainWindow);
  if (!context || !window) return;
  acl::GrantEntry entry{std::move(*context), {}, {}, std::nullopt};
  entry.windows.push_back(std::move(*window));
  entries.push_back(std::move(entry));
}

// Local first, then the origin, then the origin followed by "/*".
std::vector<acl::GrantEntry> entries_for(const std::string& origin, const std::string& origin_any_path) {
  std::vector<acl::GrantEntry> entries;
  entries.reserve(3);
  add_main_window_entry(entries, acl::PageContext::local());
  add_main_window_entry(entries, acl::PageContext::remote(origin));
  add_main_window_entry(entries, acl::PageContext::remote(origin_any_path));
  return entries;
}

}  // namespace

acl::Catalogue own_catalogue() {
  static constexpr std::string_view kStore[] = {"db_where", "db_load", "db_save", "db_aside", "open_folder"};
  static constexpr std::string_view kUpdates[] = {"update_check", "update_install"};
  acl::Catalogue catalogue;
  catalogue.permissions.emplace("allow-store", own_permission("allow-store", kStore));
  catalogue.permissions.emplace("allow-updates", own_permission("allow-updates", kUpdates));
  return catalogue;
}

std::shared_ptr<const acl::AclData> build_access_control(std::string_view builtin_origin) {
  auto data = std::make_shared<acl::AclData>();
  data->catalogues = acl::platform_catalogues();
  data->catalogues.emplace(std::string(acl::kProgramCatalogue), own_catalogue());

  const std::string origin(builtin_origin);
  // Compiled once and shared by every key: start-up stays short, which a
  // second launch (it builds this too before it hands over) needs.
  const std::vector<acl::GrantEntry> entries = entries_for(origin, origin + "/*");
  for (const GrantedModule& module : kGranted) {
    for (std::string_view command : module.commands)
      data->granted.emplace(acl::command_key(module.catalogue_key, command), entries);
  }
  data->has_own_permissions = true;
  return data;
}

}  // namespace zelkor::config
