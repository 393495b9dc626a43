/*
 * Checks fit_to_monitor, which asks the window for its current monitor and inner size. It shrinks
 * the window and centres it only when a logical size is more than one pixel over its cap. Each
 * case scripts the fake window's answers and compares the recorded call log. A missing monitor or
 * a failed query ends the work early without a resize.
 */
#include <cmath>
#include <limits>

#include "src/desktop/main_window.h"
#include "tests/desktop/desktop_test.h"

namespace zelkor::test {
namespace {

using platform::Monitor;
using platform::PhysicalSize;
using platform::Result;
using platform::error;

// Both queries ran and nothing was changed.
const Log kQueried{"main.current_monitor", "main.inner_size"};

// The size is the logical "WxH" passed to set_inner_size, followed by the centring call.
Log resized(const char* size) {
  return {"main.current_monitor", "main.inner_size", std::string("main.set_inner_size ") + size,
          "main.center"};
}

struct Case {
  const char* name;
  Result<std::optional<Monitor>> monitor;
  Result<PhysicalSize> inner_size;
  Log log;
};

// Work-area size in physical pixels with a scale factor, 1 by default.
Monitor monitor(std::uint32_t width, std::uint32_t height, double scale = 1) {
  return Monitor{{width, height}, scale};
}

TEST(FitToMonitor, ResizesOnlyWhenMoreThanOnePixelOverACap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Traced at scale 2 with 2560x1550: the caps are 1264x727. 2531 physical is 1265.5 logical, 1.5
  // over, so the width becomes 1264 and the height 1400/2 = 700. 2529 gives 1264.5, only 0.5 over,
  // so nothing changes. With scale 0 the caps are 0/0, which is NaN, so no comparison succeeds.
  const Case cases[] = {
      // Caps are the work area less 16 by 48, in logical pixels.
      {"fits: caps 1424x827", monitor(1440, 875), PhysicalSize{1180, 780}, kQueried},
      {"too tall: caps 1264x727", monitor(1280, 775), PhysicalSize{1180, 780}, resized("1180x727")},
      {"too wide only", monitor(1000, 2000), PhysicalSize{1180, 780}, resized("984x780")},
      {"both over", monitor(800, 600), PhysicalSize{1180, 780}, resized("784x552")},
      {"exactly one pixel over", monitor(1280, 775), PhysicalSize{1265, 728}, kQueried},
      // Scale factor 2: caps 1264x727 logical.
      {"half a pixel over", monitor(2560, 1550, 2), PhysicalSize{2529, 1400}, kQueried},
      {"one and a half over", monitor(2560, 1550, 2), PhysicalSize{2531, 1400}, resized("1264x700")},
      {"physical size counts divided by the scale", monitor(2560, 1550, 2), PhysicalSize{2400, 1600},
       resized("1200x727")},
      // Every comparison with a NaN is false, so nothing is resized.
      {"scale factor NaN", monitor(1280, 775, nan), PhysicalSize{1180, 780}, kQueried},
      {"scale factor 0", monitor(0, 0, 0), PhysicalSize{1180, 780}, kQueried},
      {"scale factor 0, empty window", monitor(0, 0, 0), PhysicalSize{0, 0}, kQueried},
      {"no monitor", std::optional<Monitor>{}, PhysicalSize{1180, 780}, {"main.current_monitor"}},
      {"monitor query fails", error("no screen"), PhysicalSize{1180, 780}, {"main.current_monitor"}},
      {"size query fails", monitor(800, 600), error("gone"), kQueried},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app for each case keeps the logs of the cases apart.
    platform::testing::FakeApp app;
    auto& window = app.add_window("main");
    window.script.monitor = c.monitor;
    window.script.inner_size = c.inner_size;
    fit_to_monitor(window);
    EXPECT_EQ(app.log(), c.log);
  }
}

// Centring follows even though set_inner_size is scripted to fail. The failed call still appears
// in the log.
TEST(FitToMonitor, CentresEvenWhenTheResizeFails) {
  platform::testing::FakeApp app;
  auto& window = app.add_window("main");
  window.script.monitor = monitor(1280, 775);
  window.script.failing["set_inner_size"] = "refused";
  fit_to_monitor(window);
  EXPECT_EQ(app.log(), resized("1180x727"));
}

}  // namespace
}  // namespace zelkor::test
