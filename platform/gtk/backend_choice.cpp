/*
 * Sets the display backend order and, from WAYLAND_DISPLAY, chooses whether global hot keys use
 * the portal or X11 grabs.
 */
#include "platform/gtk/backend_choice.h"

#include <gdk/gdk.h>

#include <cstdlib>

namespace platform::gtk {

void prefer_x11_display() { gdk_set_allowed_backends("x11,wayland"); }

bool wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && *wayland != '\0';
}

HotKeyBackend hotkey_backend() { return wayland_session() ? HotKeyBackend::Portal : HotKeyBackend::X11Grabs; }

}  // namespace platform::gtk
