// The two update commands on the real updater, against a real HTTPS server
// and packages signed by minisign: their replies and messages, and that
// nothing is installed unless the signature verifies.
#include <gtest/gtest.h>

#include "tests/updater/component_env.h"
#include "platform/testing/fake_app.h"
#include "platform/updater/install_layout.h"
#include "src/commands/update_commands.h"

namespace zelkor::test {
namespace {

// The program's application handle with a real updater behind it.
class UpdatingApp : public platform::testing::FakeApp {
 public:
  // The version set on package here is the one the commands report as "current"; the replies
  // expected below carry "1.3.5".
  explicit UpdatingApp(platform::updater::UpdaterConfig config) : config_(std::move(config)) {
    package.version = {.major = 1, .minor = 3, .patch = 5, .pre = {}, .build = {}};
  }
  // Each call builds a new updater from the stored config, so one app can run both commands in
  // turn and each run starts from a fresh updater. The restart callback only counts restarts, so a
  // successful install leaves the test process running.
  platform::Result<std::shared_ptr<platform::updater::UpdateService>> updater() override {
    auto made = ZELKOR_TRY(platform::updater::make_updater(config_));
    // The callback captures this, so the app must outlive the service it returns.
    return platform::updater::make_update_service(std::move(made), [this] { restart(); });
  }
  // Tests expect 0 after every refusal and exactly 1 after a successful install.
  void restart() override { ++restarts; }
  int restarts = 0;

 private:
  platform::updater::UpdaterConfig config_;
};

// answered stays false when the command never calls its reply, which is how a successful install
// shows up, since it restarts instead of answering.
struct Answer {
  bool answered = false;
  bool ok = false;
  std::string payload;
};

// Runs one command's body to its end on this thread.
Answer run(void (*command)(platform::ipc::Invoke&, platform::Result<zelkor::UpdateServicePtr>),
           UpdatingApp& app) {
  Answer answer;
  platform::ipc::Invoke call;
  call.app = &app;
  // The reply writes into answer by reference; run reads it only after the command has returned on
  // this thread.
  call.reply = platform::ipc::Reply([&](bool ok, std::string&& payload) {
    answer = {true, ok, std::move(payload)};
  });
  // updater() is evaluated here, so a configuration that make_updater refuses reaches the command
  // as an error Result rather than failing the test.
  command(call, app.updater());
  return answer;
}

// A new folder per call keeps several bodies named latest.json apart. fresh_folder fills path,
// which url turns into an address on the shared HTTPS server.
std::string serve(const std::string& name, const std::string& body) {
  std::string path;
  write_file(fresh_folder(path) / name, body);
  return shared().server->url(path + "/" + name);
}

TEST(UpdateCommands, ANewerVersionIsOfferedWithAndWithoutNotes) {
  // A default Release offers 1.4.0 with notes "Faster sync"; resetting notes must make the reply
  // carry JSON null instead of dropping the field.
  Release with_notes;
  Release without_notes;
  without_notes.notes.reset();
  for (const auto& [release, expected] :
       {std::pair{&with_notes, R"({"version":"1.4.0","current":"1.3.5","notes":"Faster sync"})"},
        std::pair{&without_notes, R"({"version":"1.4.0","current":"1.3.5","notes":null})"}}) {
    UpdatingApp app(config_for({publish(*release).manifest_url}));
    Answer answer = run(zelkor::update_check, app);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.payload, expected);
  }
}

TEST(UpdateCommands, TheSameOrAnOlderVersionOffersNothing) {
  // Equal, one patch older and one major older: none may be offered, and install must refuse
  // without touching the installed program.
  for (const char* version : {"1.3.5", "1.3.4", "0.9.0"}) {
    SCOPED_TRACE(version);
    Release release;
    release.version = version;
    Installed installed;
    UpdatingApp app(config_for({publish(release).manifest_url}, installed.prefix));
    EXPECT_EQ(run(zelkor::update_check, app).payload, "null");
    Answer install = run(zelkor::update_install, app);
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.payload, "обновляться нечего");
    EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), kOldProgram);
  }
}

TEST(UpdateCommands, AManifestThatCannotBeReadFailsBothCommands) {
  const ClosedPort closed;
  // Four ways to fail: nothing listens on the closed port, the server answers 404, the JSON is cut
  // off mid-object, and the platforms object is empty.
  const std::vector<std::pair<const char*, std::string>> endpoints = {
      {"unreachable", "https://127.0.0.1:" + std::to_string(closed.port()) + "/latest.json"},
      {"404", shared().server->url("/no/such/latest.json")},
      {"bad JSON", serve("latest.json", "{\"version\": \"1.4.0\",")},
      {"missing field", serve("latest.json", R"({"version":"1.4.0","platforms":{}})")},
  };
  for (const auto& [what, endpoint] : endpoints) {
    SCOPED_TRACE(what);
    UpdatingApp app(config_for({endpoint}));
    for (auto* command : {zelkor::update_check, zelkor::update_install}) {
      Answer answer = run(command, app);
      EXPECT_FALSE(answer.ok);
      EXPECT_TRUE(answer.payload.starts_with("не проверить обновления: ")) << answer.payload;
      // The payload must be longer than the prefix, so each failure has to carry a reason after
      // the colon.
      EXPECT_GT(answer.payload.size(), std::string("не проверить обновления: ").size());
    }
  }
}

