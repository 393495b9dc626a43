// The GTK main loop owns every GTK and WebKit object. Work from another
// thread that touches them is carried over to the main loop; a query waits
// there for its answer. The main thread never waits for a worker.
#pragma once

#include <functional>
#include <type_traits>

#include "platform/backend/main_loop.h"

namespace platform::gtk {

void mark_main_thread();
bool on_main_thread();

// Queues `job` on the main loop without waiting.
void post_to_main(std::function<void()> job);

// The GLib default main context as the backends' main loop.
class GlibMainLoop final : public backend::MainLoop {
 public:
  bool on_main_thread() const override;
  void post(std::function<void()> job) override;
};

// The process's one main loop.
backend::MainLoop& main_loop();

// Runs `fn` on the main thread and returns its result; at once when the
// caller already is the main thread.
template <class F>
auto call_on_main(F fn) -> std::invoke_result_t<F> {
  return backend::call_on(main_loop(), std::move(fn));
}

}  // namespace platform::gtk
