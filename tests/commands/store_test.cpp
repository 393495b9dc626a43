// The five store commands on real temporary folders: every reply, every
// message, and what each leaves on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "src/commands/file_ops.h"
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

// Wraps text in double quotes with no escaping, which is how the db_load and db_aside replies are
// expected to look: a JSON string holding base64 text or a path.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Each test gets a fresh temporary folder, with ZELKOR_DIR pointing at its data subfolder. That
// subfolder is not created here, so any command that needs it must make it itself. app_ is the
// fake application handed to every store command.
class Store : public testing::Test {
 protected:
  // tmp_ is declared before zelkor_dir_, so the temporary folder exists when its path is used
  // here. On destruction the variable is restored first, and tmp_ is removed last.
  Store() : zelkor_dir_("ZELKOR_DIR", (tmp_ / "data").string()) {}

  fs::path folder() const { return tmp_ / "data"; }
  fs::path db() const { return folder() / "zelkor.db"; }
  // The name a save writes before renaming onto db(). Tests put files or folders here to make that
  // step fail.
  fs::path part() const { return folder() / "zelkor.db.part"; }
  // The folder is made first because write_file opens the file with ofstream, which does not
  // create parent folders.
  void put_db(const std::string& bytes) {
    fs::create_directories(folder());
    write_file(db(), bytes);
  }

  zelkor::test::TempFolder tmp_;
  zelkor::test::ScopedEnv zelkor_dir_;
  // Shared with app_, so a test can change the home folder the app reports after app_ is built, as
  // the db_where and missing-home tests do.
  std::shared_ptr<platform::testing::FakePaths> paths_ = std::make_shared<platform::testing::FakePaths>();
  platform::testing::FakeApp app_{paths_};
};

// ---- db_load ---------------------------------------------------------------

TEST_F(Store, LoadWithoutADatabaseRepliesNullAndCreatesTheFolder) {
  // Neither level exists yet. Load must create the whole chain and leave it empty, because there
  // is no database to read.
  zelkor_dir_.set((tmp_ / "a/b").string());
  EXPECT_EQ(zelkor::db_load(app_).value(), "null");
  EXPECT_TRUE(fs::is_directory(tmp_ / "a/b"));
  EXPECT_TRUE(names_in(tmp_ / "a/b").empty());
}

TEST_F(Store, LoadChecksTheFirstFifteenBytesOfAtLeastSixteen) {
  struct Case {
    const char* label;
    std::string bytes;
    bool accepted;
  };
  // Together the cases pin the rule. 15 bytes of header text are refused as too short. A sixteenth
  // byte of 'X' is still accepted, so only the first fifteen bytes are compared, and both case and
  // the version digit matter.
  const Case cases[] = {
      {"empty", "", false},
      {"15 bytes, the header text only", "SQLite format 3", false},
      {"16 bytes, the header", std::string("SQLite format 3\0", 16), true},
      {"16 bytes, sixteenth not zero", "SQLite format 3X", true},
      {"another format", std::string("SQLite format 4\0", 16) + "data", false},
      {"lower case", std::string("sqlite format 3\0", 16), false},
      {"a database of 3 MB", sample_db(3 << 20), true},
      {"a database of 17 bytes", sample_db(17), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case overwrites the previous case's file, because write_file truncates.
    put_db(c.bytes);
    auto reply = zelkor::db_load(app_);
    if (c.accepted) {
      ASSERT_TRUE(reply) << reply.error();
      // An accepted file comes back whole as quoted base64; the 3 MB case is 3 << 20 = 3145728
      // bytes.
      EXPECT_EQ(*reply, quoted(base64_of(c.bytes)));
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), "файл " + db().string() + " не похож на базу Zelkor");
    }
  }
}

TEST_F(Store, LoadReportsWhatKeepsTheFileFromBeingRead) {
  // A folder sits at the database's name. The OS error text follows the path in the message.
  fs::create_directories(db());
  EXPECT_EQ(zelkor::db_load(app_).error(), "не прочитать " + db().string() + ": Is a directory (os error 21)");
}

// A link whose target is missing counts as no file, so load replies null instead of an error.
TEST_F(Store, LoadTreatsADanglingLinkAsNoDatabase) {
  fs::create_directories(folder());
  fs::create_symlink(folder() / "gone.db", db());
  EXPECT_EQ(zelkor::db_load(app_).value(), "null");
}

