#include "platform/core/task_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

class Pool {
 public:
  explicit Pool(unsigned count) {
    for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

void spawn(std::function<void()> task) {
  // Never destroyed: its threads live as long as the process.
  static Pool* pool = new Pool(std::max(4u, std::thread::hardware_concurrency()));
  pool->push(std::move(task));
}

void spawn_network(std::function<void()> task) {
  // A pool of its own: its tasks may wait on a server for as long as their
  // time limits allow, and then wait only behind each other. Bounded, so a
  // page that starts many checks cannot start as many threads.
  static Pool* pool = new Pool(16);
  pool->push(std::move(task));
}

}  // namespace platform
