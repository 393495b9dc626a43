// The dispatcher: names, argument reading, answers now or from a task; and
// the update commands' steps around the updater seam.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <span>
#include <thread>

#include "src/commands/dispatcher.h"
#include "src/commands/update_commands.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "platform/testing/fake_app.h"
#include "platform/testing/scripted_updater.h"

namespace {

namespace fs = std::filesystem;
using platform::ipc::Args;
using platform::ipc::Invoke;
using platform::ipc::Json;

// thread records which thread delivered the reply, which tells an answer given during the call
// apart from one given later by a task.
struct Answer {
  bool ok = false;
  std::string payload;
  std::thread::id thread;
};

// Collects what reaches the page, from whichever thread answers.
class Page {
 public:
  // Each channel's callback captures this page, so the page must outlive every reply made from it.
  // The lock is needed because update answers arrive from other threads; the notify wakes
  // wait_for.
  platform::ipc::Reply reply_channel() {
    return platform::ipc::Reply([this](bool ok, std::string&& payload) {
      std::lock_guard lock(mutex_);
      answers_.push_back({ok, std::move(payload), std::this_thread::get_id()});
      changed_.notify_all();
    });
  }
  // Returns a copy taken under the lock, so the caller can read it while answers keep arriving.
  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // Waits for `count` answers; the limit only keeps a broken build from hanging.
  std::vector<Answer> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The wait ends early once enough answers are in; after a timeout, whatever arrived is
    // returned, and the caller's size check reports the shortfall.
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_.size() >= count; });
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// ZELKOR_DIR names a data folder that does not exist yet; tests check that it is still missing to
// show that no command ran.
class Dispatcher : public testing::Test {
 protected:
  // tmp_ is declared before zelkor_dir_, so it exists when its path is read here.
  Dispatcher() : zelkor_dir_("ZELKOR_DIR", (tmp_ / "data").string()) {}

  // Builds a call wired to the fixture's page; tests that need a separate page or reply replace
  // invoke.reply.
  Invoke call(std::string name, Args args = Args()) {
    Invoke invoke;
    invoke.command = std::move(name);
    invoke.args = std::move(args);
    invoke.app = &app_;
    invoke.reply = page_.reply_channel();
    return invoke;
  }

  zelkor::test::TempFolder tmp_;
  zelkor::test::ScopedEnv zelkor_dir_;
  platform::testing::FakeApp app_{std::make_shared<platform::testing::FakePaths>()};
  Page page_;
};

// Each case has its own page, so exactly one answer per case can be checked. The dispatcher still
// claims the call, answers it once with the error, and does nothing else.
TEST_F(Dispatcher, AnswersArgumentErrorsAtOnceWithoutStartingTheCommand) {
  struct Case {
    const char* command;
    Args args;
    std::string message;
  };
  // Argument keys match exactly, so "Data" counts as missing; a raw payload is refused where a
  // command reads JSON arguments.
  Case cases[] = {
      {"db_save", Args::from_json(Json::object()),
       "invalid argument `data` of command `db_save`: missing required key"},
      {"db_save", Args::from_json(Json{{"data", nullptr}}),
       "invalid argument `data` of command `db_save`: expected a string, got null"},
      {"db_save", Args::from_json(Json{{"data", 5}}),
       "invalid argument `data` of command `db_save`: expected a string, got number"},
      {"db_save", Args::from_json(Json{{"Data", "U1FM"}}),
       "invalid argument `data` of command `db_save`: missing required key"},
      {"db_save", Args::from_raw({'U', '1', 'F', 'M'}),
       "invalid argument `data` of command `db_save`: the call carries a raw payload, not JSON arguments"},
      {"db_aside", Args::from_json(Json::object()),
       "invalid argument `tag` of command `db_aside`: missing required key"},
      {"db_aside", Args::from_json(Json{{"tag", nullptr}}),
       "invalid argument `tag` of command `db_aside`: expected a string, got null"},
      {"db_aside", Args::from_json(Json{{"tag", Json::array()}}),
       "invalid argument `tag` of command `db_aside`: expected a string, got array"},
      {"db_aside", Args::from_raw({}),
       "invalid argument `tag` of command `db_aside`: the call carries a raw payload, not JSON arguments"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    Page page;
    // The case's arguments are moved into the call, which is why cases is not const.
    Invoke invoke = call(c.command, std::move(c.args));
    invoke.reply = page.reply_channel();
    EXPECT_TRUE(zelkor::command_dispatcher(invoke));
    const auto answers = page.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].payload, c.message);
    EXPECT_FALSE(zelkor::test::exists_at(tmp_ / "data"));
  }
}

