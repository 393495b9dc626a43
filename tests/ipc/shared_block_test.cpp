// The bridge's shared block between a writer and a reader in one process:
// what the writer puts there the reader sees, growth keeps what was
// written, and trimming gives back exactly what lies past the largest
// payload since the last trim, which then reads as zeros.
#include "platform/gtk/bridge/web_extension/shared_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

using platform::ipc::wire::SharedBlock;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t resident_bytes_of(int fd) {
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0);
  return static_cast<std::size_t>(info.st_blocks) * 512;
}

TEST(SharedBlock, GrowsKeepsWhatWasWrittenAndTrimsPastTheLargestPayload) {
  auto writer = SharedBlock::create("shared-block-test");
  ASSERT_TRUE(writer) << writer.error();
  auto reader = SharedBlock::adopt(dup(writer->fd()), false);
  ASSERT_TRUE(reader) << reader.error();

  auto small = writer->reserve(kMiB);
  ASSERT_TRUE(small);
  std::memset(*small, 'a', kMiB);
  auto big = writer->reserve(6 * kMiB);  // grows: the first MiB stays
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)[kMiB - 1], 'a');
  std::memset(*big + kMiB, 'b', 5 * kMiB);
  auto seen = reader->view(6 * kMiB);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)[0], 'a');
  EXPECT_EQ((*seen)[6 * kMiB - 1], 'b');

  // Only what the payloads used is resident; the growth's slack is not.
  struct stat info {};
  ASSERT_EQ(fstat(writer->fd(), &info), 0);
  EXPECT_GT(static_cast<std::size_t>(info.st_size), 6 * kMiB);
  EXPECT_LE(resident_bytes_of(writer->fd()), 6 * kMiB + kMiB / 4);

  // The first trim keeps the largest payload, the next (nothing used in
  // between) gives back the rest.
  EXPECT_EQ(writer->trim(), static_cast<std::size_t>(info.st_size) - 6 * kMiB);
  EXPECT_EQ((*seen)[6 * kMiB - 1], 'b');
  EXPECT_EQ(writer->trim(), static_cast<std::size_t>(info.st_size));
  EXPECT_EQ(resident_bytes_of(writer->fd()), 0u);
  EXPECT_EQ((*seen)[0], 0);

  // Still sealed against shrinking, and usable again.
  EXPECT_NE(ftruncate(writer->fd(), 0), 0);
  auto again = writer->reserve(2 * kMiB);
  ASSERT_TRUE(again);
  std::memset(*again, 'c', 2 * kMiB);
  EXPECT_EQ((*reader->view(2 * kMiB))[2 * kMiB - 1], 'c');
}

// A mapping lent out stays good after the block maps itself anew.
TEST(SharedBlock, ALeaseOutlivesARemapping) {
  auto writer = SharedBlock::create("shared-block-test");
  ASSERT_TRUE(writer);
  auto first = writer->reserve(kMiB);
  ASSERT_TRUE(first);
  std::memset(*first, 'x', kMiB);
  auto lease = writer->lease();
  ASSERT_TRUE(writer->reserve(16 * kMiB));
  EXPECT_EQ((*first)[kMiB - 1], 'x');
  lease.reset();
}

}  // namespace
