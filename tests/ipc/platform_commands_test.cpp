// The platform's own command modules through the router, against the
// scripted window system: events, links, window and web-view queries.
#include <future>

#include "tests/ipc/router_fixture.h"

namespace platform::testing {
namespace {

using ipc::Json;

// Fixture for the event commands: it adds a second window "side" beside the fixture's "main"
// before the platform commands are registered, so listeners can sit in two different web views.
class EventModule : public RouterFixture {
 protected:
  EventModule() {
    app.add_window("side");
    add_platform_commands();
  }

  // Registers a listener by calling listen as a local page whose window and web view both carry
  // the given label, and returns the listener id the command answers with; a refused call fails
  // the test and then fails again on reading the id.
  std::uint64_t listen(const std::string& event, std::uint64_t handler, const std::string& webview) {
    auto answer = call("platform:event|listen", {{"event", event}, {"handler", handler}}, local_page(webview, webview));
    EXPECT_TRUE(answer->ok) << answer->payload;
    return answer->json().get<std::uint64_t>();
  }
};

// Each log line reads "event VIEW HANDLER EVENT PAYLOAD": emit reaches both "ping" handlers but
// not the "other" one, emit_to reaches only the view named by a plain label or by an object's
// label, and a missing payload arrives as null.
TEST_F(EventModule, EmitReachesEveryListenerAndEmitToOnlyTheTarget) {
  listen("ping", 7, "main");
  listen("ping", 9, "side");
  listen("other", 3, "main");
  expect_value("platform:event|emit", {{"event", "ping"}, {"payload", {{"a", 1}}}}, nullptr);
  expect_value("platform:event|emit_to", {{"event", "ping"}, {"target", "side"}, {"payload", "x"}}, nullptr);
  expect_value("platform:event|emit_to", {{"event", "ping"}, {"target", {{"label", "main"}}}}, nullptr);
  EXPECT_EQ(windows.log(), (Log{
                               R"(event main 7 ping {"a":1})",
                               R"(event side 9 ping {"a":1})",
                               R"(event side 9 ping "x")",
                               R"(event main 7 ping null)",
                           }));
}

// After unlisten only handlers 8 and 9 remain, so the first emit logs two lines; once "main"'s
// document is dropped, the second emit reaches only "side".
TEST_F(EventModule, UnlistenAndAGoneDocumentStopDelivery) {
  const std::uint64_t first = listen("ping", 7, "main");
  listen("ping", 8, "main");
  listen("ping", 9, "side");
  expect_value("platform:event|unlisten", {{"id", first}}, nullptr);
  expect_value("platform:event|emit", {{"event", "ping"}}, nullptr);
  // The page in "main" navigates away: its listeners go, "side"'s stay.
  commands->events().drop_document("main");
  expect_value("platform:event|emit", {{"event", "ping"}}, nullptr);
  EXPECT_EQ(windows.log(), (Log{"event main 8 ping null", "event side 9 ping null", "event side 9 ping null"}));
  EXPECT_TRUE(commands->events().listeners("ping", std::string("main")).empty());
}

// Each case misses or mistypes one field: no handler, an empty name, a negative handler, a string
// id, no event name, no target, or a target object without a label.
TEST_F(EventModule, MalformedCallsAreRefusedWithTheirReason) {
  struct Case {
    const char* key;
    Json args;
    const char* message;
  };
  const Case cases[] = {
      {"platform:event|listen", {{"event", "ping"}}, "listen needs an event name and a handler id"},
      {"platform:event|listen", {{"event", ""}, {"handler", 1}}, "listen needs an event name and a handler id"},
      {"platform:event|listen", {{"event", "ping"}, {"handler", -1}}, "listen needs an event name and a handler id"},
      {"platform:event|unlisten", {{"id", "1"}}, "unlisten needs a listener id"},
      {"platform:event|emit", {{"payload", 1}}, "an event needs a name"},
      {"platform:event|emit_to", {{"event", "ping"}}, "emit_to needs a target label"},
      {"platform:event|emit_to", {{"event", "ping"}, {"target", {{"id", 1}}}}, "emit_to needs a target label"},
  };
  for (const Case& c : cases) expect_error(c.key, c.args, c.message);
  // A refused call delivers nothing, so the window system's log stays empty.
  EXPECT_TRUE(windows.log().empty());
}

// Fixture for deep links: the first link is fixed up front, and link delivery is installed only
// when asked, to mirror an app with or without the link plugin.
class DeepLinkModule : public RouterFixture {
 protected:
  void start(bool with_delivery) {
    ipc::PlatformCommands::Services services;
    services.first_link = "zelkor://first";
    // Delivery fulfils a promise, which can take a value only once, so each test emits at most one
    // valid list.
    if (with_delivery)
      services.deliver_links = [this](const OpenUrlEvent& links) {
        std::vector<std::string> hrefs;
        for (const auto& link : links.urls) hrefs.push_back(link.href());
        delivered.set_value(hrefs);
      };
    add_platform_commands(std::move(services));
  }
  // Receives the hrefs of the one delivered link event.
  std::promise<std::vector<std::string>> delivered;
};

// Until a valid list arrives, get_current keeps answering the first link.
TEST_F(DeepLinkModule, AnEmittedNewLinkBecomesCurrentAndIsDelivered) {
  start(true);
  expect_value("platform:deep-link|get_current", Json::object(), Json::array({"zelkor://first"}));
  // Not a list of valid URLs: ignored.
  for (Json payload : {Json::array({"zelkor://a", "not a url"}), Json("zelkor://a"), Json::array()})
    expect_value("platform:event|emit", {{"event", ipc::kNewLinkEvent}, {"payload", payload}}, nullptr);
  expect_value("platform:deep-link|get_current", Json::object(), Json::array({"zelkor://first"}));

  expect_value("platform:event|emit",
               {{"event", ipc::kNewLinkEvent}, {"payload", Json::array({"zelkor://open/1", "zelkor://open/2"})}}, nullptr);
  // Waiting on the future lets the delivery arrive after emit has already answered.
  auto future = delivered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<std::string>{"zelkor://open/1", "zelkor://open/2"}));
  // The current link becomes the first of the delivered list, not the whole list.
  expect_value("platform:deep-link|get_current", Json::object(), Json::array({"zelkor://open/1"}));
}