TEST_F(Dispatcher, GivesBackNamesThatAreNotExactlyOneOfTheSeven) {
  // Only exact names are claimed: case, surrounding spaces, a newline or a near miss all make the
  // dispatcher decline without answering, so the call can go elsewhere.
  for (const char* name : {"DB_LOAD", "db_load ", " db_load", "Db_save", "db_loads", "db", "", "update",
                           "Update_check", "open-folder", "db_load\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    // Both data and tag are given, so a name mistaken for a real command could not fail on its
    // arguments instead.
    Invoke invoke = call(name, Args::from_json(Json{{"data", "x"}, {"tag", "x"}}));
    EXPECT_FALSE(zelkor::command_dispatcher(invoke));
    EXPECT_FALSE(invoke.reply.answered());
  }
  EXPECT_TRUE(page_.answers().empty());
  EXPECT_FALSE(zelkor::test::exists_at(tmp_ / "data"));
}

TEST_F(Dispatcher, RunsTheStoreCommandsAndAnswersOnceOnTheCallingThread) {
  const std::string text = zelkor::test::base64_of(zelkor::test::sample_db(100));
  const std::string folder = (tmp_ / "data").string();
  struct Case {
    const char* command;
    Args args;
    bool ok;
    std::string payload;
  };
  // The cases run in order on one folder. A load before any save answers null, and setting aside
  // with no file fails. The save answers the byte count, later loads answer the text as a JSON
  // string, and the tag "a b" gives zelkor-a-b.db.
  Case cases[] = {
      {"db_load", Args(), true, "null"},
      {"db_aside", Args::from_json(Json{{"tag", "t"}}), false, "файла базы ещё нет"},
      {"db_save", Args::from_json(Json{{"data", text}, {"extra", 1}}), true, "100"},
      // arguments a command does not read change nothing
      {"db_load", Args::from_json(Json{{"data", 1}, {"x", nullptr}}), true, "\"" + text + "\""},
      {"db_load", Args::from_raw({1, 2, 3}), true, "\"" + text + "\""},
      {"db_where", Args::from_json(Json::array()), true,
       R"({"folder":")" + folder + R"(","file":")" + folder +
           R"(/zelkor.db","exists":true,"size":100,"version":"1.3.5"})"},
      {"db_aside", Args::from_json(Json{{"tag", "a b"}}), true, "\"" + folder + "/zelkor-a-b.db\""},
  };
  // Answers pile up on the fixture's page, so each case must add exactly one.
  std::size_t expected = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    Invoke invoke = call(c.command, std::move(c.args));
    EXPECT_TRUE(zelkor::command_dispatcher(invoke));
    const auto answers = page_.answers();
    ASSERT_EQ(answers.size(), ++expected);
    EXPECT_EQ(answers.back().ok, c.ok);
    EXPECT_EQ(answers.back().payload, c.payload);
    // The same thread as the call shows that the store commands answer before the dispatcher
    // returns.
    EXPECT_EQ(answers.back().thread, std::this_thread::get_id());
  }
}

// A channel's own memory, as the page bridge has it: a lent argument is
// decoded where it lies, and a lent room is where db_load's reply is made
// and sent from, with no ordinary answer besides.
TEST_F(Dispatcher, SavesFromALentArgumentAndLoadsIntoALentRoom) {
  // A lent room over a test string; send records a copy of what the room held at that moment.
  struct Room : platform::ipc::LentRoom {
    Room(std::string& memory, std::vector<std::string>& sent) : memory(memory), sent(sent) {}
    std::span<char> data() override { return {memory.data(), memory.size()}; }
    void send() override { sent.push_back(memory); }
    std::string& memory;
    std::vector<std::string>& sent;
  };
  const std::string text = zelkor::test::base64_of(zelkor::test::sample_db(3000, 4));
  std::string block = R"({"data":")" + text + R"("})";
  // The prefix {"data":" is 9 characters, so the lent span covers exactly the text inside the
  // block.
  std::vector<platform::ipc::LentText> lent{{"data", std::span<char>(block.data() + 9, text.size())}};
  // The JSON value of data is empty; the text is taken from the lent span under the same key.
  Invoke save = call("db_save", Args::from_json(Json{{"data", ""}}, std::move(lent), nullptr));
  EXPECT_TRUE(zelkor::command_dispatcher(save));
  ASSERT_EQ(page_.answers().size(), 1u);
  EXPECT_EQ(page_.answers().back().payload, "3000");
  // Decoded over the text: the block now starts with the bytes themselves.
  EXPECT_EQ(block.substr(9, 15), "SQLite format 3");

  std::string memory;
  std::vector<std::size_t> asked;
  std::vector<std::string> sent;
  Invoke load = call("db_load");
  // The string callback fails the test if used; the room callback records each size asked for and
  // lends a room of that size.
  load.reply = platform::ipc::Reply([&](bool, std::string&&) { ADD_FAILURE() << "answered as a string"; },
                                    [&](std::size_t size) -> std::unique_ptr<platform::ipc::LentRoom> {
                                      asked.push_back(size);
                                      memory.assign(size, '\0');
                                      return std::make_unique<Room>(memory, sent);
                                    });
  EXPECT_TRUE(zelkor::command_dispatcher(load));
  // One room is asked for, of the text's size plus its two quotes, and exactly that quoted text is
  // sent once.
  EXPECT_EQ(asked, std::vector<std::size_t>{text.size() + 2});
  EXPECT_EQ(sent, std::vector<std::string>{"\"" + text + "\""});
}

