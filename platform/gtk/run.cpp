// Builder::run for the GTK backend: build the application, then run the
// GTK main loop on this thread.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/core/app.h"
#include "platform/gtk/backend_choice.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/updater/install_layout.h"
#include "platform/updater/package_install.h"

namespace platform {

namespace {

// An update that a crash interrupted is finished or taken back, and its
// temporaries removed, before anything loads the bridge library. True when
// that put another program file in place of the running one (an update
// finished where the old files could not be kept), which must then run.
bool settle_interrupted_update() {
  g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (!executable) return false;
  const auto layout = updater::find_installed_layout(executable);
  if (!layout) return false;  // not installed: nothing is ever updated in place
  struct stat before {};
  struct stat after {};
  const bool known = ::stat(executable, &before) == 0;
  const auto settled = updater::recover_install(layout->prefix, layout->own_files);
  if (!settled) std::fprintf(stderr, "zelkor platform: %s\n", settled.error().c_str());
  else if (!settled->empty()) std::fprintf(stderr, "zelkor platform: %s\n", settled->c_str());
  return known && ::stat(executable, &after) == 0 && (after.st_ino != before.st_ino || after.st_dev != before.st_dev);
}

}  // namespace

Result<void> Builder::run(Context context) && {
  gtk::mark_main_thread();
  // Lives until the process ends: handlers keep references to it.
  auto* app = new gtk::GtkApp(std::move(context), *this);
  if (auto first = app->claim_single_instance(); !first) return first;
  // The restart ends whatever has started by then and runs the new program.
  if (settle_interrupted_update()) app->restart();
  gtk::prefer_x11_display();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
      return error(std::string("cannot open a display: neither DISPLAY (") + (display ? display : "unset") +
                   ") nor WAYLAND_DISPLAY (" + wayland + ") answers");
    return error(display && *display ? std::string("cannot open display ") + display
                                     : std::string("cannot open a display: DISPLAY is not set"));
  }
  if (auto started = app->start_plugins(); !started) return started;
  if (auto tray = app->build_configured_tray_icon(); !tray) return tray;

  // Nothing is handled before the configured windows exist and set-up ran.
  if (auto windows = app->create_configured_windows(); !windows) return windows;
  if (setup_) {
    if (auto ready = setup_(*app); !ready) {
      std::fprintf(stderr, "zelkor platform: set-up failed: %s\n", ready.error().c_str());
      std::exit(1);
    }
  }
  gtk_main();
  std::exit(app->exit_code());
}

}  // namespace platform
