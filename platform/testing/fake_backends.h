// Scripted backends for the toolkit-free start-up and hot-key service: a
// main loop the test pumps by hand, a hot-key backend and a start-up that
// record what they are asked, and steps that fail on request.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend/hotkeys.h"
#include "platform/backend/main_loop.h"
#include "platform/backend/startup.h"
#include "platform/backend/tray.h"
#include "platform/testing/fake_app.h"

namespace platform::testing {

// The thread that built it is the main thread; posted jobs wait for run_pending.
class FakeMainLoop final : public backend::MainLoop {
 public:
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void post(std::function<void()> job) override;
  // Runs what is queued, on the calling thread; answers how many ran.
  std::size_t run_pending();

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

// "grab 8|1:KeyN main": the key as FakeHotKeys writes it and whether it ran
// on the loop's main thread.
class FakeHotKeyBackend final : public backend::HotKeyBackend {
 public:
  FakeHotKeyBackend(const backend::MainLoop& loop, std::shared_ptr<Log> log) : loop_(loop), log_(std::move(log)) {}
  std::map<std::string, std::string> failing;  // by key code, with the error's text
  Result<void> grab(const HotKey& key) override;

 private:
  const backend::MainLoop& loop_;
  std::shared_ptr<Log> log_;
};

// "tray.add main" per icon; the handlers of the last icon are kept.
class FakeTrayBackend final : public backend::TrayBackend {
 public:
  explicit FakeTrayBackend(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::optional<std::string> error_text;
  EventHandler last_event_handler;
  MenuItemHandler last_menu_handler;
  Result<void> add_icon(const TrayIconSettings& settings, EventHandler on_event,
                        MenuItemHandler on_menu_item) override;

 private:
  std::shared_ptr<Log> log_;
};

// Each step appends its name to the log ("claim_single_instance", …,
// "main_loop") and fails when named in `failing`.
class FakeStartup final : public backend::Startup {
 public:
  explicit FakeStartup(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::map<std::string, std::string> failing;
  int exit_code = 0;

  Result<void> claim_single_instance() override { return step("claim_single_instance"); }
  Result<void> settle_interrupted_update() override { return step("settle_interrupted_update"); }
  Result<void> open_display() override { return step("open_display"); }
  Result<void> start_plugins() override { return step("start_plugins"); }
  Result<void> build_configured_tray_icon() override { return step("build_configured_tray_icon"); }
  Result<void> create_configured_windows() override { return step("create_configured_windows"); }
  int run_main_loop() override;

 private:
  Result<void> step(const std::string& name);
  std::shared_ptr<Log> log_;
};

}  // namespace platform::testing
