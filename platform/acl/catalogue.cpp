/*
 * Turns permission catalogues into the command keys a call carries. expand_set walks a set's
 * members in order: a member without a colon is a permission of the current catalogue, expanded by
 * expand_permission into admitted and refused keys through command_key, while "<catalogue
 * key>:<set id>" recurses into that set one level deeper. Each part's keys are appended in member
 * order, with duplicates kept. The first failing member fails the whole expansion.
 */
#include "platform/acl/catalogue.h"

#include <algorithm>

namespace platform::acl {

namespace {

// Deeper nesting than this can only come from sets naming each other.
constexpr int kMaxSetDepth = 8;

// Only the part after the word and its hyphen is rewritten, so "allow" with "set_app_theme" gives
// "allow-set-app-theme" and the word itself is never touched.
std::string identifier_for(std::string_view word, std::string_view command) {
  std::string id(word);
  id += '-';
  id += command;
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(word.size()) + 1, id.end(), '_', '-');
  return id;
}

void append_keys(std::vector<std::string>& out, std::string_view catalogue_key,
                 const std::vector<std::string>& commands) {
  for (const std::string& command : commands) out.push_back(command_key(catalogue_key, command));
}

// Keys are moved, not copied, and appended after what is already there, so member order carries
// into the result.
void append(Expansion& into, Expansion&& from) {
  for (std::string& key : from.admitted) into.admitted.push_back(std::move(key));
  for (std::string& key : from.refused) into.refused.push_back(std::move(key));
}

Result<Expansion> expand_set_at(const CatalogueTable& table, std::string_view catalogue_key,
                                std::string_view set_identifier, int depth);

Result<Expansion> expand_member(const CatalogueTable& table, std::string_view catalogue_key,
                                std::string_view member, int depth) {
  // "<catalogue key>:<set id>"; catalogue keys hold colons themselves, so
  // the set id is what follows the last one.
  const std::size_t colon = member.rfind(':');
  // A permission does not recurse, so depth stays the same here; only set references add a level.
  if (colon == std::string_view::npos) return expand_permission(table, catalogue_key, member);
  // For "base:window:default" the last colon splits it into catalogue "base:window" and set
  // "default".
  return expand_set_at(table, member.substr(0, colon), member.substr(colon + 1), depth + 1);
}

Result<Expansion> expand_set_at(const CatalogueTable& table, std::string_view catalogue_key,
                                std::string_view set_identifier, int depth) {
  // expand_set starts at depth 0, so chains up to nine sets deep pass; a cycle keeps adding levels
  // until this error stops it instead of recursing forever.
  if (depth > kMaxSetDepth) {
    return error("permission sets nest too deeply at " + std::string(catalogue_key) + ":" +
                 std::string(set_identifier));
  }
  const auto catalogue = table.find(catalogue_key);
  if (catalogue == table.end()) return error("unknown permission catalogue " + std::string(catalogue_key));
  const PermissionSet* set = catalogue->second.set(set_identifier);
  if (set == nullptr) {
    return error("unknown permission set " + std::string(catalogue_key) + ":" + std::string(set_identifier));
  }
  Expansion out;
  for (const std::string& member : set->members) {
    auto part = expand_member(table, catalogue_key, member, depth);
    // Keys gathered from earlier members are dropped along with the failure.
    if (!part) return error(std::move(part.error()));
    append(out, std::move(*part));
  }
  return out;
}

}  // namespace

const Permission* Catalogue::permission(std::string_view identifier) const {
  const auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionSet* Catalogue::set(std::string_view identifier) const {
  // The default set lives apart from the named sets, so a named set called kDefaultSet in sets is
  // never returned.
  if (identifier == kDefaultSet) return default_set ? &*default_set : nullptr;
  const auto it = sets.find(identifier);
  return it == sets.end() ? nullptr : &it->second;
}

std::string command_key(std::string_view catalogue_key, std::string_view command) {
  // "_program" with "foo" gives "foo"; "base:window" with "title" gives "platform:window|title";
  // "deep-link" with "register" gives "platform:deep-link|register".
  if (catalogue_key == kProgramCatalogue) return std::string(command);
  std::string module(catalogue_key);
  const std::string core_prefix = std::string(kCoreCatalogue) + ":";
  if (catalogue_key.starts_with(core_prefix)) module.erase(0, core_prefix.size());
  std::string key(kPlatformKeyPrefix);
  key += module;
  key += kPlatformKeySeparator;
  key += command;
  return key;
}

std::string allow_identifier(std::string_view command) { return identifier_for(kAllowWord, command); }
std::string deny_identifier(std::string_view command) { return identifier_for(kDenyWord, command); }

Result<Expansion> expand_set(const CatalogueTable& table, std::string_view catalogue_key,
                             std::string_view set_identifier) {
  return expand_set_at(table, catalogue_key, set_identifier, 0);
}

Result<Expansion> expand_permission(const CatalogueTable& table, std::string_view catalogue_key,
                                    std::string_view permission_identifier) {
  const auto catalogue = table.find(catalogue_key);
  if (catalogue == table.end()) return error("unknown permission catalogue " + std::string(catalogue_key));
  const Permission* permission = catalogue->second.permission(permission_identifier);
  if (permission == nullptr) {
    return error("unknown permission " + std::string(catalogue_key) + ":" +
                 std::string(permission_identifier));
  }
  Expansion out;
  // Keys are built under the permission's own catalogue, so a permission can name only its own
  // module's commands.
  append_keys(out.admitted, catalogue_key, permission->allowed_commands);
  append_keys(out.refused, catalogue_key, permission->denied_commands);
  return out;
}

}  // namespace platform::acl
