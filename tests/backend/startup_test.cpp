// The start-up order: every step once, in order, the set-up hook after the
// configured windows and before the main loop, and the first failure ends it.
#include <gtest/gtest.h>

#include "platform/backend/startup.h"
#include "platform/testing/fake_backends.h"

namespace platform::testing {
namespace {

// The names that the fake steps and the set-up hook write to the log, in the order the start-up
// must run them.
const Log kAllSteps = {"claim_single_instance",      "settle_interrupted_update", "open_display",
                       "start_plugins",              "build_configured_tray_icon", "create_configured_windows",
                       "setup",                      "main_loop"};

// The step the fake is told to fail (or none), whether the hook fails, the log expected
// afterwards, and the expected result.
struct StartupCase {
  const char* failing_step;  // nullptr: none
  bool setup_fails;
  Log steps;
  Result<int> result;
};

// A failing step's error is returned as it is, and that step is the last one logged. A failing
// hook gives exit code 1 as a value rather than an error, and the main loop never runs. With no
// failure, the main loop's exit code 7 comes back.
TEST(Startup, RunsTheStepsInOrderAndStopsAtTheFirstFailure) {
  const StartupCase cases[] = {
      {nullptr, false, kAllSteps, 7},
      {"claim_single_instance", false, {"claim_single_instance"}, error("claim_single_instance failed")},
      {"settle_interrupted_update", false, {"claim_single_instance", "settle_interrupted_update"},
       error("settle_interrupted_update failed")},
      {"open_display", false, Log(kAllSteps.begin(), kAllSteps.begin() + 3), error("open_display failed")},
      {"create_configured_windows", false, Log(kAllSteps.begin(), kAllSteps.begin() + 6),
       error("create_configured_windows failed")},
      // A failing set-up hook ends the program with code 1 before the loop.
      {nullptr, true, Log(kAllSteps.begin(), kAllSteps.begin() + 7), 1},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.failing_step ? c.failing_step : (c.setup_fails ? "setup" : "none"));
    // One log is shared by the fake steps and the hook, so their entries interleave in call order.
    auto log = std::make_shared<Log>();
    FakeStartup steps(log);
    steps.exit_code = 7;
    if (c.failing_step) steps.failing[c.failing_step] = std::string(c.failing_step) + " failed";
    FakeApp app;
    // The hook must receive the same application object that was passed in.
    SetupHook setup = [&](App& given) -> Result<void> {
      EXPECT_EQ(&given, &app);
      log->push_back("setup");
      if (c.setup_fails) return error("no tray");
      return {};
    };
    auto result = backend::start_application(steps, app, setup);
    ASSERT_EQ(result.has_value(), c.result.has_value());
    if (result) EXPECT_EQ(*result, *c.result);
    else EXPECT_EQ(result.error(), c.result.error());
    EXPECT_EQ(*log, c.steps);
  }
}

// With no hook, "setup" is simply absent from the log, and with the exit code left unset the
// result is expected to be 0.
TEST(Startup, WithoutASetupHookTheLoopFollowsTheWindows) {
  auto log = std::make_shared<Log>();
  FakeStartup steps(log);
  FakeApp app;
  auto result = backend::start_application(steps, app, nullptr);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
  Log expected = kAllSteps;
  std::erase(expected, "setup");
  EXPECT_EQ(*log, expected);
}

}  // namespace
}  // namespace platform::testing
