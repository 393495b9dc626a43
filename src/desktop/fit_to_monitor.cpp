#include <cmath>

#include "src/desktop/main_window.h"

namespace zelkor {

namespace {

// Room the window leaves free inside the work area, in logical pixels.
constexpr double kMarginWidth = 16;
constexpr double kMarginHeight = 48;

// The smaller of the two; where one is not a number, the other.
double smaller(double current, double cap) {
  if (std::isnan(current)) return cap;
  if (std::isnan(cap)) return current;
  return cap < current ? cap : current;
}

// More than one logical pixel over; false whenever a NaN takes part.
bool over(double current, double fitted) { return current - 1 > fitted; }

}  // namespace

void fit_to_monitor(platform::Window& window) {
  auto monitor = window.current_monitor();
  if (!monitor || !*monitor) return;
  const double scale = (*monitor)->scale_factor;
  const double max_width = (*monitor)->work_area.width / scale - kMarginWidth;
  const double max_height = (*monitor)->work_area.height / scale - kMarginHeight;

  auto size = window.inner_size();
  if (!size) return;
  // Physical to logical with the monitor's scale factor, not the window's.
  const double width = size->width / scale;
  const double height = size->height / scale;

  // Both axes are set together; one that fits keeps its current value.
  const platform::LogicalSize fitted{smaller(width, max_width), smaller(height, max_height)};
  if (over(width, fitted.width) || over(height, fitted.height)) {
    (void)window.set_inner_size(fitted);
    (void)window.center();  // also when the resize failed
  }
}

}  // namespace zelkor
