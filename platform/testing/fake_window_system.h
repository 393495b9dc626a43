// A scripted window system for the platform's page commands: facts are set
// per label by the test; toggles and delivered events are appended to a log
// ("event main 7 ping {\"a\":1}", "toggle_maximize main").
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/backend/window_system.h"
#include "platform/testing/fake_app.h"

namespace platform::testing {

class FakeWindowSystem final : public backend::WindowSystem {
 public:
  // Windows come from the app's windows (FakeApp::add_window); their facts
  // and views from the maps below, defaulting to WindowFacts{} and ViewFacts{}.
  explicit FakeWindowSystem(FakeApp& app) : app_(app) {}

  std::map<std::string, backend::WindowFacts, std::less<>> facts;
  std::map<std::string, backend::ViewFacts, std::less<>> views;
  std::optional<backend::MonitorFacts> primary;
  std::vector<backend::MonitorFacts> all_monitors;
  backend::Point cursor;
  bool dark = false;

  // Thread-safe: events may be emitted from tasks.
  Log log() const;

  std::vector<std::string> window_labels() override;
  WindowPtr find_window(std::string_view label) override { return app_.window_handle(label); }
  std::optional<backend::WindowFacts> window_facts(std::string_view label) override;
  std::optional<backend::ViewFacts> view_facts(std::string_view label) override;
  std::optional<backend::MonitorFacts> primary_monitor() override { return primary; }
  std::vector<backend::MonitorFacts> monitors() override { return all_monitors; }
  std::optional<backend::MonitorFacts> monitor_at(backend::Point logical) override;
  backend::Point cursor_position() override { return cursor; }
  bool prefers_dark_theme() override { return dark; }
  void toggle_maximize(std::string_view label) override { record("toggle_maximize " + std::string(label)); }
  void toggle_devtools(std::string_view label) override { record("toggle_devtools " + std::string(label)); }
  // Recorded only for a window that exists.
  void deliver_event(std::string_view webview_label, std::uint64_t handler, const std::string& event,
                     const std::string& payload_json) override;

 private:
  void record(std::string line);

  FakeApp& app_;
  mutable std::mutex mutex_;
  Log log_;
};

}  // namespace platform::testing
