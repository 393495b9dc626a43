/*
 * Checks on_hotkey with a fake app that holds a main window. The required pair is Super and Shift,
 * with extra modifiers allowed, and only a press acts. With that pair pressed, Digit1 to Digit9
 * show page /p/N, KeyN shows /new and Space toggles the main window. Every other combination
 * leaves the log empty.
 */
#include "src/desktop/hotkeys.h"

#include "tests/desktop/desktop_test.h"

namespace zelkor::test {
namespace {

using platform::HotKey;
using platform::HotKeyState;
namespace mods = platform::modifiers;

// The modifier bits every acting hotkey must include.
constexpr std::uint32_t kCmdShift = mods::kSuper | mods::kShift;

struct Case {
  const char* name;
  std::uint32_t modifiers;
  std::string code;
  HotKeyState state;
  Log log;
};

class OnHotkey : public DesktopTest {
 protected:
  // An existing main window makes showing take the bring-forward path recorded by shown_at.
  OnHotkey() { app.add_window("main"); }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    // check runs several times per test, so each call compares only its own log.
    app.clear_log();
    on_hotkey(app, HotKey{c.modifiers, c.code}, c.state);
    EXPECT_EQ(app.log(), c.log);
  }
};

TEST_F(OnHotkey, DigitsShowTheirPage) {
  for (char digit = '1'; digit <= '9'; ++digit) {
    const std::string n(1, digit);
    // Traced: Digit5 gives "/p/5".
    check({"digit", kCmdShift, "Digit" + n, HotKeyState::Pressed, shown_at("/p/" + n)});
  }
}

TEST_F(OnHotkey, ActsOnPressWithCommandAndShift) {
  // Space gives hidden() because the fake window reports itself visible unless scripted. Extra Alt
  // or Control still act. Key codes must match exactly, so "digit1", "Digit0", "Digit10" and
  // "Numpad1" do nothing.
  const Case cases[] = {
      {"new", kCmdShift, "KeyN", HotKeyState::Pressed, shown_at("/new")},
      {"toggle", kCmdShift, "Space", HotKeyState::Pressed, hidden()},
      {"release", kCmdShift, "KeyN", HotKeyState::Released, {}},
      {"release of space", kCmdShift, "Space", HotKeyState::Released, {}},
      {"no shift", mods::kSuper, "KeyN", HotKeyState::Pressed, {}},
      {"no command", mods::kShift, "Digit3", HotKeyState::Pressed, {}},
      {"control instead of command", mods::kControl | mods::kShift, "KeyN", HotKeyState::Pressed, {}},
      {"no modifiers", 0, "Space", HotKeyState::Pressed, {}},
      {"extra alt", kCmdShift | mods::kAlt, "Digit3", HotKeyState::Pressed, shown_at("/p/3")},
      {"extra control", kCmdShift | mods::kControl, "KeyN", HotKeyState::Pressed, shown_at("/new")},
      {"digit 0", kCmdShift, "Digit0", HotKeyState::Pressed, {}},
      {"other letter", kCmdShift, "KeyM", HotKeyState::Pressed, {}},
      {"lower case", kCmdShift, "digit1", HotKeyState::Pressed, {}},
      {"longer code", kCmdShift, "Digit10", HotKeyState::Pressed, {}},
      {"numpad", kCmdShift, "Numpad1", HotKeyState::Pressed, {}},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace zelkor::test
