// What the desktop-shell tests share: a recording application, ZELKOR_URL
// pinned to a test origin, and the log lines of the common outcomes.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/testing/fake_app.h"
#include "tests/support/scoped_env.h"

namespace zelkor::test {

using platform::testing::Log;

inline constexpr std::string_view kTestOrigin = "https://notes.test";

// The user agent the built-in configuration gives its window (135 characters).
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.6 Safari/605.1.15 ZelkorDesktop/1.0";

class DesktopTest : public ::testing::Test {
 protected:
  ScopedEnv origin{"ZELKOR_URL", std::string(kTestOrigin)};
  platform::testing::FakeApp app;

  // An existing main window brought forward and navigated to the page.
  static Log shown_at(std::string_view page_path) {
    return {"webview_window main", "main.show", "main.unminimize", "main.set_focus",
            "main.navigate " + std::string(kTestOrigin) + std::string(page_path)};
  }
  // A visible main window toggled: hidden.
  static Log hidden() { return {"webview_window main", "main.is_visible", "main.hide"}; }
};

}  // namespace zelkor::test
