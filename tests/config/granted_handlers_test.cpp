// The granted command table against the handlers: every key the program's
// grant admits has exactly one handler (a platform module's or one of the
// program's seven commands), and no handler exists for a key outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/ipc/platform_commands.h"
#include "platform/ipc/router.h"
#include "platform/testing/fake_app.h"
#include "platform/testing/fake_window_system.h"
#include "src/commands/dispatcher.h"
#include "src/config/access_control.h"

namespace zelkor::config {
namespace {

TEST(GrantedHandlers, EveryGrantedKeyHasExactlyOneHandlerAndNoHandlerIsOutsideTheTable) {
  platform::testing::FakeApp app;
  platform::testing::FakeWindowSystem windows(app);
  auto acl = build_access_control("https://zelkor.orlimo.ru");
  platform::ipc::Router router(app, acl, command_dispatcher);
  auto commands = platform::ipc::PlatformCommands::add_all(router, app, windows, {});
  ASSERT_TRUE(commands) << commands.error();

  std::map<std::string, int> handlers;
  for (const auto& key : router.platform_keys()) ++handlers[key];
  for (std::string_view name : command_names()) ++handlers[std::string(name)];
  EXPECT_EQ(command_names().size(), 7u);

  for (const auto& [key, entries] : acl->granted) {
    SCOPED_TRACE(key);
    EXPECT_EQ(handlers.count(key) ? handlers[key] : 0, 1);
  }
  for (const auto& [key, count] : handlers) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(acl->granted.contains(key)) << "a handler outside the granted table";
    EXPECT_EQ(count, 1);
  }
  EXPECT_EQ(handlers.size(), acl->granted.size());
}

TEST(GrantedHandlers, TheBuiltTableIsTheGrantsExpansion) {
  auto expanded = expand_grant();
  ASSERT_TRUE(expanded) << expanded.error();
  auto acl = build_access_control("https://zelkor.orlimo.ru");
  std::vector<std::string> keys;
  for (const auto& entry : acl->granted) keys.push_back(entry.first);
  EXPECT_EQ(keys, *expanded);
}

}  // namespace
}  // namespace zelkor::config
