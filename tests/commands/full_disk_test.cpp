// A side copy onto a full disk: a small tmpfs, mounted in a mount namespace
// of a helper process of its own and reached through /proc/PID/root, so
// that nothing outside the test sees it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "src/commands/store.h"
#include "tests/support/child_process.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "platform/testing/fake_app.h"

namespace {

namespace fs = std::filesystem;
using zelkor::test::base64_of;
using zelkor::test::read_file;
using zelkor::test::sample_db;

// Writes until the file system has no room left.
void fill_up(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

TEST(FullDisk, AFailedSideCopyLeavesTheOldOneByteForByteAndNoTemporary) {
  zelkor::test::TempFolder tmp;
  fs::create_directories(tmp / "mnt");
  if (!zelkor::test::on_path("unshare")) GTEST_SKIP() << "unshare is not installed";
  zelkor::test::Child holder({"unshare", "-m", "sh", "-c",
                                 "mount -t tmpfs -o size=200k,mode=0755 tmpfs \"$0\" && echo ready && exec sleep 600",
                                 (tmp / "mnt").string()});
  if (holder.read_line() != "ready") GTEST_SKIP() << "no private mount namespace with a tmpfs here";
  const fs::path data = "/proc/" + std::to_string(holder.pid()) + "/root" + (tmp / "mnt").string();
  zelkor::test::ScopedEnv dir("ZELKOR_DIR", data.string());
  platform::testing::FakeApp app{std::make_shared<platform::SystemPaths>()};

  const std::string kept = sample_db(30000, 1);
  ASSERT_TRUE(zelkor::db_save(app, base64_of(kept)));
  ASSERT_TRUE(zelkor::db_aside(app, "keep"));
  ASSERT_TRUE(zelkor::db_save(app, base64_of(sample_db(60000, 2))));
  fill_up(data / "filler");

  EXPECT_EQ(zelkor::db_aside(app, "keep").error(), "не скопировать: No space left on device (os error 28)");
  // Outcome: the old side copy is whole, and no temporary is left.
  EXPECT_TRUE(read_file(data / "zelkor-keep.db") == kept);
  EXPECT_EQ(zelkor::test::names_in(data), (std::vector<std::string>{"filler", "zelkor-keep.db", "zelkor.db"}));

  // Once there is room again, the copy goes through.
  fs::remove(data / "filler");
  ASSERT_TRUE(zelkor::db_aside(app, "keep"));
  EXPECT_TRUE(read_file(data / "zelkor-keep.db") == sample_db(60000, 2));
}

}  // namespace
