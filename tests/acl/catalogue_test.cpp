// The platform's permission catalogues and the expansion of sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/acl/platform_catalogues.h"

namespace {

using namespace platform::acl;

// Collects the keys in the table's own iteration order, so comparing the result with a list checks
// the order as well as the contents.
std::vector<std::string> keys_of(const CatalogueTable& table) {
  std::vector<std::string> keys;
  for (const auto& [key, catalogue] : table) keys.push_back(key);
  return keys;
}

// The keys come out in byte order: "base" first, then its nine "base:" modules, then the three
// plug-ins.
TEST(PlatformCatalogues, HoldTheCoreSetTheNineCoreModulesAndThreePlugIns) {
  const std::vector<std::string> expected = {
      "base",      "base:application", "base:event", "base:image",   "base:menu",
      "base:path", "base:resources",   "base:tray",  "base:webview", "base:window",
      "deep-link", "global-hotkey",    "updater",
  };
  EXPECT_EQ(keys_of(platform_catalogues()), expected);
  // Asserted rather than expected, because the loop below reads expected[i + 1] and would run past
  // the thirteen keys if there were more than twelve modules.
  ASSERT_EQ(platform_modules().size(), 12u);
  for (std::size_t i = 0; i < platform_modules().size(); ++i) {
    // The module list follows the table order with "base" skipped, so module 0 is
    // "base:application" and module 11 is "updater".
    EXPECT_EQ(platform_modules()[i].catalogue_key, expected[i + 1]);
  }
  // Sorting before "base" puts the program's catalogue ahead of every platform key in this sorted
  // list.
  EXPECT_LT(std::string(kProgramCatalogue), expected.front());
}

TEST(PlatformCatalogues, ModuleSizes) {
  struct Size {
    std::string key;
    std::size_t commands, defaults;
  };
  // Each row holds a command count and the default set's size; for "base:window", 78 commands give
  // 156 permissions, and its default set names 28 of them.
  const Size sizes[] = {
      {"base:application", 15, 8}, {"base:event", 4, 4},     {"base:image", 5, 5},    {"base:menu", 22, 22},
      {"base:path", 8, 8},         {"base:resources", 1, 1}, {"base:tray", 12, 12},   {"base:webview", 18, 4},
      {"base:window", 78, 28},     {"deep-link", 4, 1},      {"global-hotkey", 5, 0}, {"updater", 4, 4},
  };
  std::size_t permissions = 0;
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.key);
    const Catalogue& catalogue = platform_catalogues().at(size.key);
    // Every command yields one allowing and one denying permission.
    EXPECT_EQ(catalogue.permissions.size(), 2 * size.commands);
    // Asserted because the next line dereferences the default set.
    ASSERT_TRUE(catalogue.default_set);
    EXPECT_EQ(catalogue.default_set->members.size(), size.defaults);
    permissions += catalogue.permissions.size();
  }
  // The core catalogue owns no permissions; its default set only names other catalogues' sets.
  EXPECT_TRUE(platform_catalogues().at("base").permissions.empty());
  // The 176 commands over the twelve modules give 352 permissions.
  EXPECT_EQ(permissions + 2, 354u);  // with the program's own two
}

// The command list of each module is in the byte order of its allowing
// permissions, and the permissions map holds exactly those, then the
// denying ones, each with its one command.
TEST(PlatformCatalogues, TwoPermissionsPerCommandInCatalogueOrder) {
  // Lower-case letter runs joined by single underscores, so no digits and no leading, trailing or
  // doubled underscore.
  const std::regex snake_case("[a-z]+(_[a-z]+)*");
  for (const ModuleCommands& module : platform_modules()) {
    SCOPED_TRACE(std::string(module.catalogue_key));
    const Catalogue& catalogue = platform_catalogues().at(std::string(module.catalogue_key));
    const std::size_t n = module.commands.size();
    ASSERT_EQ(catalogue.permissions.size(), 2 * n);
    // Walks the map and the command list in step; the first n entries are the allowing ones and
    // the next n the denying ones.
    auto it = catalogue.permissions.begin();
    for (std::size_t i = 0; i < 2 * n; ++i, ++it) {
      const bool allowing = i < n;
      // i % n maps both halves onto the same list; with n = 4, i = 5 is the denying permission of
      // the second command.
      const std::string command(module.commands[i % n]);
      SCOPED_TRACE(it->first);
      EXPECT_TRUE(std::regex_match(command, snake_case));
      // The identifier is the prefix plus the command with each underscore turned into a hyphen,
      // so "emit_to" gives "deny-emit-to".
      EXPECT_EQ(it->first,
                (allowing ? "allow-" : "deny-") + std::regex_replace(command, std::regex("_"), "-"));
      const Permission& p = it->second;
      EXPECT_EQ(p.identifier, it->first);
      EXPECT_EQ(p.allowed_commands,
                allowing ? std::vector<std::string>{command} : std::vector<std::string>{});
      EXPECT_EQ(p.denied_commands, allowing ? std::vector<std::string>{} : std::vector<std::string>{command});
      // None of the optional fields is set on a generated permission.
      EXPECT_FALSE(p.description);
      EXPECT_FALSE(p.allowed_scopes);
      EXPECT_FALSE(p.denied_scopes);
      EXPECT_FALSE(p.platforms);
      EXPECT_FALSE(p.version);
    }
    // A module catalogue holds no named set besides its default one, and no global scope schema.
    EXPECT_TRUE(catalogue.sets.empty());
    EXPECT_FALSE(catalogue.global_scope_schema);
  }
}

