// The one address of the program's own content: what the content scheme
// serves and what the access check counts as a local page.
#include <gtest/gtest.h>

#include "platform/core/local_page.h"

namespace {

TEST(LocalPage, OnlyTheIndexPageOnLocalhostIsLocal) {
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {
      {"zelkor-app://localhost/index.html", true},
      {"zelkor-app://localhost/index.html#notes", true},  // a place within the page
      {"ZELKOR-APP://localhost/index.html", true},        // schemes have no case
      {"Zelkor-App://localhost/index.html", true},
      // host
      {"zelkor-app://evil.example/index.html", false},
      {"zelkor-app://LOCALHOST/index.html", false},  // an opaque host keeps its case
      {"zelkor-app://localhost.example/index.html", false},
      {"zelkor-app://127.0.0.1/index.html", false},
      {"zelkor-app:///index.html", false},
      {"zelkor-app:/index.html", false},
      {"zelkor-app:index.html", false},
      {"zelkor-app://localhost:80/index.html", false},
      {"zelkor-app://user@localhost/index.html", false},
      {"zelkor-app://user:pw@localhost/index.html", false},
      // path and query
      {"zelkor-app://localhost/", false},
      {"zelkor-app://localhost", false},
      {"zelkor-app://localhost/INDEX.HTML", false},
      {"zelkor-app://localhost/other.html", false},
      {"zelkor-app://localhost/index.html/", false},
      {"zelkor-app://localhost//index.html", false},
      {"zelkor-app://localhost/a/../index.html", true},  // the same address once parsed
      {"zelkor-app://localhost/index%2Ehtml", false},
      {"zelkor-app://localhost/index.html?x=1", false},
      {"zelkor-app://localhost/index.html?", false},
      // other schemes
      {"zelkor://localhost/index.html", false},
      {"zelkor-apps://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"", false},
      {"zelkor-app", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(platform::is_local_page(c.address), c.local);
  }
}

TEST(LocalPage, AddressesMadeForAPathAreOnTheLocalHost) {
  EXPECT_EQ(platform::local_page_address("index.html"), "zelkor-app://localhost/index.html");
  EXPECT_EQ(platform::local_page_address("/index.html"), "zelkor-app://localhost/index.html");
  EXPECT_TRUE(platform::is_local_page(platform::local_page_address("index.html")));
  EXPECT_FALSE(platform::is_local_page(platform::local_page_address("/other.html")));
}

}  // namespace