// ---- db_save ---------------------------------------------------------------

TEST_F(Store, SaveRefusesBadDataAndCreatesNothing) {
  // 99 is a multiple of 3, giving 99 / 3 * 4 = 132 characters with no '='. That is long enough for
  // the newline inserted at offset 76.
  const std::string db64 = base64_of(sample_db(99));  // no padding
  std::string broken = db64;
  broken.insert(76, "\n");
  // 101 = 99 + 2, so the encoding ends in one '='. Dropping it makes the padding missing.
  std::string unpadded = base64_of(sample_db(101));
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.pop_back();
  struct Case {
    const char* label;
    std::string data, message;
  };
  // Decoding is strict in these cases: no whitespace, padding required, no URL alphabet, and the
  // length must fit. Input that decodes but lacks the header gets the same refusal as empty input.
  const Case cases[] = {
      {"empty", "", "это не файл базы, запись отменена"},
      {"line broken", broken, "не разобрать данные: Invalid symbol 10, offset 76."},
      {"blank inside", "U1FM aXRl", "не разобрать данные: Invalid symbol 32, offset 4."},
      {"padding missing", unpadded, "не разобрать данные: Invalid padding"},
      {"one symbol too many", db64 + "A", "не разобрать данные: Invalid input length: " + std::to_string(db64.size() + 1)},
      {"leftover bits", "U1FMaXRlIGZvcm1hdCAzAB==", "не разобрать данные: Invalid last symbol 66, offset 21."},
      {"URL alphabet", "U1FMaXRlIGZvcm1hdCAz_-==", "не разобрать данные: Invalid symbol 95, offset 20."},
      {"not a database", base64_of("just some text, long enough"), "это не файл базы, запись отменена"},
      {"15 header bytes", base64_of("SQLite format 3"), "это не файл базы, запись отменена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto reply = zelkor::db_save(app_, c.data);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.message);
    // A refused save leaves not even the data folder behind, so the data is checked before the
    // folder is made.
    EXPECT_FALSE(exists_at(folder()));
  }
}

TEST_F(Store, SaveIntoAMissingFolderCreatesItAndLeavesOnlyTheDatabase) {
  zelkor_dir_.set((tmp_ / "new/deeper").string());
  // 1 << 20 = 1048576 bytes. The reply is that count as text, and no temporary is left beside the
  // database.
  const std::string bytes = sample_db(1 << 20);
  EXPECT_EQ(zelkor::db_save(app_, base64_of(bytes)).value(), std::to_string(bytes.size()));
  EXPECT_EQ(names_in(tmp_ / "new/deeper"), std::vector<std::string>{"zelkor.db"});
  EXPECT_EQ(read_file(tmp_ / "new/deeper/zelkor.db"), bytes);
}

TEST_F(Store, SaveReplacesTheDatabaseAndALeftoverTemporaryFile) {
  put_db(sample_db(5000, 1));
  write_file(part(), std::string(9000, 'x'));  // from an earlier failed save
  const std::string bytes = sample_db(3000, 2);
  // The 9000-byte leftover is truncated, not merely overwritten: the database ends at exactly 3000
  // bytes, and the temporary name is gone after the rename.
  EXPECT_EQ(zelkor::db_save(app_, base64_of(bytes)).value(), "3000");
  EXPECT_EQ(read_file(db()), bytes);
  EXPECT_FALSE(exists_at(part()));
}

TEST_F(Store, SaveWhoseRenameFailsKeepsTheCompleteTemporaryFile) {
  // A folder holding a file at the database's name makes the final rename fail after the temporary
  // has been written.
  fs::create_directories(db());
  write_file(db() / "inside", "untouched");
  const std::string bytes = sample_db(200000);
  EXPECT_EQ(zelkor::db_save(app_, base64_of(bytes)).error(),
            "не переименовать в " + db().string() + ": Is a directory (os error 21)");
  // The complete 200000 bytes stay in the temporary rather than being removed.
  EXPECT_EQ(read_file(part()), bytes);
  EXPECT_EQ(read_file(db() / "inside"), "untouched");
}

TEST_F(Store, SaveWhoseWriteFailsLeavesTheDatabaseUnchanged) {
  put_db(sample_db(100, 1));
  // A folder at the temporary's name makes the write fail, so no rename happens and the old
  // database stays.
  fs::create_directories(part());
  EXPECT_EQ(zelkor::db_save(app_, base64_of(sample_db(100, 2))).error(),
            "не записать " + part().string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_file(db()), sample_db(100, 1));
}

TEST_F(Store, SaveThenLoadGivesBackTheSameText) {
  // 16 is the smallest size accepted. Since 16 mod 3 = 1, 17 mod 3 = 2 and 18 mod 3 = 0, the
  // base64 ends with two, one or no '=', so the round trip covers each padding.
  for (std::size_t size : {16u, 17u, 18u, 19u, 4096u, 1u << 20}) {
    SCOPED_TRACE(size);
    // Seeding by size makes each save's bytes differ from the last.
    const std::string text = base64_of(sample_db(size, static_cast<std::uint32_t>(size)));
    ASSERT_EQ(zelkor::db_save(app_, text).value(), std::to_string(size));
    EXPECT_EQ(zelkor::db_load(app_).value(), quoted(text));
  }
}

TEST_F(Store, SaveKeepsThePermissionBitsOfTheDatabaseItReplaces) {
  // A mask that would take bits away: kept bits are given exactly, a new
  // database gets 0666 less the mask.
  struct ScopedUmask {
    // With mask 027 a new database gets 0666 & ~027 = 0640.
    mode_t old = ::umask(027);
    ~ScopedUmask() { ::umask(old); }
  } mask;
  struct Case {
    const char* label;
    std::optional<unsigned> before;
    unsigned after;
  };
  const Case cases[] = {
      {"0600 stays private", 0600u, 0600u},
      {"0640", 0640u, 0640u},
      {"bits the mask would take", 0666u, 0666u},
      {"new database", std::nullopt, 0640u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the previous case's database, so the new-database case really creates one.
    fs::remove(db());
    if (c.before) {
      put_db(sample_db(100, 1));
      ::chmod(db().c_str(), *c.before);
    }
    ASSERT_TRUE(zelkor::db_save(app_, base64_of(sample_db(200, 2))));
    EXPECT_EQ(read_file(db()), sample_db(200, 2));
    // In the 0666 case the kept bits are not passed through the mask, which would have given 0640.
    EXPECT_EQ(zelkor::test::permissions_of(db()), c.after);
  }
}

TEST_F(Store, SaveWaitsItsTurnWhileAnotherWriterHoldsTheFolder) {
  put_db(sample_db(100, 1));
  // An exclusive flock on the data folder itself, held through this process's own descriptor,
  // stands for the other writer.
  const int held = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Releases after 300 ms, well under the 2 s the next test shows writers wait before giving up.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::flock(held, LOCK_UN);
  });
  // Outcome: the save waited for the other writer and then went through.
  EXPECT_EQ(zelkor::db_save(app_, base64_of(sample_db(200, 2))).value(), "200");
  release.join();
  ::close(held);
  EXPECT_EQ(read_file(db()), sample_db(200, 2));
}

