// The check against a real HTTPS server: what is offered, and every way an
// endpoint can fail to offer anything.
#include <gtest/gtest.h>

#include "tests/updater/component_env.h"

namespace zelkor::test {
namespace {

using platform::updater::make_updater;
using platform::updater::Update;

// Serves `body` as /<fresh folder>/latest.json and gives its address.
std::string serve_manifest(const std::string& body) {
  // fresh_folder sets path to "/<suite>.<test>.<n>" and returns the matching folder under www, so
  // the file written here is served at path + "/latest.json".
  std::string path;
  write_file(fresh_folder(path) / "latest.json", body);
  return shared().server->url(path + "/latest.json");
}

// A failure to build the updater comes back prefixed "make_updater: ". Tests that expect a check
// error can then tell it apart from a configuration problem.
platform::Result<std::optional<Update>> check(std::vector<std::string> endpoints) {
  auto updater = make_updater(config_for(std::move(endpoints)));
  if (!updater) return platform::error("make_updater: " + updater.error());
  return updater->check();
}

// Both releases must be offered. One is 1.4.0 with notes, with url and signature under
// "platforms". The other is the pre-release "v2.0.0-beta.1" with no notes and those fields at the
// top level, and the test expects it back as "2.0.0-beta.1".
TEST(Check, OffersANewerVersion) {
  Release with_notes;
  with_notes.notes = "Faster sync";
  Release without_notes;
  without_notes.version = "v2.0.0-beta.1";
  without_notes.notes.reset();
  without_notes.in_platforms = false;
  for (const auto* release : {&with_notes, &without_notes}) {
    SCOPED_TRACE(release->version);
    const auto published = publish(*release);
    const auto result = check({published.manifest_url});
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->has_value());
    const Update& update = **result;
    EXPECT_EQ(update.version, release == &with_notes ? "1.4.0" : "2.0.0-beta.1");
    EXPECT_EQ(update.notes, release->notes);
    // publish writes this same pub_date into every manifest.
    EXPECT_EQ(update.pub_date, "2025-06-01T12:00:00Z");
    EXPECT_EQ(update.url, published.package_url);
    EXPECT_FALSE(update.signature.empty());
    // This is the "1.3.5" that config_for puts in every configuration.
    EXPECT_EQ(update.current_version, "1.3.5");
  }
}

// Against the current 1.3.5, none of these is offered. They are the same version, the same with
// only build metadata, a pre-release of it (1.3.5-rc.9 ranks below 1.3.5), and older versions. In
// each case the result is a success holding an empty optional, not an error.
TEST(Check, OffersNothingForTheSameOrAnOlderVersion) {
  for (const char* version : {"1.3.5", "1.3.5+rebuild.2", "1.3.4", "1.3.5-rc.9", "0.9.0"}) {
    SCOPED_TRACE(version);
    Release release;
    release.version = version;
    const auto result = check({publish(release).manifest_url});
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->has_value());
  }
}

