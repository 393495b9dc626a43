/*
 * Checks the main-window helpers against a fake app. show_main_at brings an existing "main"
 * forward and navigates it, trying each step even when an earlier one fails. Without a window, it
 * creates one with the address, title, 1180x780 size and the first configured window's user agent,
 * then fits it to the monitor. The address is ZELKOR_URL with the page path appended as text, or
 * the built-in origin when the variable is unset or not valid UTF-8. toggle_main and hide_on_close
 * are checked on the same fake.
 */
#include "src/desktop/main_window.h"

#include "build_settings.h"
#include "tests/desktop/desktop_test.h"

namespace zelkor::test {
namespace {

using platform::Monitor;
using platform::WindowConfig;
using platform::testing::WindowScript;

// The creation line for /p/3 under the test origin. The user agent, or "none", is appended.
const std::string kCreated = "create_window main https://notes.test/p/3 Zelkor 1180x780 ua=";

// A window configuration that differs from the default only in its user agent.
WindowConfig configured(std::optional<std::string> user_agent) {
  WindowConfig window;
  window.user_agent = std::move(user_agent);
  return window;
}

class ShowMainAt : public DesktopTest {};

TEST_F(ShowMainAt, ExistingWindowIsBroughtForwardThenNavigated) {
  app.add_window("main");
  show_main_at(app, "/p/3");
  EXPECT_EQ(app.log(), shown_at("/p/3"));
}

TEST_F(ShowMainAt, NavigatesEveryTimeEvenToTheSameAddress) {
  app.add_window("main");
  show_main_at(app, "/p/3");
  show_main_at(app, "/p/3");
  // Repeating the same path is not skipped; both calls log the full sequence.
  Log twice = shown_at("/p/3");
  for (const auto& line : shown_at("/p/3")) twice.push_back(line);
  EXPECT_EQ(app.log(), twice);
}

TEST_F(ShowMainAt, FailingWindowOperationsDoNotStopTheRest) {
  WindowScript script;
  // All four window operations fail, and the log is the same as when they succeed.
  for (const char* op : {"show", "unminimize", "set_focus", "navigate"}) script.failing[op] = "gone";
  app.add_window("main", script);
  show_main_at(app, "/p/3");
  EXPECT_EQ(app.log(), shown_at("/p/3"));
}

TEST_F(ShowMainAt, WithoutWindowCreatesItWithTheFirstConfiguredUserAgentAndFitsIt) {
  app.configuration.windows = {configured(std::string(kUserAgent))};
  // 1280x775 at scale 1 gives caps of 1264x727, so the new 1180x780 window is shrunk to 1180x727.
  app.new_window_script.monitor = Monitor{{1280, 775}, 1};
  show_main_at(app, "/p/3");
  EXPECT_EQ(app.log(), (Log{"webview_window main", kCreated + std::string(kUserAgent), "main.current_monitor",
                            "main.inner_size", "main.set_inner_size 1180x727", "main.center"}));
}

TEST_F(ShowMainAt, UserAgentComesOnlyFromTheFirstConfiguredWindow) {
  struct Case {
    const char* name;
    std::vector<WindowConfig> windows;
    std::string user_agent;
  };
  const Case cases[] = {
      {"no configured window", {}, "none"},
      {"first without one", {configured(std::nullopt), configured("Other/1.0")}, "none"},
      {"first has one", {configured("First/1.0"), configured("Other/1.0")},
       "First/1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::FakeApp fresh;
    fresh.configuration.windows = c.windows;
    show_main_at(fresh, "/p/3");
    // A fresh app has no scripted monitor, so fitting stops after the monitor query.
    EXPECT_EQ(fresh.log(), (Log{"webview_window main", kCreated + c.user_agent, "main.current_monitor"}));
  }
}

TEST_F(ShowMainAt, FailedCreationIsPassedOver) {
  app.create_window_error = "no display";
  show_main_at(app, "/p/3");
  // A failed creation logs its attempt and nothing follows, not even fitting.
  EXPECT_EQ(app.log(), (Log{"webview_window main", kCreated + "none"}));
}

TEST_F(ShowMainAt, UnparsableAddressShowsTheWindowButDoesNotNavigate) {
  origin.set("");  // the address is the bare page path
  // The address becomes "/p/3", which does not parse. Showing still happens, navigation does not.
  app.add_window("main");
  show_main_at(app, "/p/3");
  EXPECT_EQ(app.log(), (Log{"webview_window main", "main.show", "main.unminimize", "main.set_focus"}));
}

TEST_F(ShowMainAt, UnparsableAddressCreatesNoWindow) {
  origin.set("");
  show_main_at(app, "/p/3");
  EXPECT_EQ(app.log(), (Log{"webview_window main"}));
}

TEST_F(ShowMainAt, SiteOriginFromTheEnvironment) {
  const std::string builtin = std::string(build::kOrigin) + "/p/3";
  struct Case {
    const char* name;
    std::optional<std::string> zelkor_url;
    std::string address;
  };
  const Case cases[] = {
      {"unset", std::nullopt, builtin},
      // Would parse (as ".../%EF%BF%BD/p/3") if it were taken.
      {"not valid UTF-8", std::string("https://notes.test/\xE9"), builtin},
      {"set", std::string("http://127.0.0.1:8080"), "http://127.0.0.1:8080/p/3"},
      {"trailing slash kept", std::string("https://notes.test/"), "https://notes.test//p/3"},
      {"taken unchanged", std::string("https://notes.test/base"), "https://notes.test/base/p/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets the variable first and then uses a fresh app, which must create the window.
    // created_settings exposes the address that was used.
    origin.set(c.zelkor_url);
    platform::testing::FakeApp fresh;
    show_main_at(fresh, "/p/3");
    ASSERT_TRUE(fresh.created_settings());
    EXPECT_EQ(fresh.created_settings()->url.href(), c.address);
  }
}

class ToggleMain : public DesktopTest {};

TEST_F(ToggleMain, ByVisibility) {
  const Log brought_forward{"webview_window main", "main.is_visible", "main.show", "main.unminimize",
                            "main.set_focus"};
  struct Case {
    const char* name;
    platform::Result<bool> visible;
    Log log;
  };
  // A failed visibility query is treated like hidden. Bringing forward does not navigate.
  const Case cases[] = {
      {"visible", true, hidden()},
      {"hidden", false, brought_forward},
      {"query fails", platform::error("no answer"), brought_forward},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear_log();
    app.add_window("main").script.visible = c.visible;
    toggle_main(app);
    EXPECT_EQ(app.log(), c.log);
  }
}

TEST_F(ToggleMain, WithoutWindowCreatesOneAtTheRoot) {
  // The log holds two lookups: toggle_main looks once, then show_main_at looks again before
  // creating the window at "/".
  origin.set("https://notes.test/base");  // shows that "/" is appended
  toggle_main(app);
  EXPECT_EQ(app.log(), (Log{"webview_window main", "webview_window main",
                            "create_window main https://notes.test/base/ Zelkor 1180x780 ua=none",
                            "main.current_monitor"}));
}

TEST(HideOnClose, RefusesCloseRequestsAndHides) {
  using Kind = platform::WindowEvent::Kind;
  // Only CloseRequested is refused and hides the window, even when hide fails. The other kinds are
  // left untouched.
  for (Kind kind : {Kind::CloseRequested, Kind::Destroyed, Kind::Focused, Kind::Unfocused, Kind::Resized,
                    Kind::Moved}) {
    SCOPED_TRACE(static_cast<int>(kind));
    platform::testing::FakeApp app;
    // Any label: every window of the program is kept.
    auto& window = app.add_window("other");
    window.script.failing["hide"] = "gone";
    platform::WindowEvent event;
    event.kind = kind;
    hide_on_close(window, event);
    const bool close = kind == Kind::CloseRequested;
    EXPECT_EQ(event.close_prevented, close);
    EXPECT_EQ(app.log(), close ? Log{"other.hide"} : Log{});
  }
}

}  // namespace
}  // namespace zelkor::test
