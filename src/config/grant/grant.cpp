/*
 * Holds the program's grant as constant data and expands it into command keys. grant_catalogues
 * joins the platform's catalogues with the own one under kProgramCatalogue. expand_grant reads
 * each grant member against that table, either as a whole set or as a single permission, and
 * gathers the admitted keys. It fails on the first member that refuses any key. The result is
 * sorted and stripped of repeats, so the order of members only decides which refusal is reported.
 */
#include "src/config/grant/grant.h"

#include <algorithm>

#include "platform/acl/platform_catalogues.h"

namespace zelkor::config {

namespace acl = platform::acl;

namespace {

// Copies each command name into the permission's allowed list, in the given order; every other
// field keeps its default.
acl::Permission own_permission(std::string_view identifier, std::span<const std::string_view> commands) {
  acl::Permission permission;
  permission.identifier = std::string(identifier);
  for (std::string_view command : commands) permission.allowed_commands.emplace_back(command);
  return permission;
}

constexpr GrantMember kGrant[] = {
    {"base", "default", true},          {"deep-link", "default", true},
    {"global-hotkey", "default", true}, {"updater", "default", true},
    {"_program", "allow-store", false}, {"_program", "allow-updates", false},
};

}  // namespace

acl::Catalogue own_catalogue() {
  static constexpr std::string_view kStore[] = {"db_where", "db_load", "db_save", "db_aside", "open_folder"};
  static constexpr std::string_view kUpdates[] = {"update_check", "update_install"};
  acl::Catalogue catalogue;
  catalogue.permissions.emplace("allow-store", own_permission("allow-store", kStore));
  catalogue.permissions.emplace("allow-updates", own_permission("allow-updates", kUpdates));
  return catalogue;
}

std::span<const GrantMember> program_grant() { return kGrant; }

acl::CatalogueTable grant_catalogues() {
  acl::CatalogueTable table = acl::platform_catalogues();
  table.emplace(std::string(acl::kProgramCatalogue), own_catalogue());
  return table;
}

platform::Result<std::vector<std::string>> expand_grant() {
  const acl::CatalogueTable table = grant_catalogues();
  std::vector<std::string> keys;
  for (const GrantMember& member : kGrant) {
    auto part = ZELKOR_TRY(member.is_set ? acl::expand_set(table, member.catalogue, member.identifier)
                              : acl::expand_permission(table, member.catalogue, member.identifier));
    if (!part.refused.empty()) return platform::error("the grant refuses " + part.refused.front());
    keys.insert(keys.end(), part.admitted.begin(), part.admitted.end());
  }
  std::sort(keys.begin(), keys.end());
  // A key admitted by two members is left once.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace zelkor::config