// Every catalogue, "base" included, must expand its default set without error, refuse nothing and
// admit no key twice.
TEST(PlatformCatalogues, DefaultSetsAllowOnlyAndNameNoCommandTwice) {
  for (const auto& [key, catalogue] : platform_catalogues()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(catalogue.default_set);
    EXPECT_EQ(catalogue.default_set->identifier, "default");
    EXPECT_EQ(catalogue.default_set->description, "");
    auto expansion = expand_set(platform_catalogues(), key, kDefaultSet);
    ASSERT_TRUE(expansion) << expansion.error();
    EXPECT_TRUE(expansion->refused.empty());
    const std::set<std::string> distinct(expansion->admitted.begin(), expansion->admitted.end());
    EXPECT_EQ(distinct.size(), expansion->admitted.size());
    // The core set's members refer to other catalogues' default sets rather than to permissions of
    // its own, so the member checks below do not apply to it.
    if (key == "base") continue;
    for (const std::string& member : catalogue.default_set->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << member;
      // Each member must be an allowing permission of the same catalogue.
      EXPECT_NE(catalogue.permission(member), nullptr) << member;
    }
  }
}

TEST(PlatformCatalogues, LookupByIdentifierReturnsThatPermission) {
  for (const auto& [key, catalogue] : platform_catalogues()) {
    for (const auto& [id, permission] : catalogue.permissions) {
      const Permission* found = catalogue.permission(id);
      ASSERT_NE(found, nullptr) << key << " " << id;
      EXPECT_EQ(found->identifier, id);
    }
    // An identifier with an empty command part finds nothing, and no catalogue has a set named
    // "none".
    EXPECT_EQ(catalogue.permission("allow-"), nullptr);
    EXPECT_EQ(catalogue.set("none"), nullptr);
  }
}

// An empty default set is no error: it expands to nothing admitted and nothing refused.
TEST(PlatformCatalogues, GlobalHotKeyDefaultSetAdmitsNothing) {
  const Catalogue& hotkeys = platform_catalogues().at("global-hotkey");
  ASSERT_TRUE(hotkeys.default_set);
  EXPECT_TRUE(hotkeys.default_set->members.empty());
  auto expansion = expand_set(platform_catalogues(), "global-hotkey", kDefaultSet);
  ASSERT_TRUE(expansion) << expansion.error();
  EXPECT_TRUE(expansion->admitted.empty());
  EXPECT_TRUE(expansion->refused.empty());
}

TEST(PlatformCatalogues, CoreSetGathersTheCoreDefaultSets) {
  const Catalogue& core = platform_catalogues().at("base");
  ASSERT_TRUE(core.default_set);
  // Members keep the order listed here, which is not the table's sorted order.
  const std::vector<std::string> members = {
      "base:path:default",      "base:event:default",       "base:window:default",
      "base:webview:default",   "base:application:default", "base:image:default",
      "base:resources:default", "base:menu:default",        "base:tray:default",
  };
  EXPECT_EQ(core.default_set->members, members);

  auto expansion = expand_set(platform_catalogues(), "base", kDefaultSet);
  ASSERT_TRUE(expansion) << expansion.error();
  // 92 is the sum of the nine module default set sizes: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28.
  EXPECT_EQ(expansion->admitted.size(), 92u);
  std::map<std::string, int> per_module;
  for (const std::string& key : expansion->admitted) {
    ASSERT_TRUE(key.starts_with("platform:")) << key;
    // Skips the nine characters of "platform:" and stops at the "|", so "platform:window|close"
    // counts for "window"; the "base:" part of the catalogue key does not appear in the command
    // key.
    per_module[key.substr(9, key.find('|') - 9)]++;
  }
  const std::map<std::string, int> expected = {
      {"application", 8}, {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1},   {"tray", 12}, {"webview", 4}, {"window", 28},
  };
  EXPECT_EQ(per_module, expected);
  EXPECT_TRUE(expansion->refused.empty());
}

