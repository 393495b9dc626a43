/*
 * Checks the order and failure handling of app_setup. It registers eleven global hotkeys, builds
 * the tray menu and icon, then shows the main window and fits it. It then registers the link
 * scheme, follows the first link among the launch arguments and subscribes the open-url listener.
 * Failed hotkeys, show and scheme registration are passed over, but a tray failure is returned and
 * stops every later step. The fixture's main window sits on a 1280x775 monitor, so fitting shrinks
 * it to 1180x727.
 */
#include "src/desktop/setup.h"

#include <algorithm>

#include "tests/desktop/desktop_test.h"

namespace zelkor::test {
namespace {

using platform::Monitor;

// One line per key in registration order: N, Space, then digits 1 to 9, eleven in all.
const Log kHotKeys{
    "hotkey.register 8|1:KeyN",   "hotkey.register 8|1:Space",  "hotkey.register 8|1:Digit1",
    "hotkey.register 8|1:Digit2", "hotkey.register 8|1:Digit3", "hotkey.register 8|1:Digit4",
    "hotkey.register 8|1:Digit5", "hotkey.register 8|1:Digit6", "hotkey.register 8|1:Digit7",
    "hotkey.register 8|1:Digit8", "hotkey.register 8|1:Digit9",
};

// Items are created in a different order from the menu they form. The "create_menu" line lists ids
// in menu order, with "-" for the one separator created, which is used twice.
const Log kTray{
    "create_menu_item new \"Новый лист  Cmd+Shift+N\" enabled accel=none",
    "create_menu_item folder \"Папка с данными\" enabled accel=none",
    "create_menu_item update \"Обновления\" enabled accel=none",
    "create_menu_item show \"Открыть Zelkor  Cmd+Shift+Space\" enabled accel=none",
    "create_menu_item graph \"Граф связей\" enabled accel=none",
    "create_separator",
    "create_menu_item quit \"Выйти\" enabled accel=none",
    "create_menu new show graph - folder update - quit",
    "build_tray_icon main",
};

// Shown as it is, looked up again and fitted (1280x775 work area).
const Log kFirstAppearance{
    "webview_window main", "main.show", "webview_window main", "main.current_monitor", "main.inner_size",
    "main.set_inner_size 1180x727", "main.center",
};

// Joins logs in order, so whole expected sequences can be built from named parts.
Log concat(std::initializer_list<Log> parts) {
  Log all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class AppSetup : public DesktopTest {
 protected:
  AppSetup() { app.add_window("main").script.monitor = Monitor{{1280, 775}, 1}; }

  // The log from the link-scheme registration on.
  Log after_first_appearance() const {
    const Log& log = app.log();
    // If the scheme registration line is missing, find yields end and the result is empty.
    auto start = std::find(log.begin(), log.end(), "deep_link.register_all");
    return Log(start, log.end());
  }
};

TEST_F(AppSetup, RunsEveryStepInOrder) {
  ASSERT_TRUE(app_setup(app));
  EXPECT_EQ(app.log(),
            concat({kHotKeys, kTray, kFirstAppearance, {"deep_link.register_all", "deep_link.on_open_url"}}));
  // After setup the fake holds no tray handle.
  EXPECT_FALSE(app.tray_handle_held());
}

TEST_F(AppSetup, FailuresOfShowAndLinkSchemeRegistrationAreIgnored) {
  app.window("main")->script.failing["show"] = "gone";
  app.fake_deep_link().register_result = platform::error("unsupported");
  ASSERT_TRUE(app_setup(app));
  EXPECT_EQ(app.log(),
            concat({kHotKeys, kTray, kFirstAppearance, {"deep_link.register_all", "deep_link.on_open_url"}}));
}

TEST_F(AppSetup, ProgramTrayIcon) {
  ASSERT_TRUE(app_setup(app));
  ASSERT_TRUE(app.tray_settings());
  const auto& tray = *app.tray_settings();
  EXPECT_EQ(tray.id, "main");
  // Comparing data pointers shows the tray icon shares the window icon's pixel buffer rather than
  // a copy.
  EXPECT_EQ(tray.icon.rgba.data(), app.window_icon.rgba.data());
  EXPECT_EQ(tray.icon.rgba.size(), app.window_icon.rgba.size());
  EXPECT_EQ(tray.icon.width, app.window_icon.width);
  EXPECT_EQ(tray.icon.height, app.window_icon.height);
  EXPECT_FALSE(tray.icon_as_template);
  EXPECT_FALSE(tray.menu_on_left_click);
  EXPECT_EQ(tray.tooltip, "Zelkor: Cmd+Shift+N новый лист");
  EXPECT_EQ(tray.title, std::nullopt);

  ASSERT_TRUE(tray.menu);
  struct Shown {
    std::string id;
    std::string label;
    bool separator;
  };
  std::vector<Shown> shown;
  for (const auto& item : tray.menu->items) {
    EXPECT_TRUE(item->enabled);
    EXPECT_EQ(item->accelerator, std::nullopt);
    shown.push_back({item->id, item->label, item->separator});
  }
  const std::vector<std::pair<std::string, std::string>> expected{
      {"new", "Новый лист  Cmd+Shift+N"},
      {"show", "Открыть Zelkor  Cmd+Shift+Space"},
      {"graph", "Граф связей"},
      {"", ""},
      {"folder", "Папка с данными"},
      {"update", "Обновления"},
      {"", ""},
      {"quit", "Выйти"},
  };
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].id, expected[i].first);
    EXPECT_EQ(shown[i].label, expected[i].second);
    EXPECT_EQ(shown[i].separator, expected[i].first.empty());
  }
  // Pointer equality shows both separators are the same item object.
  EXPECT_EQ(tray.menu->items[3], tray.menu->items[6]);  // the same separator twice
}

