// Which of the desktop's mechanisms this process uses, decided in one place:
// the display (X11, through Xwayland in a Wayland session, else Wayland),
// the tray (see TrayFollower) and the global hot keys (GlobalShortcuts
// portal in a Wayland session, X11 grabs otherwise).
#pragma once

namespace platform::gtk {

// Before gtk_init: GDK's X11 backend whenever an X server answers, so the
// window can be placed and fitted; its Wayland backend when none does.
// GDK_BACKEND still decides where it is set.
void prefer_x11_display();

// A Wayland session (WAYLAND_DISPLAY set), whichever display GDK opened:
// X11 grabs made through Xwayland are not global there.
bool wayland_session();

enum class HotKeyBackend { X11Grabs, Portal };
HotKeyBackend hotkey_backend();

}  // namespace platform::gtk
