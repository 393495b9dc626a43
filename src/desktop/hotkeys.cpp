/*
 * Registers Super+Shift chords for a fixed list of key codes and dispatches their presses to
 * main-window actions. register_hotkeys installs the late-failure reporter before registering
 * anything, so a refusal now and one the desktop reports later print the same stderr line.
 * on_hotkey drops releases and presses missing either modifier. It then maps digit codes to pages,
 * KeyN to the new page and Space to a toggle.
 */
#include "src/desktop/hotkeys.h"

#include <array>
#include <iostream>
#include <string>
#include <string_view>

#include "src/desktop/main_window.h"

namespace zelkor {

namespace {

constexpr std::uint32_t kModifiers = platform::modifiers::kSuper | platform::modifiers::kShift;

constexpr std::array<std::string_view, 11> kCodes{
    "KeyN",   "Space",  "Digit1", "Digit2", "Digit3", "Digit4",
    "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
};

// "Digit1" to "Digit9" give their digit; anything else 0.
char page_digit(std::string_view code) {
  // The length is checked first, so "Digit" and "Digit10" give 0. '0' is excluded, so Digit0 never
  // maps to a page.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '1' && code[5] <= '9') return code[5];
  return 0;
}

void report_taken(const std::string& error) { std::cerr << "клавиша занята другой программой: " << error << '\n'; }

}  // namespace

void register_hotkeys(platform::App& app) {
  // A desktop that answers later reports its refusals then, the same way.
  app.hotkeys().on_late_failure([](const platform::HotKey&, const std::string& error) { report_taken(error); });
  for (std::string_view code : kCodes) {
    auto registered = app.hotkeys().register_key(platform::HotKey{kModifiers, std::string(code)});
    if (!registered) report_taken(registered.error());
  }
}

void on_hotkey(platform::App& app, const platform::HotKey& key, platform::HotKeyState state) {
  if (state == platform::HotKeyState::Released) return;
  if ((key.modifiers & kModifiers) != kModifiers) return;

  if (const char digit = page_digit(key.code)) {
    show_main_at(app, std::string("/p/") + digit);
  } else if (key.code == "KeyN") {
    show_main_at(app, "/new");
  } else if (key.code == "Space") {
    toggle_main(app);
  }
}

}  // namespace zelkor
