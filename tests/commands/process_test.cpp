// Starting xdg-open on the data folder: found through PATH, given the folder
// as its only argument, never waited for, and reaped once it ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/core/process.h"
#include "src/commands/data_folder.h"
#include "src/commands/store.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "platform/testing/fake_app.h"

namespace {

namespace fs = std::filesystem;
using zelkor::test::ScopedEnv;
using zelkor::test::TempFolder;

// Records its process id, its argument count and its first argument, then
// waits for a release file when one is named, and exits with a chosen code.
constexpr const char* kFakeOpener = R"(#!/bin/sh
printf '%s\n%s\n%s\n' "$$" "$#" "$1" > "$ZELKOR_TEST_RECORD.tmp" && mv "$ZELKOR_TEST_RECORD.tmp" "$ZELKOR_TEST_RECORD"
if [ -n "$ZELKOR_TEST_RELEASE" ]; then
  n=0
  while [ ! -e "$ZELKOR_TEST_RELEASE" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done
fi
exit "${ZELKOR_TEST_EXIT:-0}"
)";

// Contents of the record file written by the fake xdg-open: one field per line.
struct Record {
  pid_t pid = 0;
  int argc = 0;
  std::string first;
};

// Waits for a condition that a started process brings about. The limit is
// no speed requirement: it only keeps a broken build from hanging the run.
template <class Condition>
bool eventually(Condition condition) {
  // 30 seconds only bounds a hang; polling every 5 ms keeps passing runs quick.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is checked before the limit, so one that holds at any check returns true.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Fixture: PATH puts tmp/bin first so the fake xdg-open is found; the release and exit variables
// start unset, so the fake exits at once with 0.
class Opener : public testing::Test {
 protected:
  // Members are built in declaration order, tmp_ before the ScopedEnv members, so tmp_ and
  // record() are ready when these initializers use them.
  Opener()
      : path_("PATH", (tmp_ / "bin").string() + ":/usr/bin:/bin"),
        record_env_("ZELKOR_TEST_RECORD", record().string()),
        release_env_("ZELKOR_TEST_RELEASE", std::nullopt),
        exit_env_("ZELKOR_TEST_EXIT", std::nullopt),
        zelkor_dir_("ZELKOR_DIR", (tmp_ / "data").string()) {
    fs::create_directories(tmp_ / "bin");
    zelkor::test::write_file(tmp_ / "bin/xdg-open", kFakeOpener);
    ::chmod((tmp_ / "bin/xdg-open").c_str(), 0755);
  }

  fs::path record() const { return tmp_ / "record"; }

  // The fake writes to a .tmp file and renames it, so the record is complete once it exists; it is
  // removed after reading so the next case waits for a fresh one.
  Record wait_for_record() {
    Record r;
    if (!eventually([&] { return zelkor::test::exists_at(record()); })) {
      ADD_FAILURE() << "xdg-open never ran";
      return r;
    }
    std::istringstream lines(zelkor::test::read_file(record()));
    std::string pid, argc;
    std::getline(lines, pid);
    std::getline(lines, argc);
    std::getline(lines, r.first);
    r.pid = std::stoi(pid);
    r.argc = std::stoi(argc);
    fs::remove(record());
    return r;
  }

  // Gone from /proc means reaped; a zombie would stay until its parent waits.
  void expect_reaped(pid_t pid) {
    // No state means /proc has no entry for the pid, so the process was reaped.
    EXPECT_TRUE(eventually([&] { return !zelkor::test::process_state(pid).has_value(); }))
        << "process " << pid << " left in state " << zelkor::test::process_state(pid).value_or('?');
  }

  TempFolder tmp_;
  // Declared before app_, so app_ receives the already-built pointer.
  std::shared_ptr<platform::testing::FakePaths> paths_ = std::make_shared<platform::testing::FakePaths>();
  platform::testing::FakeApp app_{paths_};
  ScopedEnv path_, record_env_, release_env_, exit_env_, zelkor_dir_;
};

TEST_F(Opener, StartsXdgOpenWithTheFolderAsItsOnlyArgumentAndReapsIt) {
  // A regular file at the top of the working folder, used by the two cases that put a file where a
  // folder would go.
  zelkor::test::write_file(tmp_ / "a file", "");
  struct Case {
    const char* label;
    std::string dir;  // ZELKOR_DIR, relative to the temporary folder (the working folder)
    bool folder_made;
  };
  const Case cases[] = {
      {"a missing folder", "data/new", true},
      {"blanks kept", " padded dir ", true},
      {"a relative folder", "rel/sub", true},
      {"a file in the way", "a file", false},
      {"a parent that is a file", "a file/sub", false},
  };
  // Relative ZELKOR_DIR values resolve inside the temporary folder.
  zelkor::test::ScopedCwd cwd(tmp_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zelkor_dir_.set(c.dir);
    // The call succeeds even where the folder cannot be made; the opener is still started.
    auto opened = zelkor::open_data_folder(app_);
    ASSERT_TRUE(opened) << opened.error();
    const Record r = wait_for_record();
    EXPECT_EQ(r.argc, 1);
    // The folder is passed exactly as given, relative and with its blanks, not made absolute.
    EXPECT_EQ(r.first, c.dir);
    // folder_made means open_data_folder created the folder along with any missing parents, e.g.
    // "rel/sub".
    EXPECT_EQ(fs::is_directory(tmp_ / c.dir), c.folder_made);
    expect_reaped(r.pid);
  }
}

TEST_F(Opener, ReturnsBeforeXdgOpenEnds) {
  // With a release path set, the fake polls for that file up to 600 times at 0.05 s, so it stays
  // alive until the file is written.
  release_env_.set((tmp_ / "release").string());
  ASSERT_TRUE(zelkor::open_data_folder(app_));
  const Record r = wait_for_record();
  // Still running: the call came back while xdg-open waits for the release.
  const auto state = zelkor::test::process_state(r.pid);
  ASSERT_TRUE(state.has_value());
  // 'Z' is the zombie state in /proc.
  EXPECT_NE(*state, 'Z');
  // Once released, the fake exits and must be reaped without the test waiting on it.
  zelkor::test::write_file(tmp_ / "release", "");
  expect_reaped(r.pid);
}

TEST_F(Opener, OpenFolderRepliesNullWhateverTheFileManagerDoes) {
  // The fake exits with status 1, yet the reply is still "null".
  exit_env_.set("1");
  EXPECT_EQ(zelkor::open_folder(app_).value(), "null");
  expect_reaped(wait_for_record().pid);
}

TEST_F(Opener, GivesTheSystemsTextAloneWhenXdgOpenCannotStart) {
  // An empty folder on PATH: xdg-open is not found.
  fs::create_directories(tmp_ / "empty");
  fs::create_directories(tmp_ / "noexec");
  // Present but mode 0644: found but not executable.
  zelkor::test::write_file(tmp_ / "noexec/xdg-open", kFakeOpener);
  ::chmod((tmp_ / "noexec/xdg-open").c_str(), 0644);
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {(tmp_ / "empty").string(), "No such file or directory (os error 2)"},
      {(tmp_ / "noexec").string(), "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // PATH holds only this folder.
    path_.set(c.path);
    EXPECT_EQ(zelkor::open_data_folder(app_).error(), c.message);
    EXPECT_EQ(zelkor::open_folder(app_).error(), c.message);
    // The data folder is made even though the opener could not start.
    EXPECT_TRUE(fs::is_directory(tmp_ / "data"));
  }
}

TEST(StartDetached, PassesEveryArgumentAndReportsAProgramThatIsNotThere) {
  TempFolder tmp;
  ScopedEnv record("ZELKOR_TEST_RECORD", (tmp / "out").string());
  // Writes the argument count and then each argument, each followed by "|", so an empty argument
  // shows as "||".
  const std::string script = "printf '%s|' \"$#\" \"$@\" > \"$ZELKOR_TEST_RECORD.tmp\"; mv \"$ZELKOR_TEST_RECORD.tmp\" \"$ZELKOR_TEST_RECORD\"";
  // The "sh" after the script becomes $0, leaving three arguments: "one", "two words" and "",
  // which gives "3|one|two words||".
  ASSERT_TRUE(platform::start_detached("sh", {"-c", script, "sh", "one", "two words", ""}));
  ASSERT_TRUE(eventually([&] { return zelkor::test::exists_at(tmp / "out"); }));
  EXPECT_EQ(zelkor::test::read_file(tmp / "out"), "3|one|two words||");

  // A bare name is looked up in PATH; a path containing a slash is used as given.
  EXPECT_EQ(platform::start_detached("zelkor-no-such-program", {}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::start_detached((tmp / "missing/prog").string(), {}).error(),
            "No such file or directory (os error 2)");
  // A folder given as the program is reported as permission denied.
  EXPECT_EQ(platform::start_detached(tmp.path().string(), {}).error(), "Permission denied (os error 13)");
}

}  // namespace
