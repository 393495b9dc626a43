/*
 * Checks the ways a link reaches the main window: a second launch passing its arguments, open-url
 * events, and the arguments of the first launch through app_setup. A second launch always shows
 * the window, at the first link's path or at "/". An event shows only its first URL. Dot segments
 * show that raw argument text and parsed URLs give different pages.
 */
#include "src/desktop/link_handlers.h"

#include <algorithm>

#include "src/desktop/setup.h"
#include "tests/desktop/desktop_test.h"

namespace zelkor::test {
namespace {

// Builds an event from link texts through the platform URL parser. A text that fails to parse
// fails the test but is left out, so the event is still built.
platform::OpenUrlEvent event_of(std::initializer_list<const char*> links) {
  platform::OpenUrlEvent event;
  for (const char* link : links) {
    auto url = platform::url::parse(link);
    EXPECT_TRUE(url) << link;
    if (url) event.urls.push_back(*url);
  }
  return event;
}

class Links : public DesktopTest {
 protected:
  Links() { app.add_window("main"); }
};

TEST_F(Links, SecondLaunchShowsTheFirstLinkOrTheRoot) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string page_path;
  };
  const Case cases[] = {
      {"own path only", {"/usr/bin/zelkor-desktop"}, "/"},
      {"no arguments at all", {}, "/"},
      {"after a non-link", {"/usr/bin/zelkor-desktop", "--x", "zelkor://p/2"}, "/p/2"},
      {"two links", {"/usr/bin/zelkor-desktop", "zelkor://p/1", "zelkor://p/2"}, "/p/1"},
      {"capital scheme", {"/usr/bin/zelkor-desktop", "ZELKOR://p/1"}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear_log();
    // The working directory argument has no effect on the expected log.
    on_second_instance(app, c.args, "/tmp");
    EXPECT_EQ(app.log(), shown_at(c.page_path));
  }
}

// With an origin that has a path, "/" is seen to be appended, not left out.
TEST_F(Links, SecondLaunchWithoutLinkShowsTheRootBelowTheOrigin) {
  // Changes ZELKOR_URL for the rest of this test only. The fixture's ScopedEnv restores it
  // afterwards.
  origin.set("https://notes.test/base");
  on_second_instance(app, {"/usr/bin/zelkor-desktop"}, "/tmp");
  EXPECT_EQ(app.log().back(), "main.navigate https://notes.test/base/");
}

TEST_F(Links, NewLinkEventShowsOnlyTheFirst) {
  // An empty event logs nothing, not even the lookup of the main window.
  on_deep_link_event(app, event_of({}));
  EXPECT_EQ(app.log(), Log{});

  on_deep_link_event(app, event_of({"zelkor://open/p/3", "zelkor://p/4"}));
  EXPECT_EQ(app.log(), shown_at("/p/3"));
}

// The raw text of an argument still holds "..", a delivered URL has had its
// dot segments resolved by the parser.
TEST_F(Links, DotSegmentsDependOnHowTheLinkArrives) {
  // Traced: as argument text this link still holds "..", so it maps to "/". Parsed as a URL, its
  // path resolves to "/b", so the event shows "/b".
  const std::string link = "zelkor://open/a/../b";

  platform::testing::FakeApp launched;
  launched.add_window("main");
  launched.launch_args = {"/usr/bin/zelkor-desktop", link};
  ASSERT_TRUE(app_setup(launched));
  const Log& log = launched.log();
  // At startup the link also lands on the origin root, and the window is navigated exactly once.
  EXPECT_NE(std::find(log.begin(), log.end(), "main.navigate https://notes.test/"), log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& l) { return l.starts_with("main.navigate"); }),
            1);

  on_second_instance(app, {"/usr/bin/zelkor-desktop", link}, "/");
  EXPECT_EQ(app.log(), shown_at("/"));

  app.clear_log();
  on_deep_link_event(app, event_of({link.c_str()}));
  EXPECT_EQ(app.log(), shown_at("/b"));
}

}  // namespace
}  // namespace zelkor::test
