// A zelkor.db that is a symbolic link: followed by a save only when nobody
// but the user could have made or redirected it, else replaced like a file.
// Other owners are made with chown, so these cases need root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "src/commands/store.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "platform/testing/fake_app.h"

namespace {

namespace fs = std::filesystem;
using zelkor::test::base64_of;
using zelkor::test::exists_at;
using zelkor::test::names_in;
using zelkor::test::read_file;
using zelkor::test::sample_db;
using zelkor::test::write_file;

// Used as an owner other than the root user these tests run as.
constexpr uid_t kNobody = 65534;
// Group given to the sync folder in the shared-group case.
constexpr gid_t kUsers = 100;

// Fixture: a data folder for zelkor.db and a separate sync folder holding notes.db, the file the
// link points at; both folders start at mode 0755 and notes.db at 0600 with the old bytes.
class LinkedDatabase : public testing::Test {
 protected:
  // data() reads tmp_, which is declared before zelkor_dir_ and so is already built when this
  // initializer runs.
  LinkedDatabase() : zelkor_dir_("ZELKOR_DIR", data().string()) {
    fs::create_directories(data());
    fs::create_directories(sync());
    ::chmod(data().c_str(), 0755);
    ::chmod(sync().c_str(), 0755);
    write_file(notes(), old_bytes());
    ::chmod(notes().c_str(), 0600);
  }
  // The skip happens after the constructor has already made the folders; the cases change owners
  // with chown, which needs root.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
  }

  fs::path data() const { return tmp_ / "data"; }
  fs::path sync() const { return tmp_ / "sync"; }
  fs::path notes() const { return sync() / "notes.db"; }
  fs::path db() const { return data() / "zelkor.db"; }
  // Old and new bytes differ in size, 3000 against 5000, so a reply of "5000" shows that the new
  // database was written.
  static std::string old_bytes() { return sample_db(3000, 1); }
  static std::string new_bytes() { return sample_db(5000, 2); }

  zelkor::test::TempFolder tmp_;
  zelkor::test::ScopedEnv zelkor_dir_;
  platform::testing::FakeApp app_{std::make_shared<platform::testing::FakePaths>()};
};

TEST_F(LinkedDatabase, OwnLinkIsKeptAndItsTargetGetsTheNewBytes) {
  struct Case {
    const char* label;
    std::string link_text;
  };
  const Case cases[] = {
      {"absolute link", notes().string()},
      {"relative link", "../sync/notes.db"},
  };
  // Each case rebuilds the link and resets the target, since the case before it wrote the new
  // bytes into notes.db.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(db());
    write_file(notes(), old_bytes());
    // A relative link text resolves from the data folder, so "../sync/notes.db" reaches the same
    // file as the absolute path.
    fs::create_symlink(c.link_text, db());
    EXPECT_EQ(zelkor::db_save(app_, base64_of(new_bytes())).value(), "5000");
    // Outcome: still the same link; the target holds the new bytes with its own bits.
    ASSERT_TRUE(fs::is_symlink(db()));
    // The link's text is left as it was, not rewritten to an absolute path.
    EXPECT_EQ(fs::read_symlink(db()), c.link_text);
    EXPECT_TRUE(read_file(notes()) == new_bytes());
    // The mode 0600 set in the constructor must survive the save.
    EXPECT_EQ(zelkor::test::permissions_of(notes()), 0600u);
    // No temporary is left beside the target or in the data folder.
    EXPECT_EQ(names_in(sync()), std::vector<std::string>{"notes.db"});
    EXPECT_EQ(names_in(data()), std::vector<std::string>{"zelkor.db"});
  }
}

TEST_F(LinkedDatabase, FollowedLinkMessagesNameTheTargetsFolder) {
  fs::create_symlink(notes(), db());
  // A folder at the temporary's name beside the target makes writing the temporary fail, which
  // shows that the temporary is made in the target's folder and that the message names that path.
  fs::create_directories(sync() / "notes.db.part");
  EXPECT_EQ(zelkor::db_save(app_, base64_of(new_bytes())).error(),
            "не записать " + (sync() / "notes.db.part").string() + ": Is a directory (os error 21)");
  // The failed save leaves the target's old bytes in place.
  EXPECT_TRUE(read_file(notes()) == old_bytes());
}

TEST_F(LinkedDatabase, LinkThatOthersCouldHaveMadeOrRedirectedIsReplaced) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
  };
  // Each arrange makes one change to the state rebuilt in the loop below; in every case the save
  // must replace the link with a regular file.
  const Case cases[] = {
      {"link owned by another user", [this] { ::lchown(db().c_str(), kNobody, kNobody); }},
      {"target owned by another user", [this] { ::chown(notes().c_str(), kNobody, kNobody); }},
      {"target's folder writable by all", [this] { ::chmod(sync().c_str(), 0777); }},
      {"target's folder writable by a shared group",
       [this] {
         ::chown(sync().c_str(), 0, kUsers);
         ::chmod(sync().c_str(), 0775);
       }},
      {"target's folder owned by another user", [this] { ::chown(sync().c_str(), kNobody, kNobody); }},
      {"data folder writable by all", [this] { ::chmod(data().c_str(), 0777); }},
      {"target is itself a link",
       [this] {
         // The target becomes a link to real.db, so zelkor.db leads through two links.
         fs::rename(notes(), sync() / "real.db");
         fs::create_symlink(sync() / "real.db", notes());
       }},
      {"target is a folder",
       [this] {
         // A folder now stands at the target's name, and the old bytes are kept in real.db.
         fs::rename(notes(), sync() / "real.db");
         fs::create_directories(notes());
       }},
      {"target missing", [this] { fs::rename(notes(), sync() / "real.db"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Everything is rebuilt with 0755 folders, because earlier cases changed owners, modes or
    // names.
    fs::remove_all(sync());
    fs::remove(db());
    fs::create_directories(sync());
    ::chmod(sync().c_str(), 0755);
    ::chmod(data().c_str(), 0755);
    write_file(notes(), old_bytes());
    fs::create_symlink(notes(), db());
    c.arrange();
    // Taken after arrange, so the comparison is with the arranged state rather than the fixture's.
    const auto before = names_in(sync());
    EXPECT_EQ(zelkor::db_save(app_, base64_of(new_bytes())).value(), "5000");
    // Outcome: zelkor.db is a file of its own; nothing in the target's folder changed.
    EXPECT_FALSE(fs::is_symlink(db()));
    EXPECT_TRUE(read_file(db()) == new_bytes());
    EXPECT_EQ(names_in(sync()), before);
    // Whichever of notes.db and real.db is still a regular file after arrange must keep the old
    // bytes; links and folders are skipped.
    for (const fs::path& old : {notes(), sync() / "real.db"}) {
      if (fs::is_regular_file(fs::symlink_status(old))) {
        EXPECT_TRUE(read_file(old) == old_bytes()) << old;
      }
    }
  }
}

// Group-writable folders alone do not make the link untrusted: unlike the shared-group case, the
// folders' group is never changed here.
TEST_F(LinkedDatabase, GroupWritableFoldersOfTheUsersPrivateGroupAreTheUsersOwn) {
  // Debian gives a user a group of the same name with no other member, and
  // a file-creation mask of 002 with it: such folders are not shared.
  ::chmod(data().c_str(), 0775);
  ::chmod(sync().c_str(), 0775);
  fs::create_symlink(notes(), db());
  ASSERT_TRUE(zelkor::db_save(app_, base64_of(new_bytes())));
  EXPECT_TRUE(fs::is_symlink(db()));
  EXPECT_TRUE(read_file(notes()) == new_bytes());
}

}  // namespace
