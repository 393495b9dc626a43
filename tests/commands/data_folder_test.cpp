// Resolving and creating the data folder on real temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

#include "src/commands/data_folder.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "platform/testing/fake_app.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::FakePaths;
using zelkor::test::TempFolder;
using platform::testing::FakeApp;
using zelkor::test::ScopedEnv;

// ZELKOR_DIR starts unset, and the documents and home lookups point into the test's temporary
// folder. paths_ is shared with app_, so a test can change a lookup's answer after the app exists.
class DataFolder : public testing::Test {
 protected:
  DataFolder() : zelkor_dir_("ZELKOR_DIR", std::nullopt) {
    paths_->documents = tmp_ / "docs";
    paths_->home = tmp_ / "home";
  }
  void set_dir(const std::optional<std::string>& value) { zelkor_dir_.set(value); }

  TempFolder tmp_;
  std::shared_ptr<FakePaths> paths_ = std::make_shared<FakePaths>();
  // app_ is declared after paths_ because it is built from it; in the other order it would get an
  // empty pointer.
  FakeApp app_{paths_};
  ScopedEnv zelkor_dir_;
};

// Each case in a fresh temporary folder, which is also the working folder;
// "@" in a value or a folder stands for that folder.
TEST_F(DataFolder, TakesZelkorDirOnlyWhenItIsTextAndNotBlank) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    std::string folder;
  };
  // Blank values, including Unicode spaces and line separators, and text that is not valid UTF-8
  // all fall back to docs/Zelkor. Any other value is kept byte for byte: surrounding spaces, a
  // relative path and a trailing slash stay as given.
  const Case cases[] = {
      {"unset", std::nullopt, "@/docs/Zelkor"},
      {"empty", "", "@/docs/Zelkor"},
      {"three blanks", "   ", "@/docs/Zelkor"},
      {"Unicode blanks", "\t\n\u00a0\u3000\u2028\u0085", "@/docs/Zelkor"},
      {"not valid UTF-8", "@/mine\xff", "@/docs/Zelkor"},
      {"absolute", "@/mine", "@/mine"},
      {"padded, blanks kept", " padded ", " padded "},
      {"relative, kept relative", "rel/sub", "rel/sub"},
      {"several missing levels", "@/a/b/c", "@/a/b/c"},
      {"trailing slash", "@/slash/", "@/slash/"},
      {"a zero width space is no blank", "\u200b", "\u200b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder per case keeps folders made by one case from being found by the next.
    TempFolder here;
    const auto in_here = [&](std::string text) {
      if (text.starts_with("@")) text = here.path().string() + text.substr(1);
      return text;
    };
    // The working folder moves into here, so relative values such as "rel/sub" and " padded " are
    // made inside it.
    zelkor::test::ScopedCwd cwd(here.path());
    paths_->documents = here / "docs";
    set_dir(c.value ? std::optional(in_here(*c.value)) : std::nullopt);
    const fs::path expected = in_here(c.folder);

    auto folder = zelkor::data_folder(app_);
    ASSERT_TRUE(folder) << folder.error();
    // Native strings are compared, so a dropped trailing slash or any rewriting of the value fails
    // the case.
    EXPECT_EQ(folder->native(), expected.native());
    EXPECT_FALSE(zelkor::test::exists_at(expected)) << "data_folder creates nothing";

    // db_path, unlike data_folder, makes the folder (checked below) but not the file.
    auto file = zelkor::db_path(app_);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->native(), (expected / "zelkor.db").native());
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_FALSE(zelkor::test::exists_at(*file)) << "db_path creates no file";
  }
}

// Each call sees the variable's current value; none is remembered between calls.
TEST_F(DataFolder, ReadsZelkorDirAtEveryCall) {
  set_dir((tmp_ / "first").string());
  EXPECT_EQ(zelkor::db_path(app_).value(), tmp_ / "first/zelkor.db");
  set_dir((tmp_ / "second").string());
  EXPECT_EQ(zelkor::db_path(app_).value(), tmp_ / "second/zelkor.db");
  set_dir(std::nullopt);
  EXPECT_EQ(zelkor::db_path(app_).value(), tmp_ / "docs/Zelkor/zelkor.db");
}

