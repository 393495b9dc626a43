// Two programs saving into one folder (two users of a shared folder, two
// machines on one network home) take turns: a reader never finds a
// zelkor.db that is neither writer's database.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(ConcurrentWriters, TwoProcessesSavingForSecondsGiveNoTornRead) {
  constexpr std::size_t kSize = 1 << 20;
  zelkor::test::TempFolder tmp;
  zelkor::test::ScopedEnv dir("ZELKOR_DIR", (tmp / "data").string());
  // Writer one saves the samples 1 and 2 in turn, writer two 3 and 4.
  std::vector<std::string> samples;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) samples.push_back(zelkor::test::sample_db(kSize, seed));
  zelkor::test::Child one({ZELKOR_STORE_TOOL, "save-loop", std::to_string(kSize), "1"});
  zelkor::test::Child two({ZELKOR_STORE_TOOL, "save-loop", std::to_string(kSize), "3"});
  ASSERT_EQ(one.read_line(), "ready");
  ASSERT_EQ(two.read_line(), "ready");

  int reads = 0, torn = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < end) {
    const std::string db = zelkor::test::read_file(tmp / "data/zelkor.db");
    ++reads;
    if (std::find(samples.begin(), samples.end(), db) == samples.end()) ++torn;
  }
  // Both still saving: neither gave up waiting for the other.
  for (auto* writer : {&one, &two}) {
    EXPECT_EQ(writer->wait_within(std::chrono::milliseconds(0)), std::nullopt) << "a writer stopped";
    ::kill(writer->pid(), SIGKILL);
    writer->wait();
    EXPECT_EQ(writer->read_all(), "");
  }
  // Outcome: no read matched neither database.
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  std::printf("%d reads of zelkor.db during two writers' saves, %d torn\n", reads, torn);
}

}  // namespace
