// Something at zelkor.db that is not a regular file: a named pipe would block
// a reader for ever, /dev/zero would be read until memory runs out. Both are
// refused at once with a reason; the commands run in a helper process so
// that a hang shows as a failure instead of hanging the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(SpecialFiles, NamedPipeOrDeviceAtTheDatabaseIsRefusedWithinASecond) {
  zelkor::test::TempFolder tmp;
  const fs::path data = tmp / "data";
  const fs::path db = data / "zelkor.db";
  fs::create_directories(data);
  zelkor::test::ScopedEnv dir("ZELKOR_DIR", data.string());
  struct Case {
    const char* label;
    void (*make)(const fs::path&);
    std::string reason;
  };
  const Case cases[] = {
      {"named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "Not a regular file: a named pipe"},
      {"link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "Not a regular file: a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(db);
    c.make(db);
    const std::pair<std::vector<std::string>, std::string> calls[] = {
        {{"db_load"}, "reject не прочитать " + db.string() + ": " + c.reason},
        {{"db_aside", R"({"tag":"x"})"}, "reject не скопировать: " + c.reason},
    };
    for (const auto& [call, reply] : calls) {
      SCOPED_TRACE(call[0]);
      std::vector<std::string> argv = {ZELKOR_STORE_TOOL, "command"};
      argv.insert(argv.end(), call.begin(), call.end());
      zelkor::test::Child tool(argv);
      // Outcome: answered within a second, with the refusal.
      const auto status = tool.wait_within(std::chrono::seconds(1));
      ASSERT_TRUE(status.has_value()) << "still not answered after a second";
      EXPECT_EQ(*status, 0);
      EXPECT_EQ(tool.read_all(), reply + "\n");
    }
    EXPECT_EQ(zelkor::test::names_in(data), std::vector<std::string>{"zelkor.db"});
  }
}

}  // namespace
