// The global hot keys: which are registered and what each does.
#pragma once

#include "platform/core/app.h"

namespace zelkor {

// Registers Super+Shift with KeyN, Space and Digit1 to Digit9, in that order.
// A key that cannot be registered is one line on stderr; the rest still are.
void register_hotkeys(platform::App& app);

// On a press with both Super and Shift held (others may be too): KeyN shows
// "/new", Space toggles the main window, DigitN shows "/p/N" (1 to 9).
void on_hotkey(platform::App& app, const platform::HotKey& key, platform::HotKeyState state);

}  // namespace zelkor