TEST_F(AppSetup, TrayHandlersAreTheMenuAndClickHandlers) {
  ASSERT_TRUE(app_setup(app));
  app.clear_log();
  // The handlers registered are the click and menu handlers: a left-button release toggles the
  // visible window to hidden, and "quit" exits with code 0.
  app.tray_click_handler()(app, {"main", platform::TrayIconEvent::Kind::Click, platform::TrayIconEvent::Button::Left,
                                 platform::TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(app.log(), hidden());
  app.tray_menu_handler()(app, "quit");
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(AppSetup, TakenHotKeyIsReportedAndTheOthersStillRegistered) {
  app.fake_hotkeys().failing = {{"Space", "grabbed by xbindkeys"}, {"Digit7", "BadAccess"}};
  ::testing::internal::CaptureStderr();
  const auto result = app_setup(app);
  // Each taken key writes one stderr line with the platform's error text. Registration of the rest
  // goes on.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "клавиша занята другой программой: grabbed by xbindkeys\n"
            "клавиша занята другой программой: BadAccess\n");
  ASSERT_TRUE(result);
  // All eleven attempts are logged, failed ones included.
  EXPECT_EQ(Log(app.log().begin(), app.log().begin() + 11), kHotKeys);
  EXPECT_EQ(app.log().back(), "deep_link.on_open_url");
}

TEST_F(AppSetup, TrayFailureIsReturnedAndNothingAfterItRuns) {
  // Each step of the tray in order, failing; the log stops at that step.
  const Log prefix = concat({kHotKeys, kTray});
  // Traced: with step 5, the separator, the failing call is the 17th line (11 hotkeys + 6), and
  // nothing follows it.
  for (std::size_t step = 0; step < kTray.size(); ++step) {
    SCOPED_TRACE(kTray[step]);
    platform::testing::FakeApp fresh;
    fresh.add_window("main");
    // A launch link shows that not even link following runs after a tray failure.
    fresh.launch_args = {"/usr/bin/zelkor-desktop", "zelkor://p/1"};
    const std::string failure = "failed at " + std::to_string(step);
    const std::string& line = kTray[step];
    if (line.starts_with("create_menu_item ")) {
      // 17 is the length of "create_menu_item ", so this takes the id up to the next space, for
      // example "new".
      const auto id = line.substr(17, line.find(' ', 17) - 17);
      fresh.failing_menu_items[id] = failure;
    } else if (line == "create_separator") {
      fresh.separator_error = failure;
    } else if (line.starts_with("create_menu ")) {
      fresh.menu_error = failure;
    } else {
      fresh.tray_error = failure;
    }
    const auto result = app_setup(fresh);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failure);
    EXPECT_EQ(fresh.log(), Log(prefix.begin(), prefix.begin() + 11 + step + 1));
    // No open-url listener was subscribed.
    EXPECT_EQ(fresh.fake_deep_link().listener_count(), 0u);
  }
}

TEST_F(AppSetup, WithoutMainWindowShowAndFitAreSkipped) {
  app.remove_window("main");
  ASSERT_TRUE(app_setup(app));
  // The first 20 lines are the 11 hotkeys and the 9 tray lines. Show and fit each look up the
  // window, find none and stop.
  EXPECT_EQ(Log(app.log().begin() + 20, app.log().end()),
            (Log{"webview_window main", "webview_window main", "deep_link.register_all", "deep_link.on_open_url"}));
}

TEST_F(AppSetup, FollowsTheFirstLinkAmongTheLaunchArguments) {
  const Log none{"deep_link.register_all", "deep_link.on_open_url"};
  // Navigation to a followed link falls between scheme registration and listener subscription.
  auto followed = [](const std::string& page_path) {
    return concat({{"deep_link.register_all"}, shown_at(page_path), {"deep_link.on_open_url"}});
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Log log;
  };
  const Case cases[] = {
      {"own path only", {"/usr/bin/zelkor-desktop"}, none},
      {"after a non-link", {"/usr/bin/zelkor-desktop", "--x", "zelkor://open/p/3"}, followed("/p/3")},
      {"two links", {"/usr/bin/zelkor-desktop", "zelkor://p/1", "zelkor://p/2"}, followed("/p/1")},
      {"capital scheme", {"/usr/bin/zelkor-desktop", "ZELKOR://p/1"}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear_log();
    app.launch_args = c.args;
    ASSERT_TRUE(app_setup(app));
    EXPECT_EQ(after_first_appearance(), c.log);
  }
}

TEST_F(AppSetup, SubscribesTheNewLinkListener) {
  ASSERT_TRUE(app_setup(app));
  ASSERT_EQ(app.fake_deep_link().listener_count(), 1u);

  app.clear_log();
  // An event without URLs does nothing.
  app.fake_deep_link().deliver({});
  EXPECT_EQ(app.log(), Log{});

  platform::OpenUrlEvent two;
  two.urls = {*platform::url::parse("zelkor://open/p/5"), *platform::url::parse("zelkor://p/6")};
  app.fake_deep_link().deliver(two);
  EXPECT_EQ(app.log(), shown_at("/p/5"));
}

}  // namespace
}  // namespace zelkor::test