TEST_F(Store, WritersGiveUpWhenTheFolderStaysLocked) {
  put_db(sample_db(100, 1));
  write_file(folder() / "zelkor-day.db", "older copy");
  const int held = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // The reason names 2 s, how long writers wait for the lock before failing.
  const std::string reason = "another program is writing in this folder (its lock was held for 2 s)";
  // Outcome: both fail with their write-failure message and change nothing.
  EXPECT_EQ(zelkor::db_save(app_, base64_of(sample_db(200, 2))).error(), "не записать " + part().string() + ": " + reason);
  EXPECT_EQ(zelkor::db_aside(app_, "day").error(), "не скопировать: " + reason);
  ::close(held);
  EXPECT_EQ(read_file(db()), sample_db(100, 1));
  EXPECT_EQ(read_file(folder() / "zelkor-day.db"), "older copy");
  // Neither command leaves a temporary behind.
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"zelkor-day.db", "zelkor.db"}));
}

// ---- db_where --------------------------------------------------------------

// A file whose size is not what its metadata says (as /proc's, which say 0)
// is read whole all the same, into a room of the size read.
TEST(StoreFiles, ReadsAFileWhoseSizeIsNotItsMetadata) {
  std::string room;
  std::vector<std::size_t> asked;
  // The callback is given a size and returns a span over room of that size. asked records every
  // size requested.
  auto bytes = zelkor::files::read_whole_into("/proc/self/status", [&](std::size_t size) {
    asked.push_back(size);
    room.assign(size, '\0');
    return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(room.data()), size);
  });
  ASSERT_TRUE(bytes) << bytes.error();
  // Two requests are made. The first is 0, the size the metadata gives. The second matches the
  // bytes returned.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], 0u);
  EXPECT_EQ(bytes->size(), asked[1]);
  // rfind at position 0 checks that room starts with "Name:", the first field of
  // /proc/self/status.
  EXPECT_EQ(room.rfind("Name:", 0), 0u);
}

