#include "src/desktop/setup.h"

#include "src/desktop/deep_link.h"
#include "src/desktop/hotkeys.h"
#include "src/desktop/link_handlers.h"
#include "src/desktop/main_window.h"
#include "src/desktop/tray_menu.h"

namespace zelkor {

platform::Result<void> app_setup(platform::App& app) {
  // 1. Hot keys; a taken one is reported and skipped.
  register_hotkeys(app);

  // 2, 3. Tray menu and icon; a failure ends set-up here.
  auto menu = ZELKOR_TRY(make_tray_menu(app));
  if (auto icon = add_tray_icon(app, std::move(menu)); !icon) return icon;

  // 4. First appearance: shown as it is (not focused or navigated), then fitted.
  if (auto window = main_window(app)) (void)window->show();
  if (auto window = main_window(app)) fit_to_monitor(*window);

  // 5. This platform declares the scheme in the packaging; the answer is moot.
  (void)app.deep_link().register_all();

  // 6. A link given at launch.
  if (auto link = deep_link_from_args(app.args())) show_main_at(app, deep_link_path(*link));

  // 7. Links that arrive later. The App lives as long as the program.
  app.deep_link().on_open_url(
      [app = &app](const platform::OpenUrlEvent& event) { on_deep_link_event(*app, event); });

  return {};
}

}  // namespace zelkor
