// The system's documents folder, read from a real user-dirs.dirs under a
// temporary HOME and XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <optional>

#include "platform/core/paths.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zelkor::test::ScopedEnv;
using zelkor::test::TempFolder;

// Each test gets a fresh temporary folder with home and config subfolders. HOME and
// XDG_CONFIG_HOME point at these for the test's lifetime, and ScopedEnv restores them when the
// fixture is destroyed.
class UserDirs : public testing::Test {
 protected:
  // tmp_ is declared before home_ and config_, so it is constructed first and its path exists when
  // the environment values are built. Members are built in declaration order, not initializer
  // order.
  UserDirs() : home_("HOME", (tmp_ / "home").string()), config_("XDG_CONFIG_HOME", (tmp_ / "config").string()) {
    fs::create_directories(tmp_ / "home");
    fs::create_directories(tmp_ / "config");
  }
  void write(const std::string& contents) { zelkor::test::write_file(tmp_ / "config/user-dirs.dirs", contents); }
  // Makes a new SystemPaths at every call and turns its Result into an optional. The error text is
  // dropped so that expectations can compare against std::nullopt.
  std::optional<fs::path> documents() const {
    auto folder = platform::SystemPaths().document_dir();
    return folder ? std::optional<fs::path>(*folder) : std::nullopt;
  }

  TempFolder tmp_;
  ScopedEnv home_;
  ScopedEnv config_;
};

TEST_F(UserDirs, ReadsTheDocumentsEntryByTheFilesRules) {
  struct Case {
    const char* label;
    std::string file;
    std::optional<std::string> folder;  // under HOME when relative; nothing: not configured
  };
  const Case cases[] = {
      {"as xdg-user-dirs writes it", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "Documents"},
      {"non-ASCII name", "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n", "Документы"},
      {"leading blanks", "  \tXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "Docs"},
      {"blanks around the equals sign", "XDG_DOCUMENTS_DIR = \"$HOME/Docs\"\n", "Docs"},
      {"escaped quotes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "My \"Docs\""},
      {"escaped backslash and dollar", "XDG_DOCUMENTS_DIR=\"$HOME/a\\\\b \\$x\"\n", "a\\b $x"},
      {"bare $HOME", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", ""},
      {"$HOME with a slash", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", ""},
      {"absolute path", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
      {"comment after the value", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"  # mine\n", "Docs"},
      {"the last entry wins", "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/New\"\n", "New"},
      {"a bad later entry leaves the good one",
       "XDG_DOCUMENTS_DIR=\"$HOME/Good\"\nXDG_DOCUMENTS_DIR=relative\n", "Good"},
      {"among other entries and comments",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/D\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "D"},
      {"no final newline", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", "Docs"},
      {"missing entry", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
      {"empty file", "", std::nullopt},
      {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt},
      {"another key that begins alike", "XDG_DOCUMENTS_DIRS=\"$HOME/Docs\"\n", std::nullopt},
      {"relative path", "XDG_DOCUMENTS_DIR=\"Docs\"\n", std::nullopt},
      {"$HOME glued to a name", "XDG_DOCUMENTS_DIR=\"$HOMEDocs\"\n", std::nullopt},
      {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", std::nullopt},
      {"no closing quote", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", std::nullopt},
      {"text after the closing quote", "XDG_DOCUMENTS_DIR=\"$HOME/a\"b\n", std::nullopt},
  };
  const fs::path home = tmp_ / "home";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case overwrites the same file, so the result depends only on the current contents and
    // not on earlier cases.
    write(c.file);
    std::optional<fs::path> expected;
    // Turns the case's folder into the expected path. An absolute value stands as it is, an empty
    // value means HOME itself, and any other value is joined under HOME; for example, "Docs" gives
    // tmp/home/Docs.
    if (c.folder) expected = c.folder->starts_with("/") ? fs::path(*c.folder) : c.folder->empty() ? home : home / *c.folder;
    EXPECT_EQ(documents(), expected);
  }
}

TEST_F(UserDirs, ReadsTheFileAnewAtEveryCall) {
  // Before any write, config/user-dirs.dirs does not exist, so the lookup must report nothing
  // rather than fail.
  EXPECT_EQ(documents(), std::nullopt);  // no file yet
  write("XDG_DOCUMENTS_DIR=\"$HOME/First\"\n");
  EXPECT_EQ(documents(), tmp_ / "home/First");
  write("XDG_DOCUMENTS_DIR=\"$HOME/Second\"\n");
  EXPECT_EQ(documents(), tmp_ / "home/Second");
  fs::remove(tmp_ / "config/user-dirs.dirs");
  EXPECT_EQ(documents(), std::nullopt);
}

TEST_F(UserDirs, FindsTheFileUnderTheHomeFolderWithoutXdgConfigHome) {
  // Unsetting XDG_CONFIG_HOME for this test alone makes the lookup fall back to HOME/.config. The
  // fixture's config folder holds no file, so a match can only come from the one written under
  // home.
  ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  fs::create_directories(tmp_ / "home/.config");
  zelkor::test::write_file(tmp_ / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(documents(), tmp_ / "home/Docs");
}

}  // namespace
