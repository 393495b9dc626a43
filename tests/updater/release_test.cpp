// scripts/release.sh: the package and manifest it publishes are what the
// updater installs, and it will not use a secret key kept in the repository.
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/updater/component_env.h"
#include "platform/updater/manifest.h"

namespace zelkor::test {
namespace {

using platform::updater::make_updater;

// A configured CMake tree whose install step lays out the program's files.
fs::path fake_build(const fs::path& dir) {
  // Declaring the project with NONE languages lets it configure without a compiler. The install
  // rules put the two files under bin and lib/zelkor-desktop, the paths the test later reads from
  // the installed prefix.
  const fs::path source = dir / "source";
  write_file(source / "CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.25)\n"
             "project(fake_zelkor NONE)\n"
             "install(PROGRAMS zelkor-desktop DESTINATION bin)\n"
             "install(FILES zelkor-bridge.so DESTINATION lib/zelkor-desktop)\n");
  write_file(source / "zelkor-desktop", "released program 1.4.0\n", 0755);
  write_file(source / "zelkor-bridge.so", "released bridge 1.4.0\n", 0644);
  const fs::path build = dir / "build";
  const auto configured = run({UPDATER_TEST_CMAKE, "-S", source.string(), "-B", build.string()}, Capture::StdoutAndStderr);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(configured.exit_code(), 0) << configured.output;
  return build;
}

TEST(ReleaseScript, PublishesWhatTheUpdaterInstalls) {
  const TempFolder work;
  const fs::path build = fake_build(work.path());
  std::string path;
  // The test relies on files written to out being served under path; the manifest and package URLs
  // below are built from it.
  const fs::path out = fresh_folder(path);
  // The notes carry non-ASCII text to check that they survive into the JSON and through to the
  // updater. The base URL ends in "/" and is followed by the secret key path.
  const auto released = run({UPDATER_TEST_RELEASE_SCRIPT, "--notes", "Заметки: faster sync", "--out", out.string(),
                             build.string(), "1.4.0", shared().server->url(path) + "/",
                             shared().release_keys.secret_key.string()}, Capture::StdoutAndStderr);
  ASSERT_EQ(released.exit_code(), 0) << released.output;

  // With exceptions off, bad JSON gives a discarded value, so the is_object check fails instead of
  // throwing.
  const auto manifest = nlohmann::json::parse(read_file(out / "latest.json"), nullptr, false);
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest.value("version", ""), "1.4.0");
  EXPECT_EQ(manifest.value("notes", ""), "Заметки: faster sync");
  EXPECT_TRUE(std::regex_match(manifest.value("pub_date", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << manifest.dump();
  // platform_key selects this platform's entry. Its URL must be the base URL plus
  // zelkor-desktop-<version>-<key>.tar.gz.
  const std::string key(platform::updater::platform_key());
  ASSERT_TRUE(manifest.contains("platforms") && manifest["platforms"].contains(key)) << manifest.dump();
  EXPECT_EQ(manifest["platforms"][key].value("url", ""), shared().server->url(path + "/zelkor-desktop-1.4.0-" + key + ".tar.gz"));

  const Installed installed;
  // End to end: a real updater reads the published manifest and installs into a fresh prefix.
  const auto updater = make_updater(config_for({shared().server->url(path + "/latest.json")}, installed.prefix));
  ASSERT_TRUE(updater) << updater.error();
  const auto update = updater->check();
  // check yields an error, or an optional that stays empty when there is no newer version; both
  // must be ruled out.
  ASSERT_TRUE(update && update->has_value()) << (update ? "no update" : update.error());
  EXPECT_EQ((*update)->notes, "Заметки: faster sync");
  const auto result = updater->download_and_install(**update, {}, {});
  ASSERT_TRUE(result) << result.error();
  // The installed files must equal what the fake build's install step laid out, byte for byte.
  EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), "released program 1.4.0\n");
  EXPECT_EQ(read_file(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so"), "released bridge 1.4.0\n");
}

TEST(ReleaseScript, RefusesASecretKeyInsideTheRepository) {
  const TempFolder work;
  const fs::path build = fake_build(work.path());
  // A link outside that leads inside counts as inside; nothing is written into the repository.
  const fs::path link = work.path() / "linked.key";
  // The link sits in the work folder but resolves to a file inside the source tree, so the script
  // must follow it.
  fs::create_symlink(fs::path(ZELKOR_SOURCE_DIR) / "keys/updater.pub", link);
  for (const fs::path& key : {fs::path(ZELKOR_SOURCE_DIR) / "keys/release.key", link}) {
    SCOPED_TRACE(key.string());
    const fs::path out = work.path() / "out";
    const auto released = run({UPDATER_TEST_RELEASE_SCRIPT, "--out", out.string(), build.string(), "1.4.0",
                               "https://example.org/releases", key.string()}, Capture::StdoutAndStderr);
    // Exit code 1 with no out folder shows the refusal happens before anything is written.
    EXPECT_EQ(released.exit_code(), 1) << released.output;
    EXPECT_NE(released.output.find("lies inside the repository"), std::string::npos) << released.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace zelkor::test
