// The access-control check against the program's own table, with the
// program's built-in origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/acl/platform_catalogues.h"
#include "src/config/access_control.h"

namespace {

using namespace platform::acl;
using platform::ipc::Caller;

// The table is built once for the whole suite from the program's configuration with its remote
// origin, shared by every test and released after the last one.
class ProgramCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { acl_ = zelkor::config::build_access_control("https://zelkor.orlimo.ru"); }
  static void TearDownTestSuite() { acl_.reset(); }

  // A page at a remote address; both labels default to "main".
  static Caller page(std::string url, std::string window = "main", std::string webview = "main") {
    return {std::move(window), std::move(webview), false, std::move(url)};
  }
  // A caller flagged as a local page, with labels again defaulting to "main".
  static Caller local_page(std::string window = "main", std::string webview = "main") {
    return {std::move(window), std::move(webview), true, "zelkor://localhost/index.html"};
  }

  static std::shared_ptr<const AclData> acl_;
};
std::shared_ptr<const AclData> ProgramCheck::acl_;

// Every granted key has a local entry first and two remote entries after it. A page of the origin
// matches both remote entries whatever its path, query or fragment, with an explicit default port,
// and in any host case.
TEST_F(ProgramCheck, PagesOfTheOriginMatchBothRemoteEntries) {
  for (const char* url :
       {"https://zelkor.orlimo.ru/", "https://zelkor.orlimo.ru", "https://zelkor.orlimo.ru/p/3",
        "https://zelkor.orlimo.ru/?view=graph", "https://zelkor.orlimo.ru/#x",
        "https://zelkor.orlimo.ru:443/p/3?x#y", "https://ZELKOR.orlimo.ru/"}) {
    SCOPED_TRACE(url);
    for (const auto& [key, entries] : acl_->granted) {
      auto result = check(*acl_, key, page(url));
      ASSERT_TRUE(result) << key << ": " << result.error();
      ASSERT_EQ(result->size(), 2u) << key;
      EXPECT_EQ((*result)[0], &entries[1]);
      EXPECT_EQ((*result)[1], &entries[2]);
    }
  }
}

// A local page matches the first entry of each key and neither remote one.
TEST_F(ProgramCheck, LocalPagesMatchTheLocalEntryAlone) {
  for (const auto& [key, entries] : acl_->granted) {
    auto result = check(*acl_, key, local_page());
    ASSERT_TRUE(result) << key << ": " << result.error();
    ASSERT_EQ(result->size(), 1u) << key;
    EXPECT_EQ((*result)[0], &entries[0]);
  }
}

// Another scheme, another port, a subdomain, a host extended by a suffix, an empty address and a
// local-scheme address sent as a remote page are all refused for every granted key.
TEST_F(ProgramCheck, OtherOriginsAreRefused) {
  for (const char* url :
       {"http://zelkor.orlimo.ru/", "https://zelkor.orlimo.ru:8443/", "https://sub.zelkor.orlimo.ru/",
        "https://other.example/", "https://localhost:9000/", "https://zelkor.orlimo.ru.evil.example/",
        "wss://zelkor.orlimo.ru/", "", "zelkor://localhost/index.html"}) {
    SCOPED_TRACE(url);
    for (const auto& [key, entries] : acl_->granted) {
      auto result = check(*acl_, key, page(url));
      ASSERT_FALSE(result) << key;
      EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
    }
    // The own command is refused the same way.
    auto result = check(*acl_, "db_save", page(url));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Command db_save not allowed by ACL");
  }
}

