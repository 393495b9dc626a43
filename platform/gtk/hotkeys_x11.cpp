#include "platform/gtk/hotkeys_x11.h"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <exception>
#include <string>
#include <utility>

namespace platform::gtk {

namespace {

// Caps Lock and Num Lock change nothing about a hot key, so every grab is
// made four times: alone, with either lock, with both.
constexpr std::array<unsigned int, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Display* xdisplay_of(GdkDisplay* display) { return GDK_DISPLAY_XDISPLAY(display); }

std::string x_error_text(Display* display, int code) {
  std::array<char, 256> text{};
  XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
  if (text[0] == '\0') return "X error " + std::to_string(code);
  return text.data();
}

}  // namespace

Result<unsigned long> keysym_for_code(std::string_view code) {
  // Latin-1 keysyms are the characters' own codes; a key is grabbed by its
  // unshifted symbol, the lower-case letter or the digit.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return XK_a + static_cast<unsigned long>(code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return XK_0 + static_cast<unsigned long>(code[5] - '0');
  if (code == "Space") return XK_space;
  return error("unsupported key \"" + std::string(code) + "\"");
}

unsigned int x11_modifier_mask(std::uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & platform::modifiers::kShift) mask |= ShiftMask;
  if (modifiers & platform::modifiers::kControl) mask |= ControlMask;
  if (modifiers & platform::modifiers::kAlt) mask |= Mod1Mask;
  if (modifiers & platform::modifiers::kSuper) mask |= Mod4Mask;
  return mask;
}

unsigned int significant_modifiers(unsigned int state) {
  return state & (ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask);
}

X11HotKeys::X11HotKeys(GdkDisplay* display, EventHandler on_event)
    : display_(display), on_event_(std::move(on_event)) {
  if (display_ == nullptr || !GDK_IS_X11_DISPLAY(display_)) return;
  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
  gdk_window_add_filter(root_, &X11HotKeys::filter, this);
  // With detectable auto-repeat a held key sends presses only, no release
  // between them; without it (a server lacking XKB) the fake releases are
  // recognised by their time stamp instead.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(xdisplay_of(display_), True, &supported);
  detectable_auto_repeat_ = supported == True;
}

X11HotKeys::~X11HotKeys() {
  if (root_ == nullptr) return;
  gdk_window_remove_filter(root_, &X11HotKeys::filter, this);
  for (const auto& [grab, key] : keys_) ungrab(grab);
  XFlush(xdisplay_of(display_));
}

Result<void> X11HotKeys::grab(const HotKey& key) {
  if (root_ == nullptr) return error("global hot keys need an X11 display");
  auto keysym = ZELKOR_TRY(keysym_for_code(key.code));
  Display* xdisplay = xdisplay_of(display_);
  const KeyCode keycode = XKeysymToKeycode(xdisplay, keysym);
  if (keycode == 0) return error("the key \"" + key.code + "\" is not on the keyboard");
  const Grab wanted{keycode, x11_modifier_mask(key.modifiers)};
  if (keys_.contains(wanted)) return error("the hot key is already registered");

  const ::Window root = GDK_WINDOW_XID(root_);
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned int locks : kLockVariants) {
    XGrabKey(xdisplay, keycode, wanted.mask | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  // Synchronises with the server: a key another client holds comes back as
  // BadAccess here.
  const int code = gdk_x11_display_error_trap_pop(display_);
  if (code != 0) {
    // Which of the four grabs failed is not known; releasing a grab this
    // client does not hold does nothing, so all four are released.
    ungrab(wanted);
    return error(x_error_text(xdisplay, code));
  }
  keys_.emplace(wanted, key);
  return {};
}

void X11HotKeys::ungrab(const Grab& grab) {
  Display* xdisplay = xdisplay_of(display_);
  gdk_x11_display_error_trap_push(display_);
  for (const unsigned int locks : kLockVariants) {
    XUngrabKey(xdisplay, grab.keycode, grab.mask | locks, GDK_WINDOW_XID(root_));
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
}

GdkFilterReturn X11HotKeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<X11HotKeys*>(self)->handle(xevent);
}

GdkFilterReturn X11HotKeys::handle(void* raw) {
  const auto* event = static_cast<const XEvent*>(raw);
  if (event->type == KeyPress) {
    const unsigned int keycode = event->xkey.keycode;
    const auto found = keys_.find(Grab{keycode, significant_modifiers(event->xkey.state)});
    if (found == keys_.end()) return down_.contains(keycode) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    // A repeat of a key that is still down.
    if (down_.contains(keycode)) return GDK_FILTER_REMOVE;
    down_.emplace(keycode, found->second);
    deliver(found->second, HotKeyState::Pressed);
    return GDK_FILTER_REMOVE;
  }
  if (event->type == KeyRelease) {
    // Matched by key code alone: the modifiers may already be up, and the
    // release belongs to the press that made the grab active.
    const auto held = down_.find(event->xkey.keycode);
    if (held == down_.end()) return GDK_FILTER_CONTINUE;
    if (!detectable_auto_repeat_ && is_auto_repeat_release(raw)) return GDK_FILTER_REMOVE;
    const HotKey key = held->second;
    down_.erase(held);
    deliver(key, HotKeyState::Released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

bool X11HotKeys::is_auto_repeat_release(void* raw) const {
  // X11's plain auto-repeat sends a release and a press with the same time
  // stamp for every repeat; a real release is not followed by such a press.
  const auto* event = static_cast<const XEvent*>(raw);
  Display* xdisplay = xdisplay_of(display_);
  if (XEventsQueued(xdisplay, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(xdisplay, &next);
  return next.type == KeyPress && next.xkey.keycode == event->xkey.keycode &&
         next.xkey.time == event->xkey.time;
}

void X11HotKeys::deliver(const HotKey& key, HotKeyState state) {
  if (!on_event_) return;
  try {
    on_event_(key, state);
  } catch (const std::exception& e) {
    g_warning("hot key %s: handler failed: %s", key.code.c_str(), e.what());
  } catch (...) {
    g_warning("hot key %s: handler failed", key.code.c_str());
  }
}

}  // namespace platform::gtk
