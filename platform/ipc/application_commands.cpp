// The application module: what the program is and runs on.
#include "platform/ipc/platform_commands.h"

namespace platform::ipc {

Result<void> add_application_commands(Router& router, const App& app, std::string toolkit_version) {
  // register_listener and remove_listener accept any call and answer null without keeping
  // anything.
  auto nothing = [](const Invoke&) -> Result<Json> { return Json(nullptr); };
  // The handlers hold app by reference, so app must outlive the router; toolkit_version is copied
  // into its handler. bundle_type and supports_multiple_windows give fixed answers whatever the
  // call.
  return add_queries(
      router, "base:application",
      {
          {"version", [&app](const Invoke&) -> Result<Json> { return Json(app.package_info().version.text()); }},
          {"name", [&app](const Invoke&) -> Result<Json> { return Json(app.package_info().name); }},
          {"identifier", [&app](const Invoke&) -> Result<Json> { return Json(app.config().identifier); }},
          {"toolkit_version", [toolkit_version](const Invoke&) -> Result<Json> { return Json(toolkit_version); }},
          {"bundle_type", [](const Invoke&) -> Result<Json> { return Json("deb"); }},
          {"supports_multiple_windows", [](const Invoke&) -> Result<Json> { return Json(true); }},
          {"register_listener", nothing},
          {"remove_listener", nothing},
      });
}

}  // namespace platform::ipc