// Every window label other than exactly "main" is refused, for remote and local pages alike,
// whatever the web view's label.
TEST_F(ProgramCheck, OnlyTheMainWindowIsAdmitted) {
  for (const char* window : {"other", "Main", "main ", "main2", ""}) {
    for (const char* webview : {"main", "other", ""}) {
      SCOPED_TRACE(std::string(window) + " / " + webview);
      for (const Caller& caller :
           {page("https://zelkor.orlimo.ru/", window, webview), local_page(window, webview)}) {
        auto result = check(*acl_, "db_save", caller);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Command db_save not allowed by ACL");
      }
    }
  }
  // The web view's label plays no part when the window is the main one.
  EXPECT_TRUE(check(*acl_, "db_save", page("https://zelkor.orlimo.ru/", "main", "anything")));
}

TEST_F(ProgramCheck, KeysOffTheTableAreRefusedWithTheKeyEchoed) {
  std::vector<std::string> keys = {"platform:window|show",
                                   "DB_SAVE",
                                   "db_sav",
                                   "db_save ",
                                   "platform:window|is_visibl",
                                   "platform:window|set_title",
                                   "platform:window|toggle_maximize",
                                   "platform:deep-link|register",
                                   "platform:application|app_show"};
  // Built with an explicit length so the trailing NUL stays in the key; the plain literal would
  // stop before it.
  keys.emplace_back("db_save\0", 8);
  // Every command that no granted default set names, the whole of the
  // global hot-key plug-in among them.
  for (const ModuleCommands& module : platform_modules()) {
    for (std::string_view command : module.commands) {
      if (std::find(module.default_commands.begin(), module.default_commands.end(), command) ==
          module.default_commands.end()) {
        keys.push_back(command_key(module.catalogue_key, command));
      }
    }
  }
  // The ten keys listed above, plus 7 from the application module, 14 from the web view, 50 from
  // the window, 3 from deep links and all 5 hot-key commands, make 89 in all.
  EXPECT_EQ(keys.size(), 10u + (15 - 8) + (18 - 4) + (78 - 28) + (4 - 1) + 5);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    for (const Caller& caller : {page("https://zelkor.orlimo.ru/"), local_page()}) {
      auto result = check(*acl_, key, caller);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
    }
  }
}

// The key reaches the check as the page sent it (the bridge writes a lone
// surrogate as U+FFFD); one byte more, less or different is another key,
// refused and echoed whole.
TEST_F(ProgramCheck, ExactNamesOnly) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string key;
  } cases[] = {
      {"a NUL at the end", "db_where\0"s},
      {"a NUL inside", "db_\0where"s},
      {"a NUL in front", "\0db_where"s},
      {"a lone high surrogate", "db_where\xEF\xBF\xBD"s},
      {"a lone low surrogate in front", "\xEF\xBF\xBD" "db_where"s},
      {"a lone surrogate in place of a letter", "db_wher\xEF\xBF\xBD"s},
      {"a trailing blank", "db_where "s},
      {"a leading blank", " db_where"s},
      {"a trailing tab", "db_where\t"s},
      {"upper case", "DB_WHERE"s},
      {"one letter in upper case", "db_Where"s},
      {"a platform key in another case", "platform:window|Is_visible"s},
      {"a platform key with a NUL", "platform:window|is_visible\0"s},
      {"a platform key's prefix in upper case", "Platform:window|is_visible"s},
  };
  // The exact names are admitted first, so each refusal below comes from the one changed byte.
  ASSERT_TRUE(check(*acl_, "db_where", page("https://zelkor.orlimo.ru/")));
  ASSERT_TRUE(check(*acl_, "platform:window|is_visible", page("https://zelkor.orlimo.ru/")));
  for (const auto& [what, key] : cases) {
    SCOPED_TRACE(what);
    for (const Caller& caller : {page("https://zelkor.orlimo.ru/"), local_page()}) {
      auto result = check(*acl_, key, caller);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "Command "s + key + " not allowed by ACL");
      // The message is the key between a fixed prefix and suffix, so its length is the key's
      // length plus that fixed text's, with NULs counted.
      EXPECT_EQ(result.error().size(), key.size() + std::string_view("Command  not allowed by ACL").size());
    }
  }
}

}  // namespace
