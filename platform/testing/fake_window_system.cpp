/*
 * The window system sits on a FakeApp: a label counts as a window only while the app holds a
 * handle for it. Facts come from the test's maps, and toggles and events go to a log guarded by a
 * mutex.
 */
#include "platform/testing/fake_window_system.h"

namespace platform::testing {

// Returns a copy taken under the lock, so a test can read it while tasks still record.
Log FakeWindowSystem::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeWindowSystem::record(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

std::vector<std::string> FakeWindowSystem::window_labels() { return app_.window_labels(); }

// An unknown label answers nullopt even if the map has an entry for it. A known label without an
// entry answers default facts.
std::optional<backend::WindowFacts> FakeWindowSystem::window_facts(std::string_view label) {
  if (!app_.window_handle(label)) return std::nullopt;
  auto found = facts.find(label);
  return found == facts.end() ? backend::WindowFacts{} : found->second;
}

std::optional<backend::ViewFacts> FakeWindowSystem::view_facts(std::string_view label) {
  if (!app_.window_handle(label)) return std::nullopt;
  auto found = views.find(label);
  return found == views.end() ? backend::ViewFacts{} : found->second;
}

// Rectangles are half-open and the first match in list order wins. For a monitor at (0,0) sized
// 1920x1080, x = 1920 lies outside it.
std::optional<backend::MonitorFacts> FakeWindowSystem::monitor_at(backend::Point logical) {
  for (const auto& monitor : all_monitors)
    if (logical.x >= monitor.position.x && logical.x < monitor.position.x + monitor.size.width &&
        logical.y >= monitor.position.y && logical.y < monitor.position.y + monitor.size.height)
      return monitor;
  return std::nullopt;
}

void FakeWindowSystem::deliver_event(std::string_view webview_label, std::uint64_t handler, const std::string& event,
                                     const std::string& payload_json) {
  if (!app_.window_handle(webview_label)) return;
  record("event " + std::string(webview_label) + " " + std::to_string(handler) + " " + event + " " + payload_json);
}

}  // namespace platform::testing