TEST(UpdateCommands, OnlyAProperlySignedPackageIsInstalled) {
  Release other_key;
  other_key.keys = &shared().other_keys;
  Release changed;
  // Flipping the low bit of the last byte changes the package after it was signed.
  changed.after_signing = [](std::string& package) { package.back() ^= 1; };
  Release changed_comment;
  changed_comment.field = [](const std::string& minisig) {
    std::string text = minisig;
    // The marker "\ntrusted comment: " is 18 characters long, so the +18 offset lands on the
    // comment's first character, which becomes "X".
    text.replace(text.find("\ntrusted comment: ") + 18, 1, "X");
    return base64(text);
  };
  Release truncated;
  // Half of the signature file's text, Base64-encoded as the manifest's signature field.
  truncated.field = [](const std::string& minisig) { return base64(minisig.substr(0, minisig.size() / 2)); };
  for (const auto& [what, release] : {std::pair{"another key", &other_key}, std::pair{"changed package", &changed},
                                      std::pair{"changed trusted comment", &changed_comment},
                                      std::pair{"truncated signature", &truncated}}) {
    SCOPED_TRACE(what);
    Installed installed;
    UpdatingApp app(config_for({publish(*release).manifest_url}, installed.prefix));
    Answer answer = run(zelkor::update_install, app);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.payload.starts_with("не удалось поставить обновление: ")) << answer.payload;
    EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), kOldProgram);
    // No restart proves the refusal came before anything was installed.
    EXPECT_EQ(app.restarts, 0);
  }
}

// The trusted comment is covered by the signature, so it ties the package to
// the version its publisher released.
TEST(UpdateCommands, APackageSignedAsAnotherVersionOrProgramIsRefused) {
  struct Case {
    const char* offered;
    const char* signed_as;
    const char* reason;  // nullptr: installed
  };
  // Per these cases, a leading "v" on either side and "+build.7" build metadata still match, while
  // a different version or program, an extra word, a bare program name or a comment that names no
  // version is refused.
  const Case cases[] = {
      {"9.9.9", "zelkor-desktop 0.1.0", "the package is signed as \"zelkor-desktop 0.1.0\", not as \"zelkor-desktop 9.9.9\""},
      {"1.4.0", "zelkor-desktop 1.3.5", "signed as \"zelkor-desktop 1.3.5\""},
      {"1.4.0", "zelkor-desktop 1.4.1", "signed as \"zelkor-desktop 1.4.1\""},
      {"1.4.0", "other-program 1.4.0", "signed as \"other-program 1.4.0\""},
      {"1.4.0", "zelkor-desktop 1.4.0 beta", "signed as \"zelkor-desktop 1.4.0 beta\""},
      {"1.4.0", "zelkor-desktop", "signed as \"zelkor-desktop\""},
      {"1.4.0", "timestamp:1700000000\tfile:zelkor-desktop.tar.gz", "signed as \"timestamp:"},
      {"v1.4.0", "zelkor-desktop 1.4.0", nullptr},
      {"1.4.0", "zelkor-desktop v1.4.0", nullptr},
      {"1.4.0+build.7", "zelkor-desktop 1.4.0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + " signed as " + c.signed_as);
    Release release;
    release.version = c.offered;
    release.trusted_comment = c.signed_as;
    Installed installed;
    // Comparing a snapshot of the whole prefix, not only the program, shows a refusal leaves no
    // partial or stray file behind.
    const Snapshot before = snapshot(installed.prefix);
    UpdatingApp app(config_for({publish(release).manifest_url}, installed.prefix));
    Answer answer = run(zelkor::update_install, app);
    // The accepted cases install and restart, so no reply is expected.
    if (c.reason == nullptr) {
      EXPECT_FALSE(answer.answered) << answer.payload;
      EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), "new program 1.4.0\n");
      continue;
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.payload.starts_with("не удалось поставить обновление: ")) << answer.payload;
    EXPECT_NE(answer.payload.find(c.reason), std::string::npos) << answer.payload;
    EXPECT_EQ(snapshot(installed.prefix), before);
    EXPECT_EQ(app.restarts, 0);
  }
}

