// The program's access-control grant as data: its own permission catalogue
// and what the one grant names. The build expands it into the granted
// command table (generate_granted_keys); nothing expands it at run time.
#pragma once

#include <span>
#include <string_view>

#include "platform/acl/catalogue.h"
#include "platform/core/result.h"

namespace zelkor::config {

// "allow-store" (db_where, db_load, db_save, db_aside, open_folder) and
// "allow-updates" (update_check, update_install); no default set, no named
// sets, no scope schema.
platform::acl::Catalogue own_catalogue();

// A permission set or a single permission of one catalogue.
struct GrantMember {
  std::string_view catalogue;
  std::string_view identifier;
  bool is_set;
};

// The core set's default set, the deep-link, global hot-key and updater
// plug-ins' default sets, and both own permissions.
std::span<const GrantMember> program_grant();

// The catalogues the grant is read against: the platform's and the own one
// under "_program".
platform::acl::CatalogueTable grant_catalogues();

// Every key the grant admits, sorted bytewise and without repeats.
platform::Result<std::vector<std::string>> expand_grant();

}  // namespace zelkor::config