// With no delivery service, even a valid list leaves get_current unchanged.
TEST_F(DeepLinkModule, WithoutTheLinkPluginAnEmittedLinkChangesNothing) {
  start(false);
  expect_value("platform:event|emit", {{"event", ipc::kNewLinkEvent}, {"payload", Json::array({"zelkor://b"})}},
               nullptr);
  expect_value("platform:deep-link|get_current", Json::object(), Json::array({"zelkor://first"}));
}

// Scripted facts in logical units: "main" at scale 2, "side" hidden, one named monitor at scale 2
// and an unnamed one at scale 1 to its right, which is the primary.
class WindowModule : public RouterFixture {
 protected:
  WindowModule() {
    app.add_window("side").script.visible = false;
    backend::WindowFacts facts;
    facts.title = "Zelkor";
    facts.scale = 2;
    facts.inner = {590, 390};
    facts.outer = {600, 420};
    facts.position = {10, 20};
    facts.maximized = true;
    facts.resizable = false;
    // Logical 1920x1080 at scale 2, so queries report it as 3840x2160.
    facts.monitor = backend::MonitorFacts{"DP-1", {0, 0}, {1920, 1080}, 2};
    windows.facts["main"] = facts;
    // The second monitor starts at logical x 1920, where the first one ends.
    windows.all_monitors = {{"DP-1", {0, 0}, {1920, 1080}, 2}, {std::nullopt, {1920, 0}, {1280, 1024}, 1}};
    windows.primary = windows.all_monitors[1];
    windows.cursor = {5, 6};
    windows.views["main"] = {{0, 0}, {590, 390}, 2};
    add_platform_commands();
  }
};

