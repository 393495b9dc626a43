/*
 * Keeps at most one package, handing it out once to the id keep returned, while a thread started
 * by the first keep drops it when its deadline passes. All state is guarded by mutex_, and
 * changed_ wakes that thread on each keep and at destruction so it rereads the deadline or stops.
 */
#include "platform/ipc/download_cache.h"

#include <utility>

namespace platform::ipc {

DownloadCache::~DownloadCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // stopping_ is set under the lock before the notify, so the woken thread sees it; the join
  // finishes before any member is destroyed.
  if (expiry_.joinable()) expiry_.join();
}

std::uint64_t DownloadCache::keep(std::vector<std::uint8_t> package) {
  return keep(std::make_shared<const std::vector<std::uint8_t>>(std::move(package)));
}

std::uint64_t DownloadCache::keep(Package held) {
  Package replaced;  // freed outside the lock
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_++;
    // A fresh id makes take with any earlier id return null, and the deadline restarts from now.
    replaced = std::exchange(package_, std::move(held));
    id_ = id;
    deadline_ = Clock::now() + lifetime_;
    if (!expiry_.joinable()) expiry_ = std::thread([this] { expire(); });
  }
  changed_.notify_all();
  return id;
}

DownloadCache::Package DownloadCache::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!package_ || id != id_) return nullptr;
  return std::exchange(package_, nullptr);
}

bool DownloadCache::holds_package() const {
  std::lock_guard lock(mutex_);
  return package_ != nullptr;
}

void DownloadCache::expire() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!package_) {
      changed_.wait(lock);
      continue;
    }
    // A notify or spurious wake loops back to reread deadline_. With a 10-minute lifetime, a keep
    // at minute 0 and another at minute 5 wake the wait, and the next wait runs to minute 15; the
    // checks after a timeout cover a keep that moved the deadline meanwhile.
    if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && package_ && Clock::now() >= deadline_) {
      Package dropped = std::exchange(package_, nullptr);
      // The package is released with the lock dropped, so keep and take are not held up while a
      // large buffer is freed.
      lock.unlock();
      dropped.reset();
      lock.lock();
    }
  }
}

}  // namespace platform::ipc
