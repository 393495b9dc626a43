// The main-loop dispatcher: the thread that owns every toolkit object, and
// the way other threads hand it work. The main thread never waits for a
// worker; a worker may wait for the main thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace platform::backend {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual bool on_main_thread() const = 0;
  // Queues the job on the main loop without waiting for it.
  virtual void post(std::function<void()> job) = 0;
};

// Runs `fn` on the main thread and returns its result; at once when the
// caller already is the main thread.
template <class F>
auto call_on(MainLoop& loop, F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (loop.on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  loop.post([promise, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

}  // namespace platform::backend
