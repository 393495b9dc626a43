// A global hot-key backend: keys registered here reach the program whichever
// window has the focus. The X11 backend grabs keys on the root window;
// another (the desktop portal's GlobalShortcuts) can stand beside it and be
// chosen when the program starts.
#pragma once

#include <functional>

#include "platform/core/hotkey.h"
#include "platform/core/result.h"

namespace platform::backend {

class HotKeyBackend {
 public:
  using EventHandler = std::function<void(const HotKey& key, HotKeyState state)>;

  virtual ~HotKeyBackend() = default;

  // Main thread. An error has a readable text, for example a key another
  // program holds; nothing is left registered then.
  virtual Result<void> grab(const HotKey& key) = 0;
};

}  // namespace platform::backend