// Queries without a label answer for the caller's window "main" and double its logical figures:
// inner 590x390 becomes 1180x780, position (10, 20) becomes (20, 40), and the cursor's (5, 6)
// becomes (10, 12); the second monitor keeps its figures at scale 1.
TEST_F(WindowModule, QueriesAnswerInPhysicalPixelsForTheCallersOrTheNamedWindow) {
  const Json dp1 = {{"name", "DP-1"},
                    {"position", {{"x", 0}, {"y", 0}}},
                    {"size", {{"width", 3840}, {"height", 2160}}},
                    {"scaleFactor", 2}};
  const Json second = {{"name", nullptr},
                       {"position", {{"x", 1920}, {"y", 0}}},
                       {"size", {{"width", 1280}, {"height", 1024}}},
                       {"scaleFactor", 1}};
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // Logical (-5, 5), from physical (-10, 10), lies in no monitor, so monitor_from_point answers
  // null.
  const Case cases[] = {
      {"window|get_all_windows", Json::object(), Json::array({"main", "side"})},
      {"window|title", Json::object(), "Zelkor"},
      {"window|inner_size", Json::object(), {{"width", 1180}, {"height", 780}}},
      {"window|outer_size", Json::object(), {{"width", 1200}, {"height", 840}}},
      {"window|outer_position", Json::object(), {{"x", 20}, {"y", 40}}},
      {"window|scale_factor", Json::object(), 2},
      {"window|is_maximized", Json::object(), true},
      {"window|is_maximizable", Json::object(), false},
      {"window|is_closable", Json::object(), true},
      {"window|is_visible", Json::object(), true},
      {"window|is_visible", {{"label", "side"}}, false},
      {"window|scale_factor", {{"label", "side"}}, 1},
      {"window|theme", Json::object(), "light"},
      {"window|current_monitor", Json::object(), dp1},
      {"window|primary_monitor", Json::object(), second},
      {"window|available_monitors", Json::object(), Json::array({dp1, second})},
      // Physical (4000, 10) at scale 2 is logical (2000, 5): the second monitor.
      {"window|monitor_from_point", {{"x", 4000}, {"y", 10}}, second},
      {"window|monitor_from_point", {{"x", -10}, {"y", 10}}, nullptr},
      {"window|cursor_position", Json::object(), {{"x", 10}, {"y", 12}}},
      {"window|activity_name", Json::object(), nullptr},
      {"webview|get_all_webviews", Json::object(),
       Json::array({{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "side"}, {"windowLabel", "side"}}})},
      {"webview|webview_size", Json::object(), {{"width", 1180}, {"height", 780}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    expect_value(std::string("platform:") + c.command, c.args, c.expected);
  }
}

// A toggle answers null and is logged with the window it reached; a missing window fails whether
// it is named in the arguments or is the caller's own.
TEST_F(WindowModule, TogglesReachTheBackendAndAMissingWindowIsAnError) {
  expect_value("platform:window|internal_toggle_maximize", Json::object(), nullptr);
  expect_value("platform:webview|internal_toggle_devtools", {{"label", "side"}}, nullptr);
  EXPECT_EQ(windows.log(), (Log{"toggle_maximize main", "toggle_devtools side"}));
  expect_error("platform:window|title", {{"label", "gone"}}, "no window with that label");
  expect_error("platform:window|theme", Json::object(), "no window with that label", local_page("gone", "gone"));
  expect_error("platform:webview|webview_position", {{"label", "gone"}}, "no web view with that label");
  // An error the scripted backend returns reaches the page with its message unchanged.
  app.window("main")->script.visible = error("window is being destroyed");
  expect_error("platform:window|is_visible", Json::object(), "window is being destroyed");
}

// The unsupported modules are refused by name, while resources|close still answers null.
TEST_F(WindowModule, ModulesThisPlatformDoesNotOfferSaySo) {
  expect_error("platform:tray|new", Json::object(), "the tray commands are not supported on this platform");
  expect_error("platform:menu|popup", Json::object(), "the menu commands are not supported on this platform");
  expect_error("platform:image|size", Json::object(), "the image commands are not supported on this platform");
  expect_value("platform:resources|close", Json::object(), nullptr);
}

}  // namespace
}  // namespace platform::testing
