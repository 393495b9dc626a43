// A save killed at any moment leaves zelkor.db whole: the old database or
// the new one, byte for byte, never a mix or a torn file.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Thirty kills of a loop saving 3 MiB samples. Every saver works in the same folder, so a file
// that one kill leaves behind is what the next saver starts from.
TEST(CrashSafety, ADatabaseKilledMidSaveIsAlwaysOneOfTheTwoWhole) {
  constexpr std::size_t kSize = 3 << 20;
  constexpr int kKills = 30;
  zelkor::test::TempFolder tmp;
  zelkor::test::ScopedEnv dir("ZELKOR_DIR", (tmp / "data").string());
  const std::string first = zelkor::test::sample_db(kSize, 1);
  const std::string second = zelkor::test::sample_db(kSize, 2);

  // A fixed seed gives the same kill moments on every run, so a failure can be repeated.
  std::mt19937 rng(20240501);
  int seen_first = 0, seen_second = 0, with_part = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    zelkor::test::Child saver({ZELKOR_STORE_TOOL, "save-loop", std::to_string(kSize)});
    // The sleep starts only after the saver reports ready, so the kill lands while it is saving,
    // not while it starts up.
    ASSERT_EQ(saver.read_line(), "ready");
    // A random moment within a few saves.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    ::kill(saver.pid(), SIGKILL);
    const int status = saver.wait();
    // The saver must have died from the kill itself; an exit of its own would mean no save was cut
    // short.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::string db = zelkor::test::read_file(tmp / "data/zelkor.db");
    const bool is_first = db == first, is_second = db == second;
    ASSERT_TRUE(is_first || is_second) << "zelkor.db of " << db.size() << " bytes is neither sample";
    seen_first += is_first;
    seen_second += is_second;
    // A leftover zelkor.db.part is only counted for the printed line, never asserted: a kill
    // partway through a save may leave it behind.
    with_part += zelkor::test::exists_at(tmp / "data/zelkor.db.part");
  }
  std::printf("kills: %d; zelkor.db the first sample %d times, the second %d; temporary file present %d times\n",
              kKills, seen_first, seen_second, with_part);
}

}  // namespace
