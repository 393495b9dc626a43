#include "src/config/access_control.h"

#include <string>
#include <utility>
#include <vector>

#include "src/config/granted_keys.h"

namespace zelkor::config {

namespace acl = platform::acl;

namespace {

constexpr std::string_view kMainWindow = "main";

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

std::shared_ptr<const acl::AclData> build_access_control(std::string_view builtin_origin) {
  auto data = std::make_shared<acl::AclData>();
  data->catalogues = grant_catalogues();

  const std::string origin(builtin_origin);
  // Compiled once and shared by every key: start-up stays short, which a
  // second launch (it builds this too before it hands over) needs.
  const std::vector<acl::GrantEntry> entries = entries_for(origin, origin + "/*");
  for (std::string_view key : kGrantedKeys) data->granted.emplace(std::string(key), entries);
  data->has_own_permissions = true;
  return data;
}

}  // namespace zelkor::config
