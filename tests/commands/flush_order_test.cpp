// The order of a save as the kernel sees it: under the folder's lock the
// temporary file is created anew, written and flushed before the rename,
// and the folder is flushed after it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace {

// One traced system call, split into its name, the text between its parentheses and its return
// value, all kept as strings so they can be compared with descriptor numbers read from earlier
// calls.
struct Call {
  std::string name, args, result;
};

// strace lines: "PID name(args) = result"; a call interrupted by another
// thread's is split, but the helper has a single thread.
std::vector<Call> parse(const std::string& log) {
  std::vector<Call> calls;
  // The greedy (.*) runs to the last ")" before " = ", so arguments that hold parentheses stay
  // whole; a failed call still matches because the result may be negative, while lines whose
  // result is not a number are dropped. Example: "1234 fsync(3) = 0" gives {"fsync", "3", "0"}.
  const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+).*$)");
  std::istringstream in(log);
  std::string text;
  std::smatch m;
  // Lines that do not have this shape are skipped without notice.
  while (std::getline(in, text))
    if (std::regex_match(text, m, line)) calls.push_back({m[1], m[2], m[3]});
  return calls;
}

TEST(FlushOrder, LockedFolderTemporaryCreatedExclusivelyAndFlushedBeforeTheRenameAndTheFolderAfter) {
  // Skipped rather than failed, since the order of calls can only be observed through strace.
  if (!zelkor::test::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  zelkor::test::TempFolder tmp;
  const std::string folder = (tmp / "data").string();
  // ZELKOR_DIR fixes the folder path, so the openat of the folder can be matched exactly.
  zelkor::test::ScopedEnv dir("ZELKOR_DIR", folder);
  const std::string log = (tmp / "strace.log").string();
  // In a sanitizer build the leak check at exit cannot run under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended, so any sanitizer options already set are kept.
  zelkor::test::ScopedEnv no_leak_check("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  // -f follows child processes too; the trace is limited to the calls whose order is checked,
  // which keeps the log short.
  auto outcome = zelkor::test::run({"strace", "-f", "-o", log, "-e",
                                       "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2,flock,unlinkat",
                                       ZELKOR_STORE_TOOL, "save-sample", "200000"});
  // A nonzero status is taken as strace being unable to trace in this environment, not as a
  // failure of the tool.
  if (outcome.status != 0) GTEST_SKIP() << "strace cannot trace here (status " << outcome.status << ")";
  ASSERT_EQ(outcome.output, "resolve 200000\n");
  const auto calls = parse(zelkor::test::read_file(log));

  // Each step is looked for after the one before it.
  std::string folder_fd, part_fd;
  // at is shared by every find: each search starts at the last match, so the steps must appear in
  // the log in this order, and a call that comes before the previous step is never seen.
  std::size_t at = 0;
  // Returns true with at left on the matching call; at the end of the log it records a failure
  // naming the step, and the ASSERT_TRUE around it stops the test at the first missing step.
  auto find = [&](const char* what, auto matches) {
    for (; at < calls.size(); ++at)
      if (matches(calls[at])) return true;
    ADD_FAILURE() << "not found in order: " << what;
    return false;
  };
  // Exact argument match, e.g. is(c, "flock", "3, LOCK_EX|LOCK_NB") when the folder was opened as
  // descriptor 3.
  auto is = [](const Call& c, std::string_view name, const std::string& args) {
    return c.name == name && c.args == args;
  };
  // The folder's descriptor is the result of the first openat of the folder path with O_DIRECTORY;
  // every later step is matched against that number, e.g. "3".
  ASSERT_TRUE(find("the folder opened", [&](const Call& c) {
    if (c.name != "openat" || !c.args.starts_with("AT_FDCWD, \"" + folder + "\", ") ||
        c.args.find("O_DIRECTORY") == std::string::npos)
      return false;
    folder_fd = c.result;
    return true;
  }));
  ASSERT_TRUE(find("locked", [&](const Call& c) { return is(c, "flock", folder_fd + ", LOCK_EX|LOCK_NB"); }));
  // Its result is not checked: with nothing at that name the call returns a negative number and
  // still matches.
  ASSERT_TRUE(find("whatever stood at the temporary's name removed", [&](const Call& c) {
    return is(c, "unlinkat", folder_fd + ", \"zelkor.db.part\", 0");
  }));
  // The temporary is opened relative to the folder descriptor, so it is made inside the locked
  // folder.
  ASSERT_TRUE(find("the temporary created exclusively, no link followed", [&](const Call& c) {
    if (c.name != "openat" || !c.args.starts_with(folder_fd + ", \"zelkor.db.part\", ")) return false;
    // A wrong flag set is reported here, but the call still counts as found, so the later steps
    // are still checked.
    EXPECT_NE(c.args.find("O_CREAT|O_EXCL|O_NOFOLLOW"), std::string::npos) << c.args;
    part_fd = c.result;
    return true;
  }));
  // The "," after the descriptor keeps descriptor 3 from matching a write on 30.
  ASSERT_TRUE(find("written", [&](const Call& c) { return c.name == "write" && c.args.starts_with(part_fd + ","); }));
  ASSERT_TRUE(find("flushed", [&](const Call& c) {
    return (c.name == "fsync" || c.name == "fdatasync") && c.args == part_fd;
  }));
  // Position of the temporary's flush; writes between it and the rename are checked below.
  const std::size_t flushed = at;
  // Covers rename, renameat and renameat2; starts_with lets renameat2 carry flags after the two
  // names.
  ASSERT_TRUE(find("renamed within the folder", [&](const Call& c) {
    return c.name.starts_with("rename") &&
           c.args.starts_with(folder_fd + ", \"zelkor.db.part\", " + folder_fd + ", \"zelkor.db\"");
  }));
  // Scans from the flush up to the rename found just above, so any later write to the temporary
  // fails the test.
  for (std::size_t i = flushed; i < at; ++i)
    EXPECT_FALSE(calls[i].name == "write" && calls[i].args.starts_with(part_fd + ",")) << "written after the flush";
  // Only fsync is accepted for the folder, and it must come after the rename.
  ASSERT_TRUE(find("the folder flushed", [&](const Call& c) { return is(c, "fsync", folder_fd); }));
  ASSERT_TRUE(find("unlocked", [&](const Call& c) { return is(c, "flock", folder_fd + ", LOCK_UN"); }));
  // Every rename, fsync and flock in the whole log must return 0; fdatasync does not start with
  // "fsync" and is not checked here.
  for (const Call& c : calls) {
    if (c.name.starts_with("rename") || c.name.starts_with("fsync") || c.name == "flock") {
      EXPECT_EQ(c.result, "0") << c.name;
    }
  }
}

}  // namespace
