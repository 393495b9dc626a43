// Folders the program may not write to. Tests run as root, which ignores
// permission bits, so the store runs in a helper process: as user nobody
// (setpriv), or on a read-only bind mount in a mount namespace of its own
// (unshare).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/child_process.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zelkor::test::run;
using zelkor::test::ScopedEnv;

// Path of the store tool under test, taken from the ZELKOR_STORE_TOOL macro.
const std::string kTool = ZELKOR_STORE_TOOL;

// Mounts `folder` read-only over itself, then runs the command there.
std::vector<std::string> on_read_only(const fs::path& folder, std::vector<std::string> argv) {
  // The folder goes to sh as $0 and the command as "$@", so neither is pasted into the script
  // text; exec replaces the shell, so the reported status is the command's own. Example:
  // on_read_only("/t/ro", {"true"}) runs unshare -m sh -c "...", "/t/ro", "true".
  argv.insert(argv.begin(),
              {"unshare", "-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", folder.string()});
  return argv;
}

// Fixture: ZELKOR_DIR starts unset and is set per case by reply_of; the locked folder is 0755, so
// other users can read it but not write to it.
class Permissions : public testing::Test {
 protected:
  Permissions() : zelkor_dir_("ZELKOR_DIR", std::nullopt) {
    // mkdtemp makes the folder 0700; nobody must be able to pass through it.
    ::chmod(tmp_.path().c_str(), 0755);
    fs::create_directories(locked());
    ::chmod(locked().c_str(), 0755);
  }
  fs::path locked() const { return tmp_ / "locked"; }

  // Sets ZELKOR_DIR, runs argv, requires a clean exit even when the reply is a rejection, and
  // returns the output without one trailing newline, e.g. "resolve null\n" becomes "resolve null".
  std::string reply_of(const std::vector<std::string>& argv, const std::string& dir) {
    zelkor_dir_.set(dir);
    auto outcome = run(argv);
    // A rejection is reported in the reply text, not through the exit status.
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
    if (!outcome.output.empty() && outcome.output.back() == '\n') outcome.output.pop_back();
    return outcome.output;
  }

  zelkor::test::TempFolder tmp_;
  ScopedEnv zelkor_dir_;
};

TEST_F(Permissions, AsAnotherUserWithoutWriteAccess) {
  if (!zelkor::test::can_switch_users())
    GTEST_SKIP() << "setpriv cannot switch to user nobody here";
  const std::string dir = locked().string();
  // An existing empty side copy, readable by all; after every case it must still be empty.
  zelkor::test::write_file(locked() / "zelkor-x.db", "");
  ::chmod((locked() / "zelkor-x.db").c_str(), 0644);
  struct Case {
    const char* label;
    std::string dir;
    std::vector<std::string> argv;
    std::string db_mode;  // the database file's mode, or empty for none
    std::string reply;
  };
  // Folder creation, the temporary, reading and the side copy each fail with permission denied,
  // while a database readable by all still loads.
  const Case cases[] = {
      {"folder cannot be made", dir + "/new", {kTool, "command", "db_load"}, "",
       "reject не создать папку " + dir + "/new: Permission denied (os error 13)"},
      {"where: folder cannot be made", dir + "/new/deeper", {kTool, "command", "db_where"}, "",
       "reject не создать папку " + dir + "/new/deeper: Permission denied (os error 13)"},
      {"temporary file cannot be made", dir, {kTool, "save-sample", "100"}, "",
       "reject не записать " + dir + "/zelkor.db.part: Permission denied (os error 13)"},
      {"database cannot be read", dir, {kTool, "command", "db_load"}, "0600",
       "reject не прочитать " + dir + "/zelkor.db: Permission denied (os error 13)"},
      {"side copy cannot be written", dir, {kTool, "command", "db_aside", R"({"tag":"x"})"}, "0644",
       "reject не скопировать: Permission denied (os error 13)"},
      {"readable database loads", dir, {kTool, "command", "db_load"}, "0644",
       "resolve \"" + zelkor::test::base64_of(zelkor::test::sample_db(64)) + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(locked() / "zelkor.db");
    // With "0600" the database cannot be read by the other user; with "0644" it can, though the
    // folder is still not writable.
    if (!c.db_mode.empty()) {
      zelkor::test::write_file(locked() / "zelkor.db", zelkor::test::sample_db(64));
      ::chmod((locked() / "zelkor.db").c_str(), std::stoi(c.db_mode, nullptr, 8));
    }
    // as_user wraps argv so the tool runs as another user.
    EXPECT_EQ(reply_of(zelkor::test::as_user(c.argv), c.dir), c.reply);
  }
  // No failed save leaves a temporary behind.
  EXPECT_FALSE(zelkor::test::exists_at(locked() / "zelkor.db.part"));
  EXPECT_EQ(zelkor::test::read_file(locked() / "zelkor-x.db"), "");
}

TEST_F(Permissions, OnAReadOnlyMount) {
  const fs::path ro = tmp_ / "ro";
  fs::create_directories(ro);
  // A probe: "true" under the same read-only mount; a nonzero status means mount namespaces or
  // bind mounts are not available here.
  if (!zelkor::test::on_path("unshare") || run(on_read_only(ro, {"true"})).status != 0)
    GTEST_SKIP() << "no mount namespace with a bind mount here";
  const std::string dir = ro.string();
  struct Case {
    const char* label;
    std::string dir;
    std::vector<std::string> argv;
    std::string reply;
  };
  // Creation fails with a read-only error, while a load with no database replies null without
  // writing anything.
  const Case cases[] = {
      {"folder cannot be made", dir + "/new", {kTool, "command", "db_load"},
       "reject не создать папку " + dir + "/new: Read-only file system (os error 30)"},
      {"temporary file cannot be made", dir, {kTool, "save-sample", "100"},
       "reject не записать " + dir + "/zelkor.db.part: Read-only file system (os error 30)"},
      {"load finds no database", dir, {kTool, "command", "db_load"}, "resolve null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case runs in a fresh namespace with its own read-only mount of ro.
    EXPECT_EQ(reply_of(on_read_only(ro, c.argv), c.dir), c.reply);
  }
  // No case made a folder or temporary in ro.
  EXPECT_TRUE(zelkor::test::names_in(ro).empty());
}

}  // namespace