TEST_F(Store, WhereTellsTheFolderTheFileAndItsState) {
  const std::string f = folder().string();
  EXPECT_EQ(zelkor::db_where(app_).value(),
            R"({"folder":")" + f + R"(","file":")" + f +
                R"(/zelkor.db","exists":false,"size":0,"version":"1.3.5"})");
  // Where creates the folder even though it only reports on it.
  EXPECT_TRUE(fs::is_directory(folder()));
  ASSERT_TRUE(zelkor::db_save(app_, base64_of(sample_db(1234))));
  EXPECT_EQ(zelkor::db_where(app_).value(),
            R"({"folder":")" + f + R"(","file":")" + f +
                R"(/zelkor.db","exists":true,"size":1234,"version":"1.3.5"})");
}

TEST_F(Store, WhereShowsARelativeFolderRelativeAndBadBytesReplaced) {
  // The working directory is tmp_, so the relative name resolves there. The reply shows it as
  // given, not made absolute.
  zelkor::test::ScopedCwd cwd(tmp_.path());
  zelkor_dir_.set("rel dir");
  EXPECT_EQ(zelkor::db_where(app_).value(),
            R"({"folder":"rel dir","file":"rel dir/zelkor.db","exists":false,"size":0,"version":"1.3.5"})");

  zelkor_dir_.set(std::nullopt);
  // Without ZELKOR_DIR the folder is Zelkor under home. The 0xFF byte, which is not valid UTF-8,
  // appears as U+FFFD in the reply.
  paths_->home = tmp_ / "h\xffme";
  EXPECT_EQ(zelkor::db_where(app_).value(),
            R"({"folder":")" + tmp_.path().string() + "/h\uFFFDme/Zelkor" + R"(","file":")" +
                tmp_.path().string() + "/h\uFFFDme/Zelkor/zelkor.db" +
                R"(","exists":false,"size":0,"version":"1.3.5"})");
}

// ---- db_aside --------------------------------------------------------------

TEST_F(Store, AsideCopiesContentsAndPermissionsUnderTheCleanedTag) {
  struct Case {
    std::string tag, name;
  };
  // fifty cycles through a to z. Tags are cut to 40 characters, so it yields forty.
  std::string fifty, forty;
  for (int i = 0; i < 50; ++i) fifty += static_cast<char>('a' + i % 26);
  forty = fifty.substr(0, 40);
  // Letters (Cyrillic too), digits and '-' are kept, and every other character becomes '-'. So
  // "../../etc/passwd" gives "------etc-passwd" and no copy lands outside the folder.
  const Case cases[] = {
      {"2024-05-01 заметки", "zelkor-2024-05-01-заметки.db"},
      {"   ", "zelkor----.db"},
      {"Заметки", "zelkor-Заметки.db"},
      {fifty, "zelkor-" + forty + ".db"},
      {"../x", "zelkor----x.db"},
      {"../../etc/passwd", "zelkor-------etc-passwd.db"},
      {"", "zelkor-.db"},
  };
  const std::string bytes = sample_db(70000);
  put_db(bytes);
  ::chmod(db().c_str(), 0640);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    auto reply = zelkor::db_aside(app_, c.tag);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, quoted(folder().string() + "/" + c.name));
    EXPECT_EQ(read_file(folder() / c.name), bytes);
    // Each copy takes the database's 0640 mode, not the default one.
    EXPECT_EQ(zelkor::test::permissions_of(folder() / c.name), 0640u);
  }
  // Every copy landed in the data folder itself.
  EXPECT_EQ(names_in(folder()).size(), std::size(cases) + 1);
  // Only data exists in tmp_, so no tag placed a file beside it.
  EXPECT_EQ(names_in(tmp_.path()), std::vector<std::string>{"data"});
}

