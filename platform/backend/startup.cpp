/*
 * Runs a backend's start-up steps in a fixed order and stops at the first failure, then runs the
 * set-up hook and the main loop.
 */
#include "platform/backend/startup.h"

#include <cstdio>

namespace platform::backend {

Result<int> start_application(Startup& steps, App& app, const SetupHook& setup) {
  for (auto step : {&Startup::claim_single_instance, &Startup::settle_interrupted_update, &Startup::open_display, &Startup::start_plugins,
                    &Startup::build_configured_tray_icon, &Startup::create_configured_windows})
    if (auto done = (steps.*step)(); !done) return error(done.error());
  if (setup) {
    if (auto ready = setup(app); !ready) {
      std::fprintf(stderr, "zelkor platform: set-up failed: %s\n", ready.error().c_str());
      // A failed set-up hook is a successful result carrying exit code 1, not an error.
      return 1;
    }
  }
  return steps.run_main_loop();
}

}  // namespace platform::backend
