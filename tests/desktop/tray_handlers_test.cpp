/*
 * Checks the tray handlers against a fake app with a main window. Each known menu id either shows
 * the main window at a path or exits with code 0. Ids are compared exactly, and unknown ones do
 * nothing. A data folder that fails to open produces one stderr line and no exit. The icon toggles
 * the window only on a left-button release of a plain click.
 */
#include "src/desktop/tray_handlers.h"

#include "src/commands/data_folder.h"
#include "tests/desktop/desktop_test.h"

namespace zelkor::test {
namespace {

using platform::TrayIconEvent;

class TrayMenu : public DesktopTest {
 protected:
  TrayMenu() { app.add_window("main"); }
};

TEST_F(TrayMenu, EachItemDoesItsAction) {
  struct Case {
    std::string id;
    Log log;
  };
  const Case cases[] = {
      {"new", shown_at("/new")},
      {"show", shown_at("/")},
      {"graph", shown_at("/?view=graph")},
      {"update", shown_at("/?update=1")},
      {"quit", {"exit 0"}},
      // Ids the menu does not hold.
      {"", {}},
      {"New", {}},
      {"quit ", {}},
      {"main", {}},
      {"-", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("id \"" + c.id + "\"");
    app.clear_log();
    on_tray_menu(app, c.id);
    EXPECT_EQ(app.log(), c.log);
  }
  EXPECT_EQ(app.exit_code(), 0);
}

TEST_F(TrayMenu, FolderThatDoesNotOpenIsOneLineOnStderr) {
  // No ZELKOR_DIR and no documents or home folder: the data folder cannot be found.
  ScopedEnv no_dir("ZELKOR_DIR", std::nullopt);
  // Calling open_data_folder directly yields the error text that the tray line must repeat.
  auto direct = open_data_folder(app);
  ASSERT_FALSE(direct);

  ::testing::internal::CaptureStderr();
  on_tray_menu(app, "folder");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "не открыть папку: " + direct.error() + "\n");
  // A failed folder open does not end the program.
  EXPECT_EQ(app.exit_code(), std::nullopt);
}

class TrayClick : public DesktopTest {
 protected:
  TrayClick() { app.add_window("main"); }
};

TEST_F(TrayClick, TogglesOnlyOnLeftButtonRelease) {
  using Kind = TrayIconEvent::Kind;
  using Button = TrayIconEvent::Button;
  using State = TrayIconEvent::ButtonState;
  // Five kinds, three buttons and two states make 30 combinations, and exactly one of them
  // toggles.
  for (Kind kind : {Kind::Click, Kind::DoubleClick, Kind::Enter, Kind::Move, Kind::Leave})
    for (Button button : {Button::Left, Button::Right, Button::Middle})
      for (State state : {State::Up, State::Down}) {
        SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << " button "
                                          << static_cast<int>(button) << " state " << static_cast<int>(state));
        app.clear_log();
        on_tray_click(app, TrayIconEvent{"main", kind, button, state});
        const bool toggles = kind == Kind::Click && button == Button::Left && state == State::Up;
        // The fake window reports visible, so a toggle logs hidden().
        EXPECT_EQ(app.log(), toggles ? hidden() : Log{});
      }
}

}  // namespace
}  // namespace zelkor::test