// Only an offer of something newer needs a package for this system.
TEST(UpdateCommands, AManifestOfferingNothingNewerAnswersNullWithoutAPackage) {
  // None offers anything newer: "v1.3.5" equals the current version and "1.3.5-rc.1" is a
  // pre-release ranked below 1.3.5. None needs a usable package, whether platforms is missing,
  // empty or only lists another system.
  const char* manifests[] = {
      R"({"version":"1.3.5"})",
      R"({"version":"v1.3.5","notes":null})",
      R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://h/p","signature":"cw=="}}})",
      R"({"version":"1.3.5","platforms":{}})",
      R"({"version":"1.3.5","url":"https://h/p"})",
      R"({"version":"1.3.5-rc.1","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
  };
  for (const char* manifest : manifests) {
    SCOPED_TRACE(manifest);
    UpdatingApp app(config_for({serve("latest.json", manifest)}));
    Answer check = run(zelkor::update_check, app);
    EXPECT_TRUE(check.ok) << check.payload;
    EXPECT_EQ(check.payload, "null");
    Answer install = run(zelkor::update_install, app);
    EXPECT_EQ(install.payload, "обновляться нечего");
  }
  // Something newer without a package for this system is still an error.
  UpdatingApp app(config_for({serve("latest.json", R"({"version":"1.4.0","platforms":{"darwin-aarch64":{}}})")}));
  Answer check = run(zelkor::update_check, app);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.payload, "не проверить обновления: the update manifest offers no package for linux-x86_64");
}

// Run from a build folder or an unpacked archive, the program is not updated
// in place: the install fails before anything is fetched or written.
TEST(UpdateCommands, AProgramOutsideAnInstalledLayoutIsRefusedWritingNothing) {
  const TempFolder dir;
  // The program sits in app/zelkor, not in a bin folder, so find_installed_layout is expected to
  // refuse it.
  write_file(dir.path() / "app/zelkor/zelkor-desktop", "program\n", 0755);
  write_file(dir.path() / "app/zelkor/libzelkor-bridge.so", "bridge\n");
  const Snapshot before = snapshot(dir.path());
  const auto layout = platform::updater::find_installed_layout(dir.path() / "app/zelkor/zelkor-desktop");
  ASSERT_FALSE(layout);
  auto config = config_for({publish(Release{}).manifest_url});
  // The updater gets no prefix or own files, only the layout's reason, and the install must fail
  // with exactly that reason.
  config.install_prefix.clear();
  config.own_files.clear();
  config.not_installed = layout.error();
  UpdatingApp app(config);
  Answer answer = run(zelkor::update_install, app);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, "не удалось поставить обновление: " + layout.error());
  EXPECT_EQ(snapshot(dir.path()), before);
  // app/bin must not exist: the install stops before creating folders beside the program.
  EXPECT_FALSE(fs::exists(dir.path() / "app/bin"));
  EXPECT_EQ(app.restarts, 0);
}

TEST(InstalledLayout, OnlyBinBesideLibIsAnInstalledProgram) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // relative path, content
    const char* program;
    const char* reason;  // nullptr: installed, prefix "p"
  };
  // Only a program at <prefix>/bin/zelkor-desktop whose bridge library is at
  // <prefix>/lib/zelkor-desktop, with no copy beside the program, counts as installed. The
  // build-folder case has both copies and is still refused.
  const Case cases[] = {
      {"installed", {{"p/bin/zelkor-desktop", "x"}, {"p/lib/zelkor-desktop/libzelkor-bridge.so", "x"}},
       "p/bin/zelkor-desktop", nullptr},
      {"unpacked archive", {{"app/zelkor/zelkor-desktop", "x"}, {"app/lib/zelkor-desktop/libzelkor-bridge.so", "x"}},
       "app/zelkor/zelkor-desktop", "is not installed as <prefix>/bin/zelkor-desktop"},
      {"build folder", {{"b/bin/zelkor-desktop", "x"}, {"b/bin/libzelkor-bridge.so", "x"},
                        {"b/lib/zelkor-desktop/libzelkor-bridge.so", "x"}},
       "b/bin/zelkor-desktop", "loads its bridge library from beside it"},
      {"no library", {{"p/bin/zelkor-desktop", "x"}}, "p/bin/zelkor-desktop", "has no bridge library at"},
      {"renamed program", {{"p/bin/zelkor", "x"}, {"p/lib/zelkor-desktop/libzelkor-bridge.so", "x"}},
       "p/bin/zelkor", "is not installed as"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder dir;
    for (const auto& [name, content] : c.files) write_file(dir.path() / name, content);
    const auto layout = platform::updater::find_installed_layout(dir.path() / c.program);
    if (c.reason == nullptr) {
      ASSERT_TRUE(layout) << layout.error();
      EXPECT_EQ(layout->prefix, dir.path() / "p");
      // own_files are relative to the prefix, program first, then the bridge library.
      EXPECT_EQ(layout->own_files, (std::vector<std::string>{"bin/zelkor-desktop", "lib/zelkor-desktop/libzelkor-bridge.so"}));
    } else {
      ASSERT_FALSE(layout);
      EXPECT_NE(layout.error().find(c.reason), std::string::npos) << layout.error();
    }
  }
}

TEST(UpdateCommands, ASuccessfulInstallRestartsWithoutAnswering) {
  // Both minisign signature forms, legacy and prehashed, must install.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    Release release;
    release.legacy = legacy;
    Installed installed;
    UpdatingApp app(config_for({publish(release).manifest_url}, installed.prefix));
    Answer answer = run(zelkor::update_install, app);
    EXPECT_FALSE(answer.answered) << answer.payload;
    EXPECT_EQ(app.restarts, 1);
    EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), "new program 1.4.0\n");
  }
}

}  // namespace
}  // namespace zelkor::test
