// The pure parts of the StatusNotifierItem tray and the portal hot keys:
// the icon's pixel order on the bus, and how keys are named to the portal
// and to people.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/gtk/hotkeys_portal.h"
#include "platform/gtk/tray_sni.h"

namespace {

namespace mod = platform::modifiers;
using platform::HotKey;

// Each 4-byte pixel has its last (alpha) byte moved to the front, so 11 22 33 FF becomes FF 11 22
// 33, and 44 55 66 80 becomes 80 44 55 66.
TEST(Argb32NetworkOrder, ReordersEveryPixelFromRgbaToArgb) {
  // Two pixels: opaque red-ish and half-transparent blue-ish.
  const std::vector<std::uint8_t> rgba = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0x80};
  const auto argb = platform::gtk::argb32_network_order({.rgba = rgba, .width = 2, .height = 1});
  ASSERT_TRUE(argb.has_value()) << argb.error();
  EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0xFF, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66}));
}

// Four bytes are one pixel. A 2×1 picture needs 8 bytes, a 0×1 picture has no pixels, and 5000×1
// needs far more, so each is refused.
TEST(Argb32NetworkOrder, RefusesPicturesWhoseSizeDoesNotMatch) {
  const std::vector<std::uint8_t> four(4, 0);
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  for (const Case& c : {Case{"too few bytes", 2, 1}, Case{"zero width", 0, 1}, Case{"too wide", 5000, 1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::gtk::argb32_network_order({.rgba = four, .width = c.width, .height = c.height}));
  }
}

// The portal trigger writes modifiers in upper case and the key in lower case. The readable name
// capitalises both. For example, `KeyN` with Super and Shift gives `LOGO+SHIFT+n` and
// `Super+Shift+N`.
TEST(PortalNames, TriggersAndReadableNames) {
  struct Case {
    HotKey key;
    const char* trigger;
    const char* readable;
  };
  const std::uint32_t super_shift = mod::kSuper | mod::kShift;
  const Case cases[] = {
      {{super_shift, "KeyN"}, "LOGO+SHIFT+n", "Super+Shift+N"},
      {{super_shift, "Space"}, "LOGO+SHIFT+space", "Super+Shift+Space"},
      {{super_shift, "Digit1"}, "LOGO+SHIFT+1", "Super+Shift+1"},
      {{super_shift, "Digit9"}, "LOGO+SHIFT+9", "Super+Shift+9"},
      {{mod::kControl | mod::kAlt, "KeyZ"}, "CTRL+ALT+z", "Ctrl+Alt+Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.code);
    const auto trigger = platform::gtk::portal_trigger(c.key);
    ASSERT_TRUE(trigger.has_value()) << trigger.error();
    EXPECT_EQ(*trigger, c.trigger);
    EXPECT_EQ(platform::gtk::readable_key(c.key), c.readable);
  }
}

// Only letter, digit and `Space` codes are accepted, matched exactly. Lower-case `space`, `F1`,
// bare prefixes, two letters and the empty code are all refused.
TEST(PortalNames, UnsupportedKeysHaveNoTrigger) {
  for (const char* code : {"F1", "Key", "Digit", "KeyAA", "space", ""}) {
    SCOPED_TRACE(code);
    const auto trigger = platform::gtk::portal_trigger({mod::kSuper, code});
    ASSERT_FALSE(trigger.has_value());
    EXPECT_NE(trigger.error().find("unsupported key"), std::string::npos);
  }
}

}  // namespace
