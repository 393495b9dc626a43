// The program's access-control data: its catalogue table and the granted
// command table, checked against the expansion of its grant.
#include "src/config/access_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/acl/platform_catalogues.h"

namespace {

using namespace platform::acl;

constexpr const char* kOrigin = "https://zelkor.orlimo.ru";

// Builds the access control once for the whole suite and shares it, read-only, among the tests;
// the pointer is released after the last test.
class AccessControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { acl_ = zelkor::config::build_access_control(kOrigin); }
  static void TearDownTestSuite() { acl_.reset(); }
  static std::shared_ptr<const AclData> acl_;
};
std::shared_ptr<const AclData> AccessControl::acl_;

// Collects the granted table's keys in its iteration order. The comparisons below against sorted
// vectors expect that order to be bytewise.
std::vector<std::string> granted_keys(const AclData& acl) {
  std::vector<std::string> keys;
  for (const auto& [key, entries] : acl.granted) keys.push_back(key);
  return keys;
}

// Fourteen catalogues: the own "_program" plus thirteen from the platform, in bytewise key order.
// The underscore sorts before lowercase letters, so "_program" comes first.
TEST_F(AccessControl, CatalogueTableHoldsFourteenCataloguesInOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, catalogue] : acl_->catalogues) keys.push_back(key);
  const std::vector<std::string> expected = {
      "_program",    "base",      "base:application", "base:event", "base:image",
      "base:menu",   "base:path", "base:resources",   "base:tray",  "base:webview",
      "base:window", "deep-link", "global-hotkey",    "updater",
  };
  EXPECT_EQ(keys, expected);
  std::size_t permissions = 0;
  for (const auto& [key, catalogue] : acl_->catalogues) permissions += catalogue.permissions.size();
  // The sum counts every catalogue's permissions, the own two included.
  EXPECT_EQ(permissions, 354u);
}

TEST_F(AccessControl, OwnCatalogueAllowsSeveralCommandsPerPermission) {
  const Catalogue& own = acl_->catalogues.at("_program");
  EXPECT_FALSE(own.default_set);
  EXPECT_TRUE(own.sets.empty());
  EXPECT_FALSE(own.global_scope_schema);
  ASSERT_EQ(own.permissions.size(), 2u);
  // Taking the first permission as "allow-store" and the second as "allow-updates" relies on the
  // map iterating in key order, where "allow-s" precedes "allow-u".
  const Permission& store = own.permissions.begin()->second;
  const Permission& updates = std::next(own.permissions.begin())->second;
  EXPECT_EQ(store.identifier, "allow-store");
  EXPECT_EQ(store.allowed_commands,
            (std::vector<std::string>{"db_where", "db_load", "db_save", "db_aside", "open_folder"}));
  EXPECT_EQ(updates.identifier, "allow-updates");
  EXPECT_EQ(updates.allowed_commands, (std::vector<std::string>{"update_check", "update_install"}));
  for (const Permission* p : {&store, &updates}) {
    EXPECT_TRUE(p->denied_commands.empty());
    EXPECT_FALSE(p->description);
    EXPECT_FALSE(p->allowed_scopes);
    EXPECT_FALSE(p->denied_scopes);
    EXPECT_FALSE(p->platforms);
    EXPECT_FALSE(p->version);
  }
}

