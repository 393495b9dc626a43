// Zelkor's entry: define the application, build its configuration, run it.
#include <cstdio>
#include <cstdlib>

#include "platform/core/app.h"
#include "src/commands/dispatcher.h"
#include "src/config/builtin_config.h"
#include "src/desktop/hotkeys.h"
#include "src/desktop/link_handlers.h"
#include "src/desktop/main_window.h"
#include "src/desktop/setup.h"

namespace zelkor {

int app_main() {
  platform::Builder builder;
  // Plug-ins start in this order; the single-instance guard comes first so a
  // second launch hands over and ends before anything else exists.
  builder.plugin(platform::SingleInstancePlugin{on_second_instance})
      .plugin(platform::UpdaterPlugin{})
      .plugin(platform::DeepLinkPlugin{})
      .plugin(platform::GlobalHotKeyPlugin{on_hotkey});
  builder.invoke_handler(command_dispatcher).setup(app_setup).on_window_event(hide_on_close);

  auto result = std::move(builder).run(builtin_config(embedded_assets()));
  if (!result) {
    std::fprintf(stderr, "не удалось запустить Zelkor: %s\n", result.error().c_str());
    std::abort();
  }
  return 0;
}

}  // namespace zelkor

int main() { return zelkor::app_main(); }
