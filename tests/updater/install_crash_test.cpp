// An install killed with SIGKILL at random points of staging, switching and
// clean-up: once the next start has settled it, the program and its library
// are always a matching pair, the whole old or the whole new, and no
// temporary is left.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/updater/component_env.h"
#include "platform/updater/package_install.h"

namespace zelkor::test {
namespace {

// Big enough that writing the program takes many pieces.
std::string program(const std::string& tag) { return tag + " program\n" + std::string(1 << 20, tag[0]); }
std::string bridge(const std::string& tag) { return tag + " bridge\n" + std::string(200 << 10, tag[0]); }

// "old", "new", or what the mismatch is.
std::string pair_of(const fs::path& prefix) {
  const std::string p = read_file(prefix / kOwnFiles[0]);
  const std::string b = read_file(prefix / kOwnFiles[1]);
  for (const char* tag : {"old", "new"}) {
    if (p == program(tag) && b == bridge(tag)) return tag;
  }
  return "program \"" + p.substr(0, 11) + "\" (" + std::to_string(p.size()) + " bytes) with bridge \"" +
         b.substr(0, 10) + "\" (" + std::to_string(b.size()) + " bytes)";
}

std::vector<std::string> temporaries(const fs::path& prefix) {
  std::vector<std::string> found;
  for (const auto& [name, value] : snapshot(prefix))
    if (name.find(".update-") != std::string::npos) found.push_back(name);
  return found;
}

mode_t mode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

Outcome install_until_killed(const fs::path& prefix, const fs::path& package, long kill_at) {
  std::vector<std::string> argv = {UPDATER_TEST_INSTALL_UNTIL_KILLED, prefix.string(), package.string(),
                                   std::to_string(kill_at)};
  argv.insert(argv.end(), kOwnFiles.begin(), kOwnFiles.end());
  return run(argv, Capture::StdoutAndStderr);
}

void lay_out_old(const fs::path& prefix) {
  fs::remove_all(prefix);
  write_file(prefix / kOwnFiles[0], program("old"), 0750);
  write_file(prefix / kOwnFiles[1], bridge("old"), 0644);
}

TEST(InstallCrash, AKilledInstallLeavesTheWholeOldOrTheWholeNewProgram) {
  const TempFolder dir;
  const fs::path prefix = dir.path() / "prefix";
  const fs::path package = dir.path() / "package.tar.gz";
  const auto bytes = make_tar({file(kOwnFiles[0], program("new"), 0755), file(kOwnFiles[1], bridge("new"), 0644)});
  write_file(package, std::string(bytes.begin(), bytes.end()));

  // A whole install, to learn its steps.
  lay_out_old(prefix);
  const Outcome whole = install_until_killed(prefix, package, 0);
  ASSERT_EQ(whole.exit_code(), 0) << whole.output;
  std::vector<std::string> phases;
  std::istringstream lines(whole.output);
  for (std::string line; std::getline(lines, line);) phases.push_back(line);
  ASSERT_EQ(pair_of(prefix), "new");
  ASSERT_GT(phases.size(), 20u);

  // At least 120 kills, every step hit, the rest at random steps.
  std::mt19937 random(20261215);
  std::vector<long> kill_points;
  for (long step = 1; step <= static_cast<long>(phases.size()); ++step) kill_points.push_back(step);
  std::uniform_int_distribution<long> any_step(1, static_cast<long>(phases.size()));
  while (kill_points.size() < 120) kill_points.push_back(any_step(random));
  std::shuffle(kill_points.begin(), kill_points.end(), random);

  std::map<std::string, std::map<std::string, int>> outcomes;  // phase -> old/new -> count
  for (const long kill_at : kill_points) {
    const std::string& phase = phases[static_cast<std::size_t>(kill_at - 1)];
    SCOPED_TRACE("killed before step " + std::to_string(kill_at) + " (" + phase + ")");
    lay_out_old(prefix);
    const Outcome killed = install_until_killed(prefix, package, kill_at);
    ASSERT_EQ(killed.exit_code(), 128 + SIGKILL) << killed.output;

    // What the next start does first.
    const auto settled = platform::updater::recover_install(prefix, kOwnFiles);
    ASSERT_TRUE(settled) << settled.error();
    const std::string pair = pair_of(prefix);
    ASSERT_TRUE(pair == "old" || pair == "new") << pair;
    ++outcomes[phase][pair];
    // Before the journal exists only the old program can come out; after the
    // commit only the new one.
    if (phase == "stage" || phase == "journal") {
      EXPECT_EQ(pair, "old");
    } else if (phase == "commit" || phase == "clean") {
      EXPECT_EQ(pair, "new");
    }
    EXPECT_EQ(temporaries(prefix), std::vector<std::string>());
    EXPECT_EQ(mode_of(prefix / kOwnFiles[0]), 0750u);
    EXPECT_EQ(mode_of(prefix / kOwnFiles[1]), 0644u);
    // A second start finds nothing left to do.
    const auto again = platform::updater::recover_install(prefix, kOwnFiles);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "");
    EXPECT_EQ(pair_of(prefix), pair);
  }
  for (const char* phase : {"stage", "journal", "switch", "commit", "clean"}) {
    EXPECT_GT(outcomes[phase]["old"] + outcomes[phase]["new"], 0) << "no kill in " << phase;
  }
  // Killed in the middle of switching, some starts take the update back.
  EXPECT_GT(outcomes["switch"]["old"], 0);
}

// A leftover of an older updater (a unique-named temporary) and this one's
// files are removed at start, with no journal to act on.
TEST(InstallCrash, TheNextStartRemovesStaleTemporaries) {
  const Installed installed;
  const fs::path bin = installed.prefix / "bin";
  write_file(bin / ".zelkor-desktop.update-Ab12Cd", std::string(4096, 'x'));
  write_file(bin / ".zelkor-desktop.update-new", "staged");
  write_file(bin / ".zelkor-desktop.update-journal-part", "half a journal");
  write_file(installed.prefix / "lib/zelkor-desktop/.zelkor-bridge.so.update-new", "staged");
  write_file(bin / "other-program", "not ours");
  const auto settled = platform::updater::recover_install(installed.prefix, kOwnFiles);
  ASSERT_TRUE(settled) << settled.error();
  EXPECT_EQ(*settled, "");
  EXPECT_EQ(temporaries(installed.prefix), std::vector<std::string>());
  EXPECT_EQ(read_file(bin / "other-program"), "not ours");
  EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), kOldProgram);
}

// A journal is only ever written by an install, but one that names anything
// but the program's own files makes recovery touch nothing.
TEST(InstallCrash, AJournalNamingOtherFilesIsRefused) {
  for (const char* line : {"replace 1:2 ../outside", "replace 1:2 bin/sh", "remove 1:2 bin/zelkor-desktop",
                           "replace bin/zelkor-desktop"}) {
    SCOPED_TRACE(line);
    const Installed installed;
    write_file(installed.dir.path() / "outside", "not ours");
    write_file(installed.prefix / "bin/.zelkor-desktop.update-journal", std::string("zelkor-update-journal 1\n") + line + "\n");
    const Snapshot before = snapshot(installed.dir.path());
    const auto settled = platform::updater::recover_install(installed.prefix, kOwnFiles);
    ASSERT_FALSE(settled);
    EXPECT_NE(settled.error().find("names \"" + std::string(line) + "\""), std::string::npos) << settled.error();
    EXPECT_EQ(snapshot(installed.dir.path()), before);
  }
}

}  // namespace
}  // namespace zelkor::test
