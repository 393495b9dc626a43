/*
 * Turns a window's close request into hiding it; every other event is ignored.
 */
#include "src/desktop/main_window.h"

namespace zelkor {

void hide_on_close(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::CloseRequested) return;
  event.prevent_close();
  (void)window.hide();
}

}  // namespace zelkor
