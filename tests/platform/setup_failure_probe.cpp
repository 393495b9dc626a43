// A program on the platform whose set-up hook fails: the platform must end it
// with its own set-up failure report and a non-zero status.
#include <cstdio>

#include "platform/core/app.h"

int main() {
  platform::Builder builder;
  builder.setup([](platform::App&) -> platform::Result<void> { return platform::error("the tray menu could not be made"); });
  platform::Context context;
  context.config.identifier = "test.zelkor.setup-failure";
  auto result = std::move(builder).run(std::move(context));
  // Reached only when the application could not be built at all.
  std::fprintf(stderr, "run failed: %s\n", result ? "no error" : result.error().c_str());
  return 2;
}
