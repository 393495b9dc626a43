// Key codes and modifiers as the X11 hot keys grab them.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/app.h"
#include "platform/gtk/hotkeys_x11.h"

// After GoogleTest: X.h defines macros (None, Bool) that clash with it.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using platform::gtk::keysym_for_code;
namespace mod = platform::modifiers;

// A browser-style key code paired with the keysym it must map to.
struct KeyCase {
  const char* code;
  unsigned long keysym;
};

// Letters map to lower-case keysyms, and `Space` to `XK_space`.
TEST(KeysymForCode, SupportedCodes) {
  const KeyCase cases[] = {
      {"KeyA", XK_a},   {"KeyN", XK_n},     {"KeyZ", XK_z},         {"Digit0", XK_0},
      {"Digit1", XK_1}, {"Digit3", XK_3},   {"Digit9", XK_9},       {"Space", XK_space},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.code);
    const auto keysym = keysym_for_code(c.code);
    ASSERT_TRUE(keysym.has_value()) << keysym.error();
    EXPECT_EQ(*keysym, c.keysym);
  }
}

// Letters and digits map by offset, so `KeyC` gives `XK_a + 2` and `Digit7` gives `XK_0 + 7`.
TEST(KeysymForCode, EveryLetterAndDigit) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto keysym = keysym_for_code(std::string("Key") + letter);
    ASSERT_TRUE(keysym.has_value());
    EXPECT_EQ(*keysym, static_cast<unsigned long>(XK_a + (letter - 'A')));
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    const auto keysym = keysym_for_code(std::string("Digit") + digit);
    ASSERT_TRUE(keysym.has_value());
    EXPECT_EQ(*keysym, static_cast<unsigned long>(XK_0 + (digit - '0')));
  }
}

// Matching is exact and case-sensitive: `Keya`, `keyA` and `space` fail, as do `Digit10` and the
// non-ASCII `KeyÄ`. The error quotes the code as given.
TEST(KeysymForCode, UnsupportedCodesAreErrors) {
  for (const char* code : {"", "Key", "Keya", "KeyAA", "keyA", "Digit", "Digit10", "DigitA", "space",
                           "F1", "Enter", "Numpad1", "KeyÄ"}) {
    SCOPED_TRACE(code);
    const auto keysym = keysym_for_code(code);
    ASSERT_FALSE(keysym.has_value());
    EXPECT_EQ(keysym.error(), std::string("unsupported key \"") + code + "\"");
  }
}

// Shift and Control map to their own masks, Alt to `Mod1Mask`, and Super to `Mod4Mask`. Combined
// flags give the OR of the masks, and no flags give 0.
TEST(X11ModifierMask, EachModifier) {
  EXPECT_EQ(platform::gtk::x11_modifier_mask(0), 0u);
  EXPECT_EQ(platform::gtk::x11_modifier_mask(mod::kShift), static_cast<unsigned>(ShiftMask));
  EXPECT_EQ(platform::gtk::x11_modifier_mask(mod::kControl), static_cast<unsigned>(ControlMask));
  EXPECT_EQ(platform::gtk::x11_modifier_mask(mod::kAlt), static_cast<unsigned>(Mod1Mask));
  EXPECT_EQ(platform::gtk::x11_modifier_mask(mod::kSuper), static_cast<unsigned>(Mod4Mask));
  EXPECT_EQ(platform::gtk::x11_modifier_mask(mod::kSuper | mod::kShift),
            static_cast<unsigned>(Mod4Mask | ShiftMask));
  EXPECT_EQ(platform::gtk::x11_modifier_mask(mod::kShift | mod::kControl | mod::kAlt | mod::kSuper),
            static_cast<unsigned>(ShiftMask | ControlMask | Mod1Mask | Mod4Mask));
}

// Lock, `Mod2Mask`, pointer button bits and the group bit are dropped, so the same combination is
// recognised whatever their state. Control and `Mod5Mask` are kept and make a different
// combination.
TEST(SignificantModifiers, LocksButtonsAndGroupAreIgnored) {
  const unsigned wanted = Mod4Mask | ShiftMask;
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted), wanted);
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | LockMask), wanted);
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | Mod2Mask), wanted);
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | LockMask | Mod2Mask), wanted);
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | Button1Mask), wanted);
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | (1u << 13)), wanted);  // keyboard group 2
  // A further modifier makes it another combination.
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | ControlMask), wanted | ControlMask);
  EXPECT_EQ(platform::gtk::significant_modifiers(wanted | Mod5Mask), wanted | Mod5Mask);
}

}  // namespace
