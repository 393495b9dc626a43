#include <algorithm>

#include "platform/acl/acl.h"

namespace platform::acl {

namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(), [&](const Glob& glob) { return glob.matches(label); });
}

}  // namespace

std::string refusal_message(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool needs_check(const AclData& acl, std::string_view key, const ipc::Caller& caller) {
  return acl.has_own_permissions || !caller.local || key.starts_with(kPlatformKeyPrefix);
}

Result<std::vector<const GrantEntry*>> check(const AclData& acl, std::string_view key,
                                             const ipc::Caller& caller) {
  // 1. A refused key is refused outright.
  if (acl.refused.contains(key)) return error(refusal_message(key));

  // 2. Exact, bytewise lookup. (This platform has no channel mechanism, so
  //    there is no internal channel-fetch command to let through.)
  const auto found = acl.granted.find(key);
  if (found == acl.granted.end()) return error(refusal_message(key));

  // 3. Keep the entries whose page context matches and whose web-view or
  //    window patterns take the caller's labels.
  std::vector<const GrantEntry*> kept;
  for (const GrantEntry& entry : found->second) {
    if (!entry.context.matches(caller)) continue;
    if (any_matches(entry.webviews, caller.webview_label) ||
        any_matches(entry.windows, caller.window_label)) {
      kept.push_back(&entry);
    }
  }

  // 4. None kept: refused.
  if (kept.empty()) return error(refusal_message(key));
  return kept;
}

}  // namespace platform::acl