TEST(Check, ReportsWhyNothingCanBeOffered) {
  const ClosedPort closed;
  const std::string closed_url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/updates/latest.json";
  struct Case {
    const char* name;
    std::string endpoint;
    std::string message;  // expected to appear in the error
  };
  const Case cases[] = {
      {"unreachable", closed_url, "Failed to connect to 127.0.0.1 port " + std::to_string(closed.port())},
      {"not found", shared().server->url("/no/such/latest.json"), "the update server answered with HTTP status 404"},
      {"bad JSON", serve_manifest("{\"version\": \"1.4.0\","), "the update manifest is not valid JSON"},
      {"missing field", serve_manifest(R"({"version":"1.4.0","url":"https://127.0.0.1/p.tar.gz"})"),
       "\"signature\" in the update manifest is missing"},
      {"mistyped field", serve_manifest(R"({"version":["1.4.0"],"url":"https://h/p","signature":"cw=="})"),
       "\"version\" in the update manifest is not a string"},
      {"unsupported version", serve_manifest(R"({"version":"1.4","url":"https://h/p","signature":"cw=="})"),
       "\"version\" in the update manifest: \"1.4\" is not a semantic version"},
      {"plain http", "http://127.0.0.1:" + std::to_string(shared().server->port()) + "/x/latest.json",
       "not an https address: http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = check({c.endpoint});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
  }
}

// make_updater still succeeds without the test CA. The failure appears only when check connects,
// as a certificate error.
TEST(Check, TrustsOnlyTheConfiguredCertificates) {
  const auto published = publish(Release{});
  auto config = config_for({published.manifest_url});
  config.test_ca_file.clear();  // the system's certificates do not know the test server
  const auto updater = make_updater(config);
  ASSERT_TRUE(updater) << updater.error();
  const auto result = updater->check();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("SSL certificate problem"), std::string::npos) << result.error();
}

// A connection failure moves on to the next endpoint. An HTTP answer such as 404 ends the check
// even though the next endpoint would offer 1.4.0. When every endpoint is silent, the error names
// each one as "<url>: <reason>", joined by "; ".
TEST(Check, TheFirstEndpointThatAnswersDecides) {
  const ClosedPort closed;
  const std::string nobody = "https://127.0.0.1:" + std::to_string(closed.port()) + "/latest.json";
  const std::string newer = publish(Release{}).manifest_url;
  const std::string not_found = shared().server->url("/missing/latest.json");

  const auto after_silence = check({nobody, newer});
  ASSERT_TRUE(after_silence) << after_silence.error();
  ASSERT_TRUE(after_silence->has_value());
  EXPECT_EQ((*after_silence)->version, "1.4.0");

  const auto after_refusal = check({not_found, newer});
  ASSERT_FALSE(after_refusal);
  EXPECT_EQ(after_refusal.error(), "the update server answered with HTTP status 404");

  // "?again" makes the second endpoint a distinct address on the same closed port, so the joined
  // error can be checked for both.
  const auto all_silent = check({nobody, nobody + "?again"});
  ASSERT_FALSE(all_silent);
  EXPECT_NE(all_silent.error().find(nobody + ": "), std::string::npos) << all_silent.error();
  EXPECT_NE(all_silent.error().find("; " + nobody + "?again: "), std::string::npos) << all_silent.error();
}

// The requests for to-https and to-http are expected to be answered from the .redirect files
// written beside them. One points at the published https manifest, the other at a plain http
// address.
TEST(Check, FollowsRedirectsOnlyToHttps) {
  const std::string target = publish(Release{}).manifest_url;
  std::string path;
  const fs::path folder = fresh_folder(path);
  write_file(folder / "to-https.redirect", target);
  write_file(folder / "to-http.redirect", "http://127.0.0.1:" + std::to_string(shared().server->port()) + "/latest.json");

  const auto followed = check({shared().server->url(path + "/to-https")});
  ASSERT_TRUE(followed) << followed.error();
  ASSERT_TRUE(followed->has_value());
  EXPECT_EQ((*followed)->version, "1.4.0");

  const auto refused = check({shared().server->url(path + "/to-http")});
  ASSERT_FALSE(refused);
  // A redirect to http is an error, not something the check falls back on.
  EXPECT_EQ(refused.error(), "the server redirected to an address that is not https");
}

// A server that sends 2.5 bytes a second never falls under a low-speed limit;
// the total limits end the check and the download all the same.
TEST(Check, ATricklingServerEndsEachRequestWithinItsLimit) {
  using namespace std::chrono;
  std::string path;
  const fs::path folder = fresh_folder(path);
  // Long enough that it cannot arrive within the limit at that rate.
  write_file(folder / "latest.json", "{\"version\":\"1.4.0\",\"padding\":\"" + std::string(200, 'x') + "\"}");
  // The manifest is 232 bytes: 30 before the padding, 200 'x' and 2 after. At 2.5 bytes a second
  // it would need about 93 s, far past the 1500 ms total.
  write_file(folder / "latest.json.trickle", "2.5");
  const Published published = publish(Release{});
  // The package trickles too, from a copy of the published one.
  write_file(folder / "package.tar.gz", published.package);
  write_file(folder / "package.tar.gz.trickle", "2.5");

  // Only the manifest limits matter for check. The package limits set below are used by the
  // download later.
  auto config = config_for({shared().server->url(path + "/latest.json")});
  config.manifest_limits.total = 1500ms;
  config.package_limits.total = 1000ms;
  config.package_limits.bytes_per_second = 1000;  // the package's length adds about its size in ms
  config.package_limits.stall = 60s;              // only the total limit may end it
  const auto updater = make_updater(config);
  ASSERT_TRUE(updater) << updater.error();

  auto started = steady_clock::now();
  const auto checked = updater->check();
  auto took = steady_clock::now() - started;
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "the server did not finish its answer within 1500 ms");
  // The 3 s of slack covers start-up and connection. The point is that the check ends near 1500 ms
  // rather than after the roughly 93 s the manifest needs.
  EXPECT_LT(took, 1500ms + 3s) << "the check ran long past its limit";

  // The update is built by hand so that the download fetches the trickling copy. It still carries
  // the signature of the real published bytes, taken from a normal check.
  Update update;
  update.version = "1.4.0";
  update.current_version = "1.3.5";
  update.url = shared().server->url(path + "/package.tar.gz");
  {
    const auto offered = make_updater(config_for({published.manifest_url}))->check();
    ASSERT_TRUE(offered && offered->has_value());
    update.signature = (*offered)->signature;
  }
  // The allowed time is the 1000 ms total plus one millisecond per byte at 1000 bytes a second. A
  // 3000-byte package, for example, gives 4000 ms, and the error text must name that sum.
  const auto allowed = milliseconds(1000 + published.package.size());
  started = steady_clock::now();
  const auto downloaded = updater->download(update, {}, {});
  took = steady_clock::now() - started;
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "the package cannot be downloaded: the server did not finish its answer within " +
                                    std::to_string(allowed.count()) + " ms");
  EXPECT_LT(took, allowed + 3s);

  // A stall limit ends a transfer whose bytes come slower than it asks.
  config.package_limits.total = 60s;
  // With the total raised to 60 s, only the stall rule can end the transfer. At 2.5 bytes a
  // second, about 2.5 bytes arrive in each 1000 ms window, under the 10 required, so it ends
  // within about a second.
  config.package_limits.stall = 1000ms;
  config.package_limits.stall_bytes = 10;
  started = steady_clock::now();
  const auto stalled = make_updater(config)->download(update, {}, {});
  took = steady_clock::now() - started;
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "the package cannot be downloaded: the transfer stalled: fewer than 10 bytes arrived in 1 s");
  EXPECT_LT(took, 1000ms + 3s);
}

}  // namespace
}  // namespace zelkor::test
