// A data folder that other users can write to. Another user (nobody) plants
// links at the names a save or a side copy writes; the files they point to
// must never change. The store says once per run that such a folder is
// shared, and once that a folder it cannot lock is written unlocked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zelkor::test::as_user;
using zelkor::test::read_file;
using zelkor::test::run;
using zelkor::test::sample_db;
using zelkor::test::ScopedEnv;
using zelkor::test::write_file;

const std::string kTool = ZELKOR_STORE_TOOL;
constexpr unsigned kNobody = 65534;
constexpr unsigned kVictim = 4242;  // a user with no other files anywhere

class SharedFolder : public testing::Test {
 protected:
  SharedFolder() : zelkor_dir_("ZELKOR_DIR", shared().string()) {
    ::chmod(tmp_.path().c_str(), 0755);
    fs::create_directories(shared());
  }
  void SetUp() override {
    if (!zelkor::test::can_switch_users()) GTEST_SKIP() << "setpriv cannot switch users here";
  }

  fs::path shared() const { return tmp_ / "shared"; }

  // Runs the store tool, standard error included in the output.
  std::string output_of(const std::vector<std::string>& argv) {
    auto outcome = run(argv, zelkor::test::Capture::StdoutAndStderr);
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
    return outcome.output;
  }

  zelkor::test::TempFolder tmp_;
  ScopedEnv zelkor_dir_;
};

TEST_F(SharedFolder, LinksPlantedByAnotherUserLeaveTheFilesTheyPointToUnchanged) {
  const std::string db64 = zelkor::test::base64_of(sample_db(5000, 2));
  const std::string save = R"({"data":")" + db64 + R"("})";
  struct Case {
    const char* label;
    unsigned folder_mode;
    unsigned victim;
    std::string save_reply, aside_reply;
  };
  const std::string dir = shared().string();
  const Case cases[] = {
      // The names are taken back and written anew.
      {"writable by all", 0777, 0, "resolve 5000", "resolve \"" + dir + "/zelkor-keep.db\""},
      // Another user's names cannot be removed: the save fails instead.
      {"writable by all, sticky", 01777, kVictim,
       "reject не записать " + dir + "/zelkor.db.part: Operation not permitted (os error 1)",
       "reject не скопировать: Operation not permitted (os error 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(shared());
    fs::remove_all(tmp_ / "private");
    fs::create_directories(shared());
    ::chmod(shared().c_str(), c.folder_mode);
    // The victim's own private files, and its database.
    fs::create_directories(tmp_ / "private");
    const std::string secrets[] = {"first secret", "second secret", "third secret"};
    for (int i = 0; i < 3; ++i) {
      const fs::path secret = tmp_ / "private" / ("secret-" + std::to_string(i));
      write_file(secret, secrets[i]);
      ::chmod(secret.c_str(), 0600);
      ::chown(secret.c_str(), c.victim, c.victim);
    }
    ::chown((tmp_ / "private").c_str(), c.victim, c.victim);
    write_file(shared() / "zelkor.db", sample_db(3000, 1));
    ::chown((shared() / "zelkor.db").c_str(), c.victim, c.victim);
    // Planted by nobody at the temporary's, the side copy's and its temporary's names.
    const std::string planted[] = {"zelkor.db.part", "zelkor-keep.db", "zelkor-keep.db.part"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(run(as_user({"ln", "-s", (tmp_ / "private" / ("secret-" + std::to_string(i))).string(),
                             (shared() / planted[i]).string()}))
                    .status,
                0);
    }

    const auto save_out = run(as_user({kTool, "command", "db_save", save}, c.victim)).output;
    const auto aside_out = run(as_user({kTool, "command", "db_aside", R"({"tag":"keep"})"}, c.victim)).output;
    EXPECT_EQ(save_out, c.save_reply + "\n");
    EXPECT_EQ(aside_out, c.aside_reply + "\n");
    // Outcome: every linked file is as it was.
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(read_file(tmp_ / "private" / ("secret-" + std::to_string(i))) == secrets[i])
          << "secret-" << i << " was written through the link at " << planted[i];
    }
    if (c.save_reply.starts_with("resolve")) {
      EXPECT_TRUE(read_file(shared() / "zelkor.db") == sample_db(5000, 2));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared() / "zelkor-keep.db")));
      EXPECT_TRUE(read_file(shared() / "zelkor-keep.db") == sample_db(5000, 2));
      EXPECT_EQ(zelkor::test::names_in(shared()), (std::vector<std::string>{"zelkor-keep.db", "zelkor.db"}));
    }
  }
}

TEST_F(SharedFolder, ASharedDataFolderIsMentionedOncePerRun) {
  const std::string save = R"({"data":")" + zelkor::test::base64_of(sample_db(64)) + R"("})";
  const std::string warning =
      "папку данных " + shared().string() + " могут менять другие пользователи: её файлы могут подменить\n";
  struct Case {
    const char* label;
    unsigned mode;
    unsigned owner, group;
    bool warned;
  };
  const Case cases[] = {
      {"the user's own", 0755, 0, 0, false},
      {"writable by the user's private group", 0775, 0, 0, false},
      {"writable by a shared group", 0775, 0, 100, true},
      {"writable by all", 0777, 0, 0, true},
      {"owned by another user", 0755, kNobody, kNobody, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::chown(shared().c_str(), c.owner, c.group);
    ::chmod(shared().c_str(), c.mode);
    // Two saves in one run.
    std::string out = output_of({kTool, "repeat", "2", "db_save", save});
    EXPECT_EQ(out, (c.warned ? warning : "") + "resolve 64\nresolve 64\n");
  }
}

TEST_F(SharedFolder, AFolderThatCannotBeLockedIsWrittenUnlockedAndSaidSoOnce) {
  // One that may be entered and written but not read can only be opened as
  // a bare path, which the system does not let be locked.
  ::chown(shared().c_str(), kNobody, kNobody);
  ::chmod(shared().c_str(), 0300);
  const std::string save = R"({"data":")" + zelkor::test::base64_of(sample_db(64)) + R"("})";
  const std::string out = output_of(as_user({kTool, "repeat", "2", "db_save", save}));
  EXPECT_EQ(out, "папку " + shared().string() +
                     " не заблокировать (Bad file descriptor (os error 9)): запись без блокировки\n"
                     "resolve 64\nresolve 64\n");
  EXPECT_TRUE(read_file(shared() / "zelkor.db") == sample_db(64));
}

}  // namespace
