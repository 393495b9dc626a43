// The verified update package a page downloaded, waiting for its install.
//
// Each package may be hundreds of MiB, so at most one is held, and not for
// ever: a new download replaces it, its install takes it out (whatever the
// install's outcome: a page that wants to try again downloads again), and
// it is dropped when it has waited `lifetime` without an install.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::ipc {

class DownloadCache {
 public:
  using Package = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::minutes kLifetime{10};

  explicit DownloadCache(Clock::duration lifetime = kLifetime) : lifetime_(lifetime) {}
  ~DownloadCache();
  DownloadCache(const DownloadCache&) = delete;
  DownloadCache& operator=(const DownloadCache&) = delete;

  // Holds the package under a new id, dropping the one held before.
  std::uint64_t keep(std::vector<std::uint8_t> package);
  std::uint64_t keep(Package package);
  // The package under `id`, taken out of the cache; null when another id,
  // or none, is held.
  Package take(std::uint64_t id);
  bool holds_package() const;

 private:
  // Runs on `expiry_`: drops the package when its time is up.
  void expire();

  const Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t id_ = 0;
  Package package_;
  Clock::time_point deadline_;
  std::uint64_t next_ = 1;
  bool stopping_ = false;
  std::thread expiry_;  // started with the first package
};

}  // namespace platform::ipc
