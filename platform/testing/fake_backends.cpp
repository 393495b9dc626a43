/*
 * Each fake appends its line to the shared log before answering, so scripted failures still appear
 * in the recorded sequence. The main loop holds posted jobs until the test pumps them.
 */
#include "platform/testing/fake_backends.h"

namespace platform::testing {

void FakeMainLoop::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

// The queue is swapped out under the lock and run after the lock is released, so a job can post
// again without deadlock. Jobs posted that way wait for the next call and are not counted in this
// one.
std::size_t FakeMainLoop::run_pending() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job();
  return jobs.size();
}

Result<void> FakeHotKeyBackend::grab(const HotKey& key) {
  log_->push_back("grab " + hotkey_text(key) + (loop_.on_main_thread() ? " main" : " worker"));
  if (auto failure = failing.find(key.code); failure != failing.end()) return error(failure->second);
  return {};
}

Result<void> FakeTrayBackend::add_icon(const TrayIconSettings& settings, EventHandler on_event,
                                       MenuItemHandler on_menu_item) {
  log_->push_back("tray.add " + settings.id);
  // On failure the handlers kept from the previous icon stay in place.
  if (error_text) return error(*error_text);
  last_event_handler = std::move(on_event);
  last_menu_handler = std::move(on_menu_item);
  return {};
}

int FakeStartup::run_main_loop() {
  log_->push_back("main_loop");
  return exit_code;
}

Result<void> FakeStartup::step(const std::string& name) {
  log_->push_back(name);
  if (auto failure = failing.find(name); failure != failing.end()) return error(failure->second);
  return {};
}

}  // namespace platform::testing
