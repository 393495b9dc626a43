// The order of a save as the kernel sees it: the temporary file is written
// and flushed before the rename, and the folder is flushed after it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/commands/run_program.h"
#include "tests/commands/temp_folder.h"

namespace {

struct Call {
  std::string name, args, result;
};

// strace lines: "PID name(args) = result"; a call interrupted by another
// thread's is split, but the helper has a single thread.
std::vector<Call> parse(const std::string& log) {
  std::vector<Call> calls;
  const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+).*$)");
  std::istringstream in(log);
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_match(text, m, line)) calls.push_back({m[1], m[2], m[3]});
  return calls;
}

TEST(FlushOrder, TemporaryFileFlushedBeforeTheRenameAndTheFolderAfter) {
  if (!zelkor::testing::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  zelkor::testing::TempFolder tmp;
  const std::string folder = (tmp / "data").string();
  zelkor::testing::ScopedEnv dir("ZELKOR_DIR", folder);
  const std::string log = (tmp / "strace.log").string();
  // In a sanitizer build the leak check at exit cannot run under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  zelkor::testing::ScopedEnv no_leak_check("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
  auto outcome = zelkor::testing::run({"strace", "-f", "-o", log, "-e",
                                       "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2",
                                       ZELKOR_STORE_TOOL, "save-sample", "200000"});
  if (outcome.status != 0) GTEST_SKIP() << "strace cannot trace here (status " << outcome.status << ")";
  ASSERT_EQ(outcome.out, "resolve 200000\n");
  const auto calls = parse(zelkor::testing::read_file(log));

  const std::string part = "\"" + folder + "/zelkor.db.part\"";
  const std::string db = "\"" + folder + "/zelkor.db\"";
  std::ptrdiff_t opened = -1, last_write = -1, part_flushed = -1, renamed = -1, folder_opened = -1,
                 folder_flushed = -1;
  std::string part_fd, folder_fd;
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(calls.size()); ++i) {
    const Call& c = calls[i];
    if (c.name == "openat" && c.args.find(part) != std::string::npos) {
      opened = i;
      part_fd = c.result;
    } else if (c.name == "write" && !part_fd.empty() && c.args.starts_with(part_fd + ",") && part_flushed < 0) {
      last_write = i;
    } else if ((c.name == "fsync" || c.name == "fdatasync") && c.args == part_fd && part_flushed < 0) {
      part_flushed = i;
    } else if (c.name.starts_with("rename") && c.args.find(part + ", ") != std::string::npos &&
               c.args.find(db) != std::string::npos) {
      renamed = i;
    } else if (c.name == "openat" && renamed >= 0 && c.args.find("\"" + folder + "\"") != std::string::npos &&
               c.args.find("O_DIRECTORY") != std::string::npos) {
      folder_opened = i;
      folder_fd = c.result;
    } else if (c.name == "fsync" && !folder_fd.empty() && c.args == folder_fd && folder_opened >= 0) {
      folder_flushed = i;
    }
  }
  ASSERT_GE(opened, 0) << "the temporary file was never opened";
  EXPECT_GT(last_write, opened);
  EXPECT_GT(part_flushed, last_write) << "the temporary file is flushed after its last write";
  EXPECT_GT(renamed, part_flushed) << "and before the rename";
  EXPECT_GT(folder_opened, renamed);
  EXPECT_GT(folder_flushed, folder_opened) << "the folder is flushed after the rename";
  for (const Call& c : calls) {
    if (c.name.starts_with("rename") || c.name.starts_with("fsync")) {
      EXPECT_EQ(c.result, "0") << c.name;
    }
  }
}

}  // namespace
