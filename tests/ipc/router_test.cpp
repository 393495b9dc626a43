// The router: the access check before any handler, and where each key goes.
#include "tests/ipc/router_fixture.h"

namespace platform::testing {
namespace {

// Registers handlers for two platform keys only, and grants nothing, so each test grants what it
// needs. Each handler records its key in `handled` and answers with that key as a JSON string, so
// a test can tell which handler ran and in what order. The lambda keeps the literal's pointer,
// which stays valid because string literals live for the whole program.
class RouterTest : public RouterFixture {
 protected:
  RouterTest() {
    for (const char* key : {"platform:event|emit", "platform:window|title"}) {
      EXPECT_TRUE(router.add_query(key, [this, key](const ipc::Invoke&) -> Result<ipc::Json> {
        handled.push_back(key);
        return ipc::Json(key);
      }));
    }
  }
  // Keys of the platform handlers that ran, in call order; tests that loop clear it before each
  // case.
  std::vector<std::string> handled;
};

// One granted platform key and one granted program key. The cases vary the caller, the grant and
// the letter case. For each case, `admit` alone and a full routed call must reach the same verdict
// with the same message.
TEST_F(RouterTest, AccessCheckRunsBeforeAnyHandler) {
  grant("platform:event|emit");
  grant("db_load");
  struct Case {
    const char* name;
    const char* key;
    ipc::Caller caller;
    bool admitted;
  };
  const Case cases[] = {
      {"granted platform key, local page", "platform:event|emit", local_page(), true},
      {"granted program key, local page", "db_load", local_page(), true},
      {"granted platform key, remote page", "platform:event|emit", remote_page("https://evil.test/"), false},
      {"granted program key, remote page", "db_load", remote_page("https://evil.test/"), false},
      {"handler without a grant", "platform:window|title", local_page(), false},
      {"program key without a grant", "db_save", local_page(), false},
      {"key differing in case", "platform:event|EMIT", local_page(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so that the zero checks below cover only this case's call.
    handled.clear();
    program_calls = 0;
    // The check alone, as the bridge makes it before reading arguments,
    // judges as the routed call is judged.
    auto admitted = router.admit(c.key, c.caller);
    EXPECT_EQ(admitted.has_value(), c.admitted);
    if (!admitted) {
      EXPECT_EQ(admitted.error(), acl::refusal_message(c.key));
    }
    // No `wait()`: `route` has already answered by the time it returns, so a refusal never goes
    // through a task.
    auto answer = call(c.key, ipc::Json::object(), c.caller);
    ASSERT_TRUE(answer->answered);
    // An admitted case is answered `ok` by the platform handler (its key) or by the program
    // callback (`"program"`).
    EXPECT_EQ(answer->ok, c.admitted) << answer->payload;
    if (!c.admitted) {
      EXPECT_EQ(answer->payload, acl::refusal_message(c.key));
      EXPECT_TRUE(handled.empty());
      EXPECT_EQ(program_calls, 0);
    }
  }
}

// The key is compared as the page sent it (the bridge writes a lone
// surrogate as U+FFFD): a NUL, a blank or another case makes another key,
// refused before any handler with the key echoed whole.
TEST_F(RouterTest, OnlyExactNamesAreAdmitted) {
  using namespace std::string_literals;
  grant("db_where");
  grant("platform:event|emit");
  // The `s` literals keep the embedded NULs; as a `const char*`, "db_where\0" would end at the NUL
  // and equal the granted key.
  const struct {
    const char* what;
    std::string key;
  } cases[] = {
      {"a NUL at the end", "db_where\0"s},
      {"a NUL inside", "db_wh\0ere"s},
      {"a NUL after a platform key", "platform:event|emit\0"s},
      {"a lone surrogate at the end", "db_where\xEF\xBF\xBD"s},
      {"a lone surrogate in front", "\xEF\xBF\xBD" "db_where"s},
      {"a lone surrogate after a platform key", "platform:event|emit\xEF\xBF\xBD"s},
      {"a trailing blank", "db_where "s},
      {"a trailing blank after a platform key", "platform:event|emit "s},
      {"upper case", "DB_WHERE"s},
      {"a platform key in another case", "platform:Event|emit"s},
  };
  for (const auto& [what, key] : cases) {
    SCOPED_TRACE(what);
    handled.clear();
    program_calls = 0;
    auto answer = call(key);
    ASSERT_TRUE(answer->answered);
    EXPECT_FALSE(answer->ok);
    // The message echoes the key byte for byte, including any NUL or U+FFFD bytes.
    EXPECT_EQ(answer->payload, "Command "s + key + " not allowed by ACL");
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(program_calls, 0);
  }
  // The exact names themselves go through.
  call("db_where");
  // The granted program key reaches the program exactly once, because the loop reset the count to
  // zero.
  EXPECT_EQ(program_calls, 1);
  EXPECT_TRUE(call("platform:event|emit")->ok);
  // Only the last routed call shows here, because the loop's last iteration cleared `handled`.
  EXPECT_EQ(handled, std::vector<std::string>{"platform:event|emit"});
}

// A router built with a null `AclData` refuses both a key with a handler and a program key, in
// `route` and in `admit`.
TEST_F(RouterTest, WithoutAccessControlDataEveryCallIsRefused) {
  // The comma operator counts the call and then returns true; the count is the fixture's
  // `program_calls`, which is checked at the end.
  ipc::Router bare(app, nullptr, [this](ipc::Invoke&) { return ++program_calls, true; });
  ASSERT_TRUE(bare.add_query("platform:event|emit", [](const ipc::Invoke&) -> Result<ipc::Json> { return nullptr; }));
  for (const char* key : {"platform:event|emit", "db_load"}) {
    auto answer = std::make_shared<Answer>();
    ipc::Invoke invoke;
    invoke.command = key;
    invoke.caller = local_page();
    invoke.reply = ipc::Reply([answer](bool ok, std::string&& payload) {
      answer->answered = true;
      answer->ok = ok;
      answer->payload = payload;
    });
    bare.route(std::move(invoke));
    // This router also answers before `route` returns, so the fields can be read directly.
    EXPECT_TRUE(answer->answered && !answer->ok);
    EXPECT_EQ(answer->payload, acl::refusal_message(key));
    auto admitted = bare.admit(key, local_page());
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error(), acl::refusal_message(key));
  }
  EXPECT_EQ(program_calls, 0);
}

// Routing after the grant: a platform key with a handler goes to that handler. A platform key
// without one is answered as unknown. Any other key goes to the program callback, and it is
// answered as unknown when the callback returns false.
TEST_F(RouterTest, PlatformKeysGoToTheirOwnHandlerAndOthersToTheProgram) {
  for (const char* key : {"platform:event|emit", "platform:window|title", "platform:event|listen", "db_load"})
    grant(key);
  expect_value("platform:event|emit", ipc::Json::object(), "platform:event|emit");
  expect_value("platform:window|title", ipc::Json::object(), "platform:window|title");
  EXPECT_EQ(handled, (std::vector<std::string>{"platform:event|emit", "platform:window|title"}));
  EXPECT_EQ(program_calls, 0);

  // A granted platform key nobody handles never reaches the program.
  expect_error("platform:event|listen", ipc::Json::object(), ipc::unknown_command_message("platform:event|listen"));
  // A key with the `platform:` prefix never falls through to the program, even when granted and
  // unhandled.
  EXPECT_EQ(program_calls, 0);

  expect_value("db_load", ipc::Json::object(), "program");
  EXPECT_EQ(program_calls, 1);
  // The callback still counts the call, but it now returns false, so the router answers with the
  // unknown-command message.
  program_takes_calls = false;
  expect_error("db_load", ipc::Json::object(), ipc::unknown_command_message("db_load"));
}

// Registering a key twice fails with a message. `add_query` also refuses a key without the
// `platform:` prefix. Neither failed call changes `platform_keys()`, which lists just the
// constructor's two keys.
TEST_F(RouterTest, EachPlatformKeyHasOneHandler) {
  auto again = router.add_query("platform:event|emit", [](const ipc::Invoke&) -> Result<ipc::Json> { return nullptr; });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a handler for platform:event|emit exists already");
  EXPECT_FALSE(router.add_query("db_load", [](const ipc::Invoke&) -> Result<ipc::Json> { return nullptr; }));
  EXPECT_EQ(router.platform_keys(), (std::vector<std::string>{"platform:event|emit", "platform:window|title"}));
}

}  // namespace
}  // namespace platform::testing
