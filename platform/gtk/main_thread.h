// The GTK main loop owns every GTK and WebKit object. Work from another
// thread that touches them is carried over to the main loop; a query waits
// there for its answer. The main thread never waits for a worker.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace platform::gtk {

void mark_main_thread();
bool on_main_thread();

// Queues `job` on the main loop without waiting.
void post_to_main(std::function<void()> job);

// Runs `fn` on the main thread and returns its result; at once when the
// caller already is the main thread.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

}  // namespace platform::gtk