TEST_F(Store, AsideWithTheSameTagReplacesTheFirstCopy) {
  put_db(sample_db(5000, 1));
  ASSERT_TRUE(zelkor::db_aside(app_, "day"));
  ::chmod((folder() / "zelkor-day.db").c_str(), 0600);
  put_db(sample_db(300, 2));
  ::chmod(db().c_str(), 0644);
  // The same tag overwrites the first copy. Its mode then follows the database's 0644, not the
  // 0600 set on the old copy.
  ASSERT_TRUE(zelkor::db_aside(app_, "day"));
  EXPECT_EQ(read_file(folder() / "zelkor-day.db"), sample_db(300, 2));
  EXPECT_EQ(zelkor::test::permissions_of(folder() / "zelkor-day.db"), 0644u);
}

TEST_F(Store, AsideWithoutADatabaseMakesNoCopy) {
  EXPECT_EQ(zelkor::db_aside(app_, "x").error(), "файла базы ещё нет");
  EXPECT_TRUE(names_in(folder()).empty());
}

TEST_F(Store, AsideClearsATemporaryLeftByACrash) {
  put_db(sample_db(3000, 1));
  // A 9000-byte, 0666 leftover at the copy's temporary name. The finished copy must hold exactly
  // 3000 bytes with the database's 0600.
  write_file(folder() / "zelkor-day.db.part", std::string(9000, 'x'));
  ::chmod((folder() / "zelkor-day.db.part").c_str(), 0666);
  ::chmod(db().c_str(), 0600);
  ASSERT_TRUE(zelkor::db_aside(app_, "day"));
  EXPECT_EQ(read_file(folder() / "zelkor-day.db"), sample_db(3000, 1));
  EXPECT_EQ(zelkor::test::permissions_of(folder() / "zelkor-day.db"), 0600u);
  EXPECT_FALSE(exists_at(folder() / "zelkor-day.db.part"));
}

TEST_F(Store, AsideReportsTheCopyFailureWithoutAPath) {
  put_db(sample_db(100));
  // A folder at the copy's name makes the copy fail. The message carries the OS error but no path.
  fs::create_directories(folder() / "zelkor-x.db");
  EXPECT_EQ(zelkor::db_aside(app_, "x").error(), "не скопировать: Is a directory (os error 21)");
  EXPECT_FALSE(exists_at(folder() / "zelkor-x.db.part")) << "a failed copy leaves no temporary";

  // The second failure comes from the source side instead: the database itself is a folder.
  fs::remove(db());
  fs::create_directories(db());
  EXPECT_EQ(zelkor::db_aside(app_, "y").error(), "не скопировать: Is a directory (os error 21)");
}

TEST_F(Store, AsideOntoALinkToTheDatabaseKeepsTheDatabase) {
  const std::string bytes = sample_db(4000);
  put_db(bytes);
  // The copy's name is a link back to the database. The database must keep its 4000 bytes
  // afterwards.
  fs::create_symlink(db(), folder() / "zelkor-self.db");
  ASSERT_TRUE(zelkor::db_aside(app_, "self"));
  EXPECT_EQ(read_file(db()), bytes);
}

// ---- all five --------------------------------------------------------------

TEST_F(Store, EveryCommandGivesTheDataFolderMessages) {
  struct Case {
    const char* label;
    std::function<zelkor::CommandReply()> run;
  };
  const std::string data = base64_of(sample_db(64));
  const Case cases[] = {
      {"db_load", [&] { return zelkor::db_load(app_); }},
      {"db_save", [&] { return zelkor::db_save(app_, data); }},
      {"db_where", [&] { return zelkor::db_where(app_); }},
      {"db_aside", [&] { return zelkor::db_aside(app_, "t"); }},
      {"open_folder", [&] { return zelkor::open_folder(app_); }},
  };
  // With ZELKOR_DIR unset the folder comes from home. Home here is an error, which every command
  // reports with the same prefix.
  zelkor_dir_.set(std::nullopt);
  paths_->home = platform::error("no HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run().error(), "не нашёл домашнюю папку: no HOME");
  }
  // A regular file at ZELKOR_DIR makes creating the folder fail with EEXIST, error 17.
  write_file(tmp_ / "blocker", "");
  zelkor_dir_.set((tmp_ / "blocker").string());
  for (const auto& c : cases) {
    if (std::string_view(c.label) == "open_folder") continue;  // starts xdg-open regardless
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run().error(), "не создать папку " + (tmp_ / "blocker").string() + ": File exists (os error 17)");
  }
}

}  // namespace
