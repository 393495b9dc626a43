// The two update commands on the real updater, against a real HTTPS server
// and packages signed by minisign: their replies and messages, and that
// nothing is installed unless the signature verifies.
#include <gtest/gtest.h>

#include "tests/updater/component_env.h"
#include "platform/testing/fake_app.h"
#include "src/commands/update_commands.h"

namespace zelkor::test {
namespace {

// The program's application handle with a real updater behind it.
class UpdatingApp : public platform::testing::FakeApp {
 public:
  explicit UpdatingApp(platform::updater::UpdaterConfig config) : config_(std::move(config)) {
    package.version = {.major = 1, .minor = 3, .patch = 5, .pre = {}, .build = {}};
  }
  platform::Result<std::shared_ptr<const platform::updater::Updater>> updater() override {
    auto made = ZELKOR_TRY(platform::updater::make_updater(config_));
    return std::shared_ptr<const platform::updater::Updater>(
        std::make_shared<platform::updater::Updater>(std::move(made)));
  }
  void restart() override { ++restarts; }
  int restarts = 0;

 private:
  platform::updater::UpdaterConfig config_;
};

struct Answer {
  bool answered = false;
  bool ok = false;
  std::string payload;
};

// Runs one command's body to its end on this thread.
Answer run(void (*command)(platform::ipc::Invoke&, platform::Result<std::unique_ptr<zelkor::Updater>>),
           UpdatingApp& app) {
  Answer answer;
  platform::ipc::Invoke call;
  call.app = &app;
  call.reply = platform::ipc::Reply([&](bool ok, std::string&& payload) {
    answer = {true, ok, std::move(payload)};
  });
  command(call, zelkor::obtain_updater(app));
  return answer;
}

std::string serve(const std::string& name, const std::string& body) {
  std::string path;
  write_file(fresh_folder(path) / name, body);
  return shared().server->url(path + "/" + name);
}

TEST(UpdateCommands, ANewerVersionIsOfferedWithAndWithoutNotes) {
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
      EXPECT_GT(answer.payload.size(), std::string("не проверить обновления: ").size());
    }
  }
}

TEST(UpdateCommands, OnlyAProperlySignedPackageIsInstalled) {
  Release other_key;
  other_key.keys = &shared().other_keys;
  Release changed;
  changed.after_signing = [](std::string& package) { package.back() ^= 1; };
  Release changed_comment;
  changed_comment.field = [](const std::string& minisig) {
    std::string text = minisig;
    text.replace(text.find("\ntrusted comment: ") + 18, 1, "X");
    return base64(text);
  };
  Release truncated;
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
    EXPECT_EQ(app.restarts, 0);
  }
}

TEST(UpdateCommands, ASuccessfulInstallRestartsWithoutAnswering) {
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
