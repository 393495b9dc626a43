/*
 * Test builds print each trace line on stderr, but only while ZELKOR_TEST_TRACE is exactly "1".
 */
#include "platform/gtk/test_trace.h"

#ifdef ZELKOR_TEST_BUILD
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::gtk {

void test_trace(const std::string& line) {
  // Read on the first call and kept, so later changes to the variable are ignored.
  static const bool enabled = [] {
    const char* value = std::getenv("ZELKOR_TEST_TRACE");
    return value && std::strcmp(value, "1") == 0;
  }();
  if (enabled) std::fprintf(stderr, "[trace] %s\n", line.c_str());
}

}  // namespace platform::gtk
#endif
