// Test builds only: one line per notable platform event on stderr, so the
// end-to-end tests can see what X11 cannot show them (a tooltip, a window
// created hidden). Release builds compile it away.
#pragma once

#include <string>

namespace platform::gtk {

#ifdef ZELKOR_TEST_BUILD
void test_trace(const std::string& line);
#else
inline void test_trace(const std::string&) {}
#endif

}  // namespace platform::gtk