// With the documents lookup failing, home/Zelkor is used and the documents error is dropped. Once
// the home lookup fails too, all three calls give the same message, built on the home lookup's
// error.
TEST_F(DataFolder, FallsBackToTheHomeFolderThenFailsWithTheHomeLookupsError) {
  paths_->documents = platform::error("documents error is dropped");
  EXPECT_EQ(zelkor::data_folder(app_).value(), tmp_ / "home/Zelkor");
  EXPECT_EQ(zelkor::db_path(app_).value(), tmp_ / "home/Zelkor/zelkor.db");

  paths_->home = platform::error("HOME is not set");
  const std::string message = "не нашёл домашнюю папку: HOME is not set";
  EXPECT_EQ(zelkor::data_folder(app_).error(), message);
  EXPECT_EQ(zelkor::db_path(app_).error(), message);
  EXPECT_EQ(zelkor::open_data_folder(app_).error(), message);

  // A blank ZELKOR_DIR still reaches the failing lookups, while a usable one skips them.
  set_dir("   ");  // blank counts as unset
  EXPECT_EQ(zelkor::data_folder(app_).error(), message);
  set_dir((tmp_ / "dir").string());
  EXPECT_EQ(zelkor::data_folder(app_).value(), tmp_ / "dir");
}

// A plain file stands where the folder or one of its parents should be. Even two levels below it,
// the reported reason is "Not a directory".
TEST_F(DataFolder, ReportsWhyTheFolderCannotBeMade) {
  zelkor::test::write_file(tmp_ / "file", "x");
  struct Case {
    fs::path folder;
    std::string reason;
  };
  const Case cases[] = {
      {tmp_ / "file", "File exists (os error 17)"},
      {tmp_ / "file/sub", "Not a directory (os error 20)"},
      {tmp_ / "file/sub/deeper", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    set_dir(c.folder.string());
    EXPECT_EQ(zelkor::db_path(app_).error(), "не создать папку " + c.folder.string() + ": " + c.reason);
  }
}

// An existing folder keeps its mode, and an existing database keeps its content.
TEST_F(DataFolder, LeavesAnExistingFolderAsItIs) {
  fs::create_directories(tmp_ / "docs/Zelkor");
  zelkor::test::write_file(tmp_ / "docs/Zelkor/zelkor.db", "kept");
  ::chmod((tmp_ / "docs/Zelkor").c_str(), 0700);
  EXPECT_EQ(zelkor::db_path(app_).value(), tmp_ / "docs/Zelkor/zelkor.db");
  EXPECT_EQ(zelkor::test::read_file(tmp_ / "docs/Zelkor/zelkor.db"), "kept");
  EXPECT_EQ(zelkor::test::permissions_of(tmp_ / "docs/Zelkor"), 0700u);
}

TEST_F(DataFolder, MakesNewFoldersWithTheModeLessTheUmask) {
  // New folders get mode 0777 less the umask: 0777 & ~027 = 0750. The old umask is restored before
  // any assertion can end the test early.
  const mode_t old = ::umask(027);
  set_dir((tmp_ / "a/b").string());
  auto file = zelkor::db_path(app_);
  ::umask(old);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(zelkor::test::permissions_of(tmp_ / "a"), 0750u);
  EXPECT_EQ(zelkor::test::permissions_of(tmp_ / "a/b"), 0750u);
}

// The home path holds a byte that is not valid UTF-8, and a file named Zelkor blocks the folder.
// In the message that byte shows as U+FFFD.
TEST_F(DataFolder, ShowsAHomeFolderThatIsNotValidTextWithReplacementCharacters) {
  const fs::path home = tmp_ / "ho\xffme";
  paths_->documents = platform::error("none");
  paths_->home = home;
  fs::create_directories(home);
  zelkor::test::write_file(home / "Zelkor", "a file where the folder should be");
  EXPECT_EQ(zelkor::db_path(app_).error(),
            "не создать папку " + tmp_.path().string() + "/ho\uFFFDme/Zelkor: File exists (os error 17)");
}

// The system's path service, fed through HOME and XDG_CONFIG_HOME.
TEST(DataFolderSystemPaths, UsesTheDocumentsFolderOfUserDirsElseTheHomeFolder) {
  // The system path service is used, with HOME and XDG_CONFIG_HOME pointed into the temporary
  // folder.
  TempFolder tmp;
  ScopedEnv zelkor_dir("ZELKOR_DIR", std::nullopt);
  ScopedEnv home("HOME", (tmp / "home").string());
  ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
  FakeApp app{std::make_shared<platform::SystemPaths>()};
  fs::create_directories(tmp / "home");
  EXPECT_EQ(zelkor::db_path(app).value(), tmp / "home/Zelkor/zelkor.db");

  fs::create_directories(tmp / "config");
  // Once user-dirs.dirs names a documents folder under $HOME, that folder is used with $HOME
  // expanded. db_path makes every missing level down to Zelkor.
  zelkor::test::write_file(tmp / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n");
  EXPECT_EQ(zelkor::db_path(app).value(), tmp / "home/Документы/Zelkor/zelkor.db");
  EXPECT_TRUE(fs::is_directory(tmp / "home/Документы/Zelkor"));
}

}  // namespace
