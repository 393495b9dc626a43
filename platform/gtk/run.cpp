// Builder::run for the GTK backend: build the application, then start it in
// the platform's order and run the GTK main loop on this thread.
#include <cstdlib>

#include "platform/backend/startup.h"
#include "platform/core/app.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"

namespace platform {

Result<void> Builder::run(Context context) && {
  gtk::mark_main_thread();
  // Lives until the process ends: handlers keep references to it.
  auto* app = new gtk::GtkApp(std::move(context), *this);
  auto code = backend::start_application(*app, *app, setup_);
  if (!code) return error(code.error());
  std::exit(*code);
}

}  // namespace platform