// An own command keeps its bare name; a platform command becomes "platform:", then the catalogue
// key without "base:", then "|" and the command, while a plug-in keeps its whole catalogue key.
TEST(CommandKey, JoinsPrefixModuleSeparatorAndName) {
  struct Case {
    std::string catalogue, command, key;
  };
  const Case cases[] = {
      {"_program", "db_save", "db_save"},
      {"base:window", "is_visible", "platform:window|is_visible"},
      {"base:application", "version", "platform:application|version"},
      {"deep-link", "get_current", "platform:deep-link|get_current"},
      {"updater", "check", "platform:updater|check"},
  };
  for (const Case& c : cases) EXPECT_EQ(command_key(c.catalogue, c.command), c.key);
  // Every platform key sorts between the own commands' keys.
  EXPECT_LT(std::string("open_folder"), command_key("base:application", "app_hide"));
  EXPECT_LT(command_key("base:window", "unminimize"), std::string("update_check"));
}

TEST(CommandKey, PermissionIdentifiersTurnUnderscoresIntoHyphens) {
  // Every underscore is replaced, not only the first.
  EXPECT_EQ(allow_identifier("set_as_window_menu_macos"), "allow-set-as-window-menu-macos");
  EXPECT_EQ(deny_identifier("emit_to"), "deny-emit-to");
  EXPECT_EQ(allow_identifier("close"), "allow-close");
}

// A small table of our own for what the platform's data never does.
class Expansion : public ::testing::Test {
 protected:
  // Builds one module "mod" with commands "one" and "two_words" and a default set naming
  // "two_words". It then adds sets the generated catalogues never hold: a mix of allow, deny and a
  // nested set, a set naming itself, a set naming an unknown permission, and a set naming a set of
  // a catalogue that does not exist.
  void SetUp() override {
    const std::string_view commands[] = {"one", "two_words"};
    const std::string_view defaults[] = {"two_words"};
    // The argument gives the catalogue key, its commands and its default commands.
    table_["mod"] = make_module_catalogue({"mod", commands, defaults});
    // The reference is taken after the insertion, so the sets below go into the stored catalogue.
    Catalogue& mod = table_["mod"];
    // A set is its identifier, a description and its members; a member of the form "catalogue:set"
    // names another set.
    mod.sets["mixed"] = {"mixed", "", {"allow-one", "deny-two-words", "mod:default"}};
    mod.sets["loop"] = {"loop", "", {"mod:loop"}};
    mod.sets["broken"] = {"broken", "", {"allow-three"}};
    mod.sets["elsewhere"] = {"elsewhere", "", {"nowhere:default"}};
  }
  CatalogueTable table_;
};

// Members are followed in order: "allow-one" admits the first key, "deny-two-words" refuses the
// second, and "mod:default" then admits that same second key, so one key can be both admitted and
// refused. "mod" has no "base:" part, so its keys keep the whole catalogue key.
TEST_F(Expansion, FollowsMembersInOrder) {
  auto expansion = expand_set(table_, "mod", "mixed");
  ASSERT_TRUE(expansion) << expansion.error();
  EXPECT_EQ(expansion->admitted, (std::vector<std::string>{"platform:mod|one", "platform:mod|two_words"}));
  EXPECT_EQ(expansion->refused, (std::vector<std::string>{"platform:mod|two_words"}));
}

TEST_F(Expansion, FailsOnWhatIsNotThere) {
  struct Case {
    std::string catalogue, set;
  };
  // In turn: an unknown catalogue, an unknown set, a set that names itself, a set naming an
  // undefined permission, and a set naming a set of an unknown catalogue.
  for (const Case& c : {Case{"nowhere", "default"}, Case{"mod", "missing"}, Case{"mod", "loop"},
                        Case{"mod", "broken"}, Case{"mod", "elsewhere"}}) {
    SCOPED_TRACE(c.catalogue + ":" + c.set);
    EXPECT_FALSE(expand_set(table_, c.catalogue, c.set));
  }
  // Identifiers use hyphens, so the underscore spelling names no permission.
  EXPECT_FALSE(expand_permission(table_, "mod", "allow-two_words"));
  EXPECT_FALSE(expand_permission(table_, "other", "allow-one"));
}

}  // namespace