// The table is written out by hand; here it must come out equal to the
// grant expanded through the catalogues.
TEST_F(AccessControl, GrantedTableIsTheExpansionOfTheGrant) {
  // Mirrors kGrant in grant.cpp, with the number of keys each member should admit. The counts
  // 92+1+0+4+5+2 give 104, which equals the table size only because no key repeats across members.
  struct Named {
    std::string catalogue, set_or_permission;
    bool is_set;
    std::size_t count;
  };
  const Named grant[] = {
      {"base", "default", true, 92},         {"deep-link", "default", true, 1},
      {"global-hotkey", "default", true, 0}, {"updater", "default", true, 4},
      {"_program", "allow-store", false, 5}, {"_program", "allow-updates", false, 2},
  };
  std::vector<std::string> expanded;
  for (const Named& named : grant) {
    SCOPED_TRACE(named.catalogue + " " + named.set_or_permission);
    auto part = named.is_set ? expand_set(acl_->catalogues, named.catalogue, named.set_or_permission)
                             : expand_permission(acl_->catalogues, named.catalogue, named.set_or_permission);
    ASSERT_TRUE(part) << part.error();
    EXPECT_EQ(part->admitted.size(), named.count);
    EXPECT_TRUE(part->refused.empty());
    expanded.insert(expanded.end(), part->admitted.begin(), part->admitted.end());
  }
  std::sort(expanded.begin(), expanded.end());
  // adjacent_find on the sorted list finds any repeat; finding none means the six expansions are
  // disjoint.
  EXPECT_EQ(std::adjacent_find(expanded.begin(), expanded.end()), expanded.end());
  EXPECT_EQ(granted_keys(*acl_), expanded);
  EXPECT_EQ(acl_->granted.size(), 104u);
  EXPECT_TRUE(acl_->refused.empty());
  EXPECT_TRUE(acl_->has_own_permissions);
}

// In bytewise order the own keys starting with "d" and "o" come before "platform:", and the
// "update_" keys come after it. The 97 platform keys therefore sit between 5 own keys and 2 own
// keys.
TEST_F(AccessControl, OwnKeysSurroundThePlatformKeys) {
  const std::vector<std::string> keys = granted_keys(*acl_);
  ASSERT_EQ(keys.size(), 104u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
            (std::vector<std::string>{"db_aside", "db_load", "db_save", "db_where", "open_folder"}));
  EXPECT_TRUE(std::all_of(keys.begin() + 5, keys.end() - 2,
                          [](const std::string& key) { return key.starts_with("platform:"); }));
  EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
            (std::vector<std::string>{"update_check", "update_install"}));
}

// Every granted key carries three entries, each limited to the window labelled "main": one for
// local pages, one for the exact origin and one for every path under it. Both remote entries are
// held as patterns.
TEST_F(AccessControl, EveryKeyHasTheThreeEntriesOfTheMainWindow) {
  const std::string origin = kOrigin;
  for (const auto& [key, entries] : acl_->granted) {
    SCOPED_TRACE(key);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].context.is_local());
    const auto* second = std::get_if<RemotePage>(&entries[1].context.page);
    const auto* third = std::get_if<RemotePage>(&entries[2].context.page);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->source, origin);
    EXPECT_EQ(third->source, origin + "/*");
    EXPECT_TRUE(second->pattern && third->pattern);
    for (const GrantEntry& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 1u);
      EXPECT_EQ(entry.windows[0].source(), "main");
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope);
    }
  }
}

// An origin with an unbalanced "(" does not compile as a pattern. Building still succeeds, but the
// remote entries are left out, so only local callers pass the check.
TEST(AccessControlOrigin, OriginThatDoesNotCompileLeavesLocalPagesOnly) {
  auto acl = zelkor::config::build_access_control("https://zelkor.orlimo.ru/(");
  ASSERT_TRUE(acl);
  EXPECT_EQ(acl->granted.size(), 104u);
  EXPECT_EQ(acl->catalogues.size(), 14u);
  for (const auto& [key, entries] : acl->granted) {
    SCOPED_TRACE(key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].context.is_local());
  }
  // The same command is refused to a caller marked not local at the configured origin, and allowed
  // to a local caller in the same window.
  const platform::ipc::Caller page{"main", "main", false, "https://zelkor.orlimo.ru/"};
  EXPECT_FALSE(check(*acl, "db_save", page));
  const platform::ipc::Caller local{"main", "main", true, ""};
  EXPECT_TRUE(check(*acl, "db_save", local));
}

}  // namespace
