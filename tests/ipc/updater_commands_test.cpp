// The updater plug-in's page commands against a scripted update service:
// each runs on a task, keeps only verified downloads, and installs a kept
// package by its id.
#include "platform/testing/scripted_updater.h"
#include "tests/ipc/router_fixture.h"

namespace platform::testing {
namespace {

using ipc::Json;

// Sets `app.update_service` before `add_platform_commands`, which adds the platform modules and
// grants every key they register.
class UpdaterModule : public RouterFixture {
 protected:
  UpdaterModule() {
    app.update_service = updater;
    add_platform_commands();
  }

  // Waits for the task's answer.
  std::shared_ptr<Answer> run(const std::string& command, Json args = Json::object()) {
    // The updater commands answer from a task, so the answer must be waited for (at most 30
    // seconds).
    auto answer = call("platform:updater|" + command, std::move(args));
    EXPECT_TRUE(answer->wait()) << command << " never answered";
    return answer;
  }

  // Shared with `app`; a test that swaps it must also reassign `app.update_service`.
  std::shared_ptr<ScriptedUpdater> updater = std::make_shared<ScriptedUpdater>();
};

// With no offer, the answer is the JSON text `null`. An offer becomes an object with `pub_date`
// null when none was scripted. A failed check rejects the call with the updater's message as the
// payload.
TEST_F(UpdaterModule, CheckAnswersTheOfferOrNull) {
  auto none = run("check");
  EXPECT_TRUE(none->ok);
  EXPECT_EQ(none->payload, "null");
  updater->check_result = offered_update("1.4.0", "Faster sync");
  auto offer = run("check");
  ASSERT_TRUE(offer->ok) << offer->payload;
  EXPECT_EQ(offer->json(), (Json{{"version", "1.4.0"}, {"current", "1.3.5"}, {"notes", "Faster sync"}, {"pub_date", nullptr}}));
  updater->check_result = error("offline");
  auto failed = run("check");
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->payload, "offline");
}

// Downloading runs a check and then the download, and keeps the three verified bytes under id 1.
// Installing id 1 checks again and installs those same 3 bytes.
TEST_F(UpdaterModule, AVerifiedDownloadIsKeptAndInstalledByItsId) {
  updater->check_result = offered_update("1.4.0");
  updater->download_result = std::vector<std::uint8_t>{1, 2, 3};
  auto downloaded = run("download");
  ASSERT_TRUE(downloaded->ok) << downloaded->payload;
  EXPECT_EQ(downloaded->json(), (Json{{"id", 1}, {"size", 3}}));

  auto installed = run("install", {{"id", 1u}});
  EXPECT_TRUE(installed->ok) << installed->payload;
  EXPECT_EQ(updater->steps(), (Log{"check", "download 1.4.0", "check", "install 1.4.0 3 bytes"}));
}

// In the cases that offer no update, a download stops after the check. Installing with a missing
// or unknown id fails before the updater is touched, so the step log stays empty.
TEST_F(UpdaterModule, NothingUnverifiedOrUnofferedIsInstalled) {
  struct Case {
    const char* name;
    const char* command;
    Json args;
    bool offered;
    const char* message;
    Log steps;
  };
  const Case cases[] = {
      {"download, none offered", "download", Json::object(), false, "no update is offered", {"check"}},
      {"download and install, none offered", "download_and_install", Json::object(), false, "no update is offered",
       {"check"}},
      {"install without an id", "install", Json::object(), true, "install needs a download id", {}},
      {"install of an id never downloaded", "install", {{"id", 9u}}, true, "no verified download with that id", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh updater per case keeps each step log separate. The expected steps are read from the
    // new one, so the commands use whatever `app.update_service` holds at call time.
    updater = std::make_shared<ScriptedUpdater>();
    app.update_service = updater;
    if (c.offered) updater->check_result = offered_update("1.4.0");
    auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->payload, c.message);
    EXPECT_EQ(updater->steps(), c.steps);
  }
  // A download whose signature does not verify leaves nothing to install.
  updater->check_result = offered_update("1.4.0");
  // A download that fails verification passes its message through and keeps nothing, so id 1 is
  // then unknown.
  updater->download_result = error("signature does not verify");
  auto refused = run("download");
  EXPECT_EQ(refused->payload, "signature does not verify");
  EXPECT_EQ(run("install", {{"id", 1u}})->payload, "no verified download with that id");
}

// The combined command checks once and then does the download and install as one step. With
// `update_service` null, every command rejects the call.
TEST_F(UpdaterModule, DownloadAndInstallAndAMissingUpdater) {
  updater->check_result = offered_update("1.4.0");
  EXPECT_TRUE(run("download_and_install")->ok);
  EXPECT_EQ(updater->steps(), (Log{"check", "download_and_install 1.4.0"}));
  app.update_service = nullptr;
  auto none = run("check");
  EXPECT_FALSE(none->ok);
  EXPECT_EQ(none->payload, "this platform has no updater");
}

}  // namespace
}  // namespace platform::testing
