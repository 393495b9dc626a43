// What a backend does to start the program; start_application runs the
// steps in the platform's one order.
#pragma once

#include "platform/core/app.h"
#include "platform/core/result.h"

namespace platform::backend {

class Startup {
 public:
  virtual ~Startup() = default;
  // A later launch hands over here and the process ends with code 0,
  // before a display is opened.
  virtual Result<void> claim_single_instance() = 0;
  // Finishes or takes back an update a crash interrupted, before anything
  // loads a library it replaces.
  virtual Result<void> settle_interrupted_update() = 0;
  virtual Result<void> open_display() = 0;
  virtual Result<void> start_plugins() = 0;
  virtual Result<void> build_configured_tray_icon() = 0;
  virtual Result<void> create_configured_windows() = 0;
  // Runs until the program exits; answers the exit code.
  virtual int run_main_loop() = 0;
};

// Single instance, an interrupted update settled, display, plug-ins, tray icon, configured windows, the
// program's set-up hook, then the main loop. Nothing is handled before the
// windows exist and set-up ran. The first failing step is the error; a
// failing set-up hook is printed and answers exit code 1 instead. Otherwise
// the main loop's exit code.
Result<int> start_application(Startup& steps, App& app, const SetupHook& setup);

}  // namespace platform::backend
