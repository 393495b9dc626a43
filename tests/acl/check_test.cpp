// The access-control check on tables built here, for the parts of it that
// the program's own table never exercises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/acl/acl.h"

namespace {

using namespace platform::acl;
using platform::ipc::Caller;

// Compiles each pattern and takes the value directly, so only well-formed patterns are passed
// here.
std::vector<Glob> globs(std::initializer_list<const char*> patterns) {
  std::vector<Glob> out;
  for (const char* pattern : patterns) out.push_back(*Glob::compile(pattern));
  return out;
}

// A grant entry is the page context, the window label patterns, the web-view label patterns and an
// optional scope reference.
GrantEntry entry(PageContext context, std::initializer_list<const char*> windows,
                 std::initializer_list<const char*> webviews, std::optional<std::uint64_t> scope = {}) {
  return GrantEntry{std::move(context), globs(windows), globs(webviews), scope};
}

PageContext remote(const char* text) {
  auto context = PageContext::remote(text);
  EXPECT_TRUE(context) << context.error();
  return std::move(*context);
}

// The third field marks the caller as a local page.
Caller local_caller(std::string window, std::string webview) {
  return {std::move(window), std::move(webview), true, "zelkor://localhost/index.html"};
}

Caller remote_caller(std::string window, std::string webview, std::string url) {
  return {std::move(window), std::move(webview), false, std::move(url)};
}

class CheckTest : public ::testing::Test {
 protected:
  // "cmd" gets three entries. Entry 0 covers local pages in windows matching "win-*". Entry 1
  // covers remote pages under the app path in the "panel" web view, with scope 7. Entry 2 covers
  // any page of that host in windows with one character after "win-", or in web views starting
  // with "side". "blocked" is both granted and refused for local pages in any window.
  void SetUp() override {
    std::vector<GrantEntry> cmd;
    cmd.push_back(entry(PageContext::local(), {"win-*"}, {}));
    cmd.push_back(entry(remote("https://example.com/app/*"), {}, {"panel"}, 7));
    cmd.push_back(entry(remote("https://example.com/*"), {"win-?"}, {"side*"}));
    acl_.granted.emplace("cmd", std::move(cmd));

    std::vector<GrantEntry> both;
    both.push_back(entry(PageContext::local(), {"*"}, {}));
    acl_.granted.emplace("blocked", std::move(both));
    std::vector<GrantEntry> refuse;
    refuse.push_back(entry(PageContext::local(), {"*"}, {}));
    acl_.refused.emplace("blocked", std::move(refuse));
    // With own permissions present, own command keys from local pages are checked as well.
    acl_.has_own_permissions = true;
  }

  // Indexes of the kept entries of "cmd", or -1 for a refusal.
  std::vector<int> kept(const Caller& caller) {
    // Maps each kept entry pointer back to its index in the "cmd" vector by subtracting the
    // vector's data pointer; the indexes keep the table's order.
    auto result = check(acl_, "cmd", caller);
    if (!result) {
      EXPECT_EQ(result.error(), "Command cmd not allowed by ACL");
      return {-1};
    }
    std::vector<int> indexes;
    for (const GrantEntry* e : *result)
      indexes.push_back(static_cast<int>(e - acl_.granted.at("cmd").data()));
    return indexes;
  }

  AclData acl_;
};

TEST_F(CheckTest, KeepsTheEntriesWhosePageAndLabelsMatch) {
  struct Case {
    const char* name;
    Caller caller;
    std::vector<int> expected;
  };
  // An entry is kept when its page context matches and either its window patterns match the window
  // label or its web-view patterns match the web-view label. For "win-abc" at the host root, entry
  // 0 is local only, entry 1's path pattern fails and "win-?" takes exactly one character, so
  // nothing is kept.
  const Case cases[] = {
      {"local, window glob", local_caller("win-a", ""), {0}},
      {"local, remote entries never match", local_caller("win-a", "panel"), {0}},
      {"local, no label matches", local_caller("other", "panel"), {-1}},
      {"remote, web-view glob alone", remote_caller("nope", "panel", "https://example.com/app/x"), {1}},
      {"remote, web-view glob for one, window glob for the other",
       remote_caller("win-b", "panel", "https://example.com/app/x"),
       {1, 2}},
      {"remote, window glob only", remote_caller("win-b", "x", "https://example.com/app/x"), {2}},
      {"remote, second web-view glob", remote_caller("x", "sidebar", "https://example.com/other"), {2}},
      {"remote, local entry never matches", remote_caller("win-abc", "", "https://example.com/"), {-1}},
      {"remote, address outside every pattern",
       remote_caller("win-b", "panel", "https://example.org/app/x"),
       {-1}},
      {"remote, unparsable address", remote_caller("win-b", "panel", "not a url"), {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept(c.caller), c.expected);
  }
}

TEST_F(CheckTest, KeptEntriesCarryTheirScopeReference) {
  auto result = check(acl_, "cmd", remote_caller("x", "panel", "https://example.com/app/"));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 1u);
  // The kept entry points into the table, so it carries the 7 given in the set-up.
  EXPECT_EQ((*result)[0]->scope, std::optional<std::uint64_t>(7));
}

// "blocked" is granted and refused for the same caller, and the refusal wins.
TEST_F(CheckTest, RefusedTableComesFirst) {
  auto result = check(acl_, "blocked", local_caller("main", ""));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Command blocked not allowed by ACL");
}

TEST_F(CheckTest, UnknownKeysAreRefusedWithTheKeyAsSent) {
  // Near misses of "cmd" and a key absent from the table are refused, and the error repeats the
  // key byte for byte, even when it is empty or ends in a newline.
  for (const char* key : {"", "cm", "cmd ", "CMD", "cmd\n", "platform:channel|fetch"}) {
    SCOPED_TRACE(key);
    auto result = check(acl_, key, local_caller("win-a", ""));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Command " + std::string(key) + " not allowed by ACL");
  }
}

// A default table has no own permissions, so own commands from local pages skip the check, while
// remote pages and platform command keys still need it.
TEST(NeedsCheck, OwnCommandsFromLocalPagesOnlyWithOwnPermissions) {
  AclData acl;
  const Caller local = local_caller("main", "main");
  const Caller remote = remote_caller("main", "main", "https://example.com/");
  EXPECT_FALSE(needs_check(acl, "db_save", local));
  EXPECT_TRUE(needs_check(acl, "db_save", remote));
  EXPECT_TRUE(needs_check(acl, "platform:window|title", local));
  acl.has_own_permissions = true;
  EXPECT_TRUE(needs_check(acl, "db_save", local));
}

}  // namespace
