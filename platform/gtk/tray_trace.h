// Test builds only: trace lines for a tray icon (where it sits once
// embedded, its tooltip, where the items of its menu are when it pops up).
#pragma once

#include "platform/gtk/tray.h"

namespace platform::gtk {

#ifdef ZELKOR_TEST_BUILD
void trace_tray(StatusTray& tray);
#else
inline void trace_tray(StatusTray&) {}
#endif

}  // namespace platform::gtk
