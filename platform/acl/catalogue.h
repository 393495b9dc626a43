// Permission catalogues: for each module whose commands a page can call,
// the permissions a grant can name, the module's default set and its named
// sets. All maps are ordered bytewise, a key that is a prefix of a longer
// one sorting first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::acl {

// Fixed identifiers of the platform.
inline constexpr std::string_view kProgramCatalogue = "_program";  // the program's own permissions
inline constexpr std::string_view kCoreCatalogue = "base";         // the core set
inline constexpr std::string_view kDefaultSet = "default";         // every default set's identifier
inline constexpr std::string_view kAllowWord = "allow";
inline constexpr std::string_view kDenyWord = "deny";
inline constexpr std::string_view kPlatformKeyPrefix = "platform:";
inline constexpr char kPlatformKeySeparator = '|';

using ScopeValue = nlohmann::json;

enum class TargetPlatform { Linux, Windows, MacOS, Android, IOS };

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;  // command names of the same module, in order
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> allowed_scopes;
  std::optional<std::vector<ScopeValue>> denied_scopes;
  std::optional<std::vector<TargetPlatform>> platforms;
  std::optional<std::uint64_t> version;  // greater than 0 when present
};

// A member names a permission of the same catalogue by its identifier or,
// in the core set, another catalogue's set as "<catalogue key>:<set id>".
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // in the set's own order
};

struct Catalogue {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;  // named sets beside the default set
  std::optional<nlohmann::json> global_scope_schema;

  const Permission* permission(std::string_view identifier) const;
  // The default set for kDefaultSet, otherwise a named set.
  const PermissionSet* set(std::string_view identifier) const;
};

using CatalogueTable = std::map<std::string, Catalogue, std::less<>>;

// The key a command call carries: an own command's bare name, or
// "platform:<module>|<command>" where a core module's name is its catalogue
// key without the "base:" prefix and a plug-in's is its catalogue key.
std::string command_key(std::string_view catalogue_key, std::string_view command);

// The identifier of the permission that allows (or denies) one command:
// the word, a hyphen, the name with every "_" turned into "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// What a set or a permission stands for, as command keys in member order.
struct Expansion {
  std::vector<std::string> admitted;
  std::vector<std::string> refused;
};

// Fails on an unknown catalogue, set or permission, and on sets that name
// each other in a cycle.
Result<Expansion> expand_set(const CatalogueTable& table, std::string_view catalogue_key,
                             std::string_view set_identifier);
Result<Expansion> expand_permission(const CatalogueTable& table, std::string_view catalogue_key,
                                    std::string_view permission_identifier);

}  // namespace platform::acl
