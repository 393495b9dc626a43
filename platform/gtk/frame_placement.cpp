#include "platform/gtk/frame_placement.h"

#include <algorithm>
#include <cmath>

namespace platform::gtk {

namespace {

// The window manager's frame around the window, in device pixels; none
// without a window manager (or before it has framed the window).
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool known = false;
};

constexpr const char* kFrameExtents = "_NET_FRAME_EXTENTS";

FrameExtents frame_extents(GdkWindow* window) {
  FrameExtents extents;
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, gdk_atom_intern_static_string(kFrameExtents),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE, &type, &format,
                        &length, &data))
    return extents;
  // Format-32 properties arrive as longs: left, right, top, bottom.
  if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
    const long* values = reinterpret_cast<const long*>(data);
    extents = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
               static_cast<int>(values[3]), true};
  }
  g_free(data);
  return extents;
}

// Where a frame of `size` device pixels starts so that it is centred in
// [start, start + room); never before `start`.
int centred(int start, int room, int size) { return start + std::max(0, (room - size) / 2); }

}  // namespace

bool is_frame_extents_change(const GdkEventProperty& event) {
  return event.atom == gdk_atom_intern_static_string(kFrameExtents) && event.state == GDK_PROPERTY_NEW_VALUE;
}

Result<bool> centre_frame(GtkWindow* window, int width, int height) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return error("the window is not realized");
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window)), gdk_window);
  if (!monitor) return error("the window has no monitor");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);

  // Work in device pixels, where the frame's extents are whole numbers, and
  // go back to GTK's logical pixels for the move.
  const int scale = gdk_window_get_scale_factor(gdk_window);
  const FrameExtents frame = frame_extents(gdk_window);
  const int frame_width = width * scale + frame.left + frame.right;
  const int frame_height = height * scale + frame.top + frame.bottom;
  const int x = centred(area.x * scale, area.width * scale, frame_width);
  const int y = centred(area.y * scale, area.height * scale, frame_height);
  // With the default north-west gravity the position is the frame's corner.
  gtk_window_move(window, static_cast<int>(std::lround(static_cast<double>(x) / scale)),
                  static_cast<int>(std::lround(static_cast<double>(y) / scale)));
  return frame.known;
}

}  // namespace platform::gtk