// The reply of an update command arrives from a task after the dispatcher
// returned: the page's channel is held shut until then.
TEST_F(Dispatcher, HandsTheUpdateCommandsToATaskAndReturnsFirst) {
  for (const char* name : {"update_check", "update_install"}) {
    SCOPED_TRACE(name);
    std::promise<void> returned;
    // The gate opens only once the dispatcher has returned. A reply given during the call would
    // wait on it for 30 seconds and then record after_return false; the thread check below catches
    // that case as well.
    std::shared_future<void> gate = returned.get_future().share();
    std::promise<Answer> delivered;
    Invoke invoke = call(name);
    invoke.reply = platform::ipc::Reply([&, gate](bool ok, std::string&& payload) {
      const bool after_return = gate.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
      delivered.set_value({ok && after_return, std::move(payload), std::this_thread::get_id()});
    });
    EXPECT_TRUE(zelkor::command_dispatcher(invoke));
    returned.set_value();
    const Answer answer = delivered.get_future().get();
    // The fake app has no updater, so both commands end in this error.
    EXPECT_EQ(answer.payload, "обновления недоступны: this platform has no updater");
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
  }
}

// Five calls, each answered on its own; the wait collects all five before checking that every one
// failed.
TEST_F(Dispatcher, RunsEveryUpdateCallAsATaskOfItsOwn) {
  for (int i = 0; i < 5; ++i) {
    Invoke invoke = call(i % 2 ? "update_check" : "update_install");
    EXPECT_TRUE(zelkor::command_dispatcher(invoke));
  }
  const auto answers = page_.wait_for(5);
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& answer : answers) EXPECT_FALSE(answer.ok);
}

// ---- the update commands' steps, with a scripted updater ---------------------

TEST_F(Dispatcher, UpdateCommandsFollowTheirStepsAndMessages) {
  using Offer = std::optional<platform::updater::Update>;
  // check and installed are what the scripted updater returns; steps is the order of updater calls
  // it must record.
  struct Case {
    const char* label;
    bool install;
    platform::Result<Offer> check;
    platform::Result<void> installed;
    std::vector<std::string> steps;
    std::optional<Answer> answer;  // none: the call stays pending
  };
  // The offered version is 1.4.0; with no notes given, the reply carries "notes":null. "current"
  // is the app's own version, 1.3.5, as in db_where's reply.
  const Offer with_notes = platform::testing::offered_update("1.4.0", "Новое");
  const Offer without_notes = platform::testing::offered_update("1.4.0");
  const Case cases[] = {
      {"check: none offered", false, Offer(), {}, {"check"}, Answer{true, "null", {}}},
      {"check: offered", false, with_notes, {}, {"check"},
       Answer{true, R"({"version":"1.4.0","current":"1.3.5","notes":"Новое"})", {}}},
      {"check: no notes", false, without_notes, {}, {"check"},
       Answer{true, R"({"version":"1.4.0","current":"1.3.5","notes":null})", {}}},
      {"check: fails", false, platform::error("offline"), {}, {"check"},
       Answer{false, "не проверить обновления: offline", {}}},
      {"install: none offered", true, Offer(), {}, {"check"}, Answer{false, "обновляться нечего", {}}},
      {"install: check fails", true, platform::error("offline"), {}, {"check"},
       Answer{false, "не проверить обновления: offline", {}}},
      {"install: bad signature", true, with_notes, platform::error("bad signature"),
       {"check", "download_and_install 1.4.0"}, Answer{false, "не удалось поставить обновление: bad signature", {}}},
      {"install: done", true, with_notes, {}, {"check", "download_and_install 1.4.0", "restart"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Page page;
    // The command name is unused: update_check and update_install are called directly, past the
    // dispatcher, and answer before returning, so the answers can be read at once.
    Invoke invoke = call("x");
    invoke.reply = page.reply_channel();
    auto updater = std::make_shared<platform::testing::ScriptedUpdater>();
    updater->check_result = c.check;
    updater->download_and_install_result = c.installed;
    if (c.install)
      zelkor::update_install(invoke, updater);
    else
      zelkor::update_check(invoke, updater);
    // Install stops after the check when nothing is offered or the check fails; it restarts only
    // after a successful install.
    EXPECT_EQ(updater->steps(), c.steps);
    const auto answers = page.answers();
    // After a restart no answer is sent, so the call stays pending.
    if (!c.answer) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ok, c.answer->ok);
    EXPECT_EQ(answers[0].payload, c.answer->payload);
  }
}

}  // namespace
