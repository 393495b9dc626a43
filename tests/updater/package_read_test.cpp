// Checking update packages before anything is written: which members pass.
#include "platform/updater/package_read.h"

#include <gtest/gtest.h>

#include "tests/updater/tar_builder.h"

namespace zelkor::test {
namespace {

using namespace platform::updater;
using Kind = TarMember::Kind;

// Allow list passed as the second argument to read_package; a member whose normalised name is not
// in it is refused with the "not a file of this program" message.
const std::vector<std::string> kOwnFiles = {"bin/zelkor-desktop", "lib/zelkor-desktop/zelkor-bridge.so"};

// Each pair gives an input and its normalised name, or nullopt where the name must be refused.
// Leading "./", repeated slashes, "." segments and a trailing slash are dropped. Names that are
// only dots but not exactly "..", such as "..." or "..x", are ordinary names. Empty, absolute and
// any ".." segment are refused.
TEST(PackageMemberName, Normalises) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"bin/zelkor-desktop", "bin/zelkor-desktop"},
      {"./bin/zelkor-desktop", "bin/zelkor-desktop"},
      {"bin//./zelkor-desktop", "bin/zelkor-desktop"},
      {"bin/zelkor-desktop/", "bin/zelkor-desktop"},
      {"...", "..."},
      {"bin/..x", "bin/..x"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"/bin/zelkor-desktop", std::nullopt},
      {"../zelkor-desktop", std::nullopt},
      {"bin/../bin/zelkor-desktop", std::nullopt},  // no ".." at all, even one that stays inside
      {"bin/..", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    // Puts the input name into any failure message, since all cases run in one test.
    SCOPED_TRACE(name);
    EXPECT_EQ(normalise_member_name(name), expected);
  }
}

// On success read_package gives the members in archive order, each with its normalised name, mode
// and bytes.
TEST(PackageRead, AcceptsTheProgramsOwnFiles) {
  const auto package = make_tar({
      file("./bin/zelkor-desktop", "#!new program", 0755),
      file("lib/zelkor-desktop/zelkor-bridge.so", std::string("\0ELF", 4), 0644),
  });
  const auto members = read_package(package, kOwnFiles);
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 2u);
  // The "./" written into the archive is gone from the returned name.
  EXPECT_EQ((*members)[0].name, "bin/zelkor-desktop");
  EXPECT_EQ((*members)[0].mode, 0755u);
  EXPECT_EQ(std::string((*members)[0].data.begin(), (*members)[0].data.end()), "#!new program");
  EXPECT_EQ((*members)[1].name, "lib/zelkor-desktop/zelkor-bridge.so");
  EXPECT_EQ((*members)[1].data.size(), 4u);
}

TEST(PackageRead, OwnFilesAreNormalisedToo) {
  // The allow list is normalised as well, so "./bin//zelkor-desktop" matches the member stored as
  // "bin/zelkor-desktop".
  const auto members = read_package(make_tar({file("bin/zelkor-desktop", "x")}), {"./bin//zelkor-desktop"});
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ((*members)[0].name, "bin/zelkor-desktop");
}

TEST(PackageRead, EmptyFilesAndLargeFilesComeThroughWhole) {
  // 3 MiB plus 7 bytes, so the size is not a multiple of the 512-byte tar block.
  std::string large(3 * 1024 * 1024 + 7, '\0');
  // Varies the bytes, so a chunk that is dropped, repeated or moved would make the comparison
  // below fail.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  const auto members = read_package(
      make_tar({file("bin/zelkor-desktop", large), file("lib/zelkor-desktop/zelkor-bridge.so", "")}),
      kOwnFiles);
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(std::string((*members)[0].data.begin(), (*members)[0].data.end()), large);
  // An empty file still yields a member, with no data; make_tar writes no data for it.
  EXPECT_TRUE((*members)[1].data.empty());
}

TEST(PackageRead, RefusesWhatMustNotBeInstalled) {
  const TarMember program = file("bin/zelkor-desktop", "new");
  struct Case {
    const char* name;
    std::vector<TarMember> members;
    const char* message;
  };
  // Several cases put an acceptable member first, so one bad member refuses the whole package even
  // after a good one. In the duplicate case "./bin/zelkor-desktop" matches the earlier
  // "bin/zelkor-desktop" only after normalisation, and the message quotes the normalised name. The
  // folder case expects "bin/" in the message although special() is given "bin".
  const Case cases[] = {
      {"climbs out", {file("../x", "x")}, "the update package member \"../x\" lies outside the install folder"},
      {"climbs out after a good member", {program, file("bin/../../x", "x")},
       "the update package member \"bin/../../x\" lies outside the install folder"},
      {"absolute", {file("/etc/zelkor-desktop", "x")},
       "the update package member \"/etc/zelkor-desktop\" has an absolute name"},
      {"symbolic link", {special(Kind::symlink, "bin/zelkor-desktop", "/bin/sh")},
       "the update package member \"bin/zelkor-desktop\" is a symbolic link"},
      {"hard link", {program, special(Kind::hardlink, "lib/zelkor-desktop/zelkor-bridge.so", "bin/zelkor-desktop")},
       "the update package member \"lib/zelkor-desktop/zelkor-bridge.so\" is a hard link"},
      {"folder", {special(Kind::folder, "bin"), program}, "the update package member \"bin/\" is a folder"},
      {"device", {special(Kind::device, "bin/zelkor-desktop")},
       "the update package member \"bin/zelkor-desktop\" is a device"},
      {"fifo", {special(Kind::fifo, "bin/zelkor-desktop")},
       "the update package member \"bin/zelkor-desktop\" is not a regular file"},
      {"not our file", {program, file("bin/sh", "x")}, "the update package member \"bin/sh\" is not a file of this program"},
      {"duplicate", {program, file("./bin/zelkor-desktop", "again")},
       "the update package holds \"bin/zelkor-desktop\" more than once"},
      {"empty", {}, "the update package is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto members = read_package(make_tar(c.members), kOwnFiles);
    ASSERT_FALSE(members);
    // The whole message must match, not only its start.
    EXPECT_EQ(members.error(), c.message);
  }
}

TEST(PackageRead, RefusesWhatIsNotAGzipTarArchive) {
  // The 'z' content makes the archive large enough that cutting it in half below leaves a gzip
  // stream that ends early.
  const auto good = make_tar({file("bin/zelkor-desktop", std::string(100000, 'z'))});
  // The second argument turns gzip off, so this is a valid tar that must still be refused for
  // lacking compression.
  const auto plain = make_tar({file("bin/zelkor-desktop", "x")}, false);
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
  const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message_start;
  };
  const Case cases[] = {
      {"uncompressed tar", plain, "the update package is not a gzip-compressed tar archive"},
      {"not an archive", garbage, "the update package cannot be read: "},
      {"nothing", {}, "the update package cannot be read: "},
      {"cut in half", cut, "the update package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto members = read_package(c.bytes, kOwnFiles);
    ASSERT_FALSE(members);
    EXPECT_TRUE(members.error().starts_with(c.message_start)) << members.error();
  }
}

}  // namespace
}  // namespace zelkor::test
