// Global hot keys on X11: passive key grabs on the root window, seen through
// a GDK event filter. Main thread only; events are delivered there.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "platform/backend/hotkeys.h"
#include "platform/core/app.h"
#include "platform/core/result.h"

namespace platform::gtk {

// The X keysym of a W3C key code: "KeyA".."KeyZ" (the lower-case letter),
// "Digit0".."Digit9" and "Space"; an error "unsupported key …" for any other.
Result<unsigned long> keysym_for_code(std::string_view code);

// The X modifier mask of a set of platform::modifiers bits: Shift →
// ShiftMask, Control → ControlMask, Alt → Mod1Mask, Super → Mod4Mask.
unsigned int x11_modifier_mask(std::uint32_t modifiers);

// The part of an X key event's state a grab is matched on: the modifier
// bits less Caps Lock (LockMask) and Num Lock (Mod2Mask); pointer buttons
// and the keyboard group are left out too.
unsigned int significant_modifiers(unsigned int state);

class X11HotKeys final : public backend::HotKeyBackend {
 public:
  using EventHandler = std::function<void(const HotKey&, HotKeyState)>;

  X11HotKeys(GdkDisplay* display, EventHandler on_event);
  ~X11HotKeys() override;  // releases every grab
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  // Grabs the key with its modifiers, whatever the state of Caps Lock and
  // Num Lock. A key another client holds fails with the X error's text, for
  // example "BadAccess (attempt to access private resource denied)", and
  // leaves nothing grabbed.
  Result<void> grab(const HotKey& key) override;

 private:
  struct Grab {
    unsigned int keycode = 0;
    unsigned int mask = 0;
    auto operator<=>(const Grab&) const = default;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  GdkFilterReturn handle(void* xevent);
  bool is_auto_repeat_release(void* xevent) const;
  void ungrab(const Grab& grab);
  void deliver(const HotKey& key, HotKeyState state);

  GdkDisplay* display_;
  EventHandler on_event_;
  GdkWindow* root_ = nullptr;
  bool detectable_auto_repeat_ = false;
  std::map<Grab, HotKey> keys_;
  // Keys pressed and not yet released, by key code: a key held down
  // produces one press however long X11 repeats it.
  std::map<unsigned int, HotKey> down_;
};

}  // namespace platform::gtk
