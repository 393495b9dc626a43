// The verified-download cache lets go of what it holds: the package an
// install took, the one a newer download replaced, and one left waiting
// past its lifetime. Packages are watched through weak pointers, so
// "freed" means the bytes are gone, not only unreachable by id.
#include "platform/ipc/download_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

using platform::ipc::DownloadCache;
using namespace std::chrono_literals;
using Watched = std::weak_ptr<const std::vector<std::uint8_t>>;

// Keeps a package of `size` bytes; the cache holds its only reference.
std::pair<std::uint64_t, Watched> keep_watched(DownloadCache& cache, std::size_t size) {
  auto package = std::make_shared<const std::vector<std::uint8_t>>(size, 0x5A);
  Watched watched = package;
  return {cache.keep(std::move(package)), watched};
}

// Polls for what a timer thread does; generous, as a loaded machine may
// wake it late.
bool freed_within(const Watched& watched, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; !watched.expired() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  return watched.expired();
}

TEST(DownloadCache, InstallTakesThePackageOnceAndKeepsNothing) {
  DownloadCache cache;
  auto [id, watched] = keep_watched(cache, 1000);
  EXPECT_EQ(cache.take(id + 1), nullptr) << "an id never handed out";
  EXPECT_TRUE(cache.holds_package());
  auto taken = cache.take(id);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->size(), 1000u);
  EXPECT_EQ(cache.take(id), nullptr) << "a second install of the same download";
  EXPECT_FALSE(cache.holds_package());
  taken.reset();  // the install is over
  EXPECT_TRUE(watched.expired()) << "the cache kept a reference after the install";
}

TEST(DownloadCache, ANewDownloadFreesTheOneBefore) {
  DownloadCache cache;
  auto [first, first_watched] = keep_watched(cache, 10);
  auto [second, second_watched] = keep_watched(cache, 20);
  EXPECT_NE(second, first);
  EXPECT_TRUE(first_watched.expired()) << "the replaced download is still held";
  EXPECT_EQ(cache.take(first), nullptr) << "the replaced download is still installable";
  auto taken = cache.take(second);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->size(), 20u);
}

TEST(DownloadCache, APackageNobodyInstallsIsFreedAfterItsLifetime) {
  DownloadCache cache(50ms);
  auto [id, watched] = keep_watched(cache, 64);
  EXPECT_TRUE(freed_within(watched, 10s));
  EXPECT_FALSE(cache.holds_package());
  EXPECT_EQ(cache.take(id), nullptr);
  // The timer goes on serving later downloads.
  auto [later, later_watched] = keep_watched(cache, 64);
  EXPECT_TRUE(freed_within(later_watched, 10s));
}

TEST(DownloadCache, ANewDownloadGetsAFullLifetime) {
  DownloadCache cache(400ms);
  keep_watched(cache, 8);
  std::this_thread::sleep_for(250ms);
  auto kept_at = std::chrono::steady_clock::now();
  auto [renewed, watched] = keep_watched(cache, 8);
  // Past the first one's deadline, inside the second one's.
  std::this_thread::sleep_for(250ms);
  auto taken = cache.take(renewed);
  if (!taken && std::chrono::steady_clock::now() - kept_at >= 400ms)
    GTEST_SKIP() << "the machine stalled past the second deadline";
  ASSERT_NE(taken, nullptr) << "dropped at the first download's deadline";
}

TEST(DownloadCache, DestroyingTheCacheFreesItsPackageAtOnce) {
  Watched watched;
  auto started = std::chrono::steady_clock::now();
  {
    DownloadCache cache(1h);
    watched = keep_watched(cache, 8).second;
  }  // stops the timer an hour before its deadline
  EXPECT_TRUE(watched.expired());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace
