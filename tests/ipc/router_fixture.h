// A router over the recording fake: every key a test names is granted to
// local pages in any window, calls are answered into a recorded Answer, and
// the platform's command modules can be added with a scripted window system.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/acl/acl.h"
#include "platform/ipc/platform_commands.h"
#include "platform/ipc/router.h"
#include "platform/testing/fake_app.h"
#include "platform/testing/fake_window_system.h"

namespace platform::testing {

// What a call was answered with; waits for answers that come from a task.
struct Answer {
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  bool ok = false;
  std::string payload;  // compact JSON, or the rejection's message

  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [this] { return answered; });
  }
  ipc::Json json() const { return ipc::Json::parse(payload); }
};

inline ipc::Caller local_page(std::string window = "main", std::string webview = "main") {
  return {window, std::move(webview), true, "zelkor://localhost/index.html"};
}

inline ipc::Caller remote_page(std::string url) { return {"main", "main", false, std::move(url)}; }

class RouterFixture : public ::testing::Test {
 protected:
  RouterFixture() { app.add_window("main"); }

  void grant(const std::string& key) {
    acl::GrantEntry entry{acl::PageContext::local(), {}, {}, std::nullopt};
    entry.windows.push_back(*acl::Glob::compile("*"));
    std::vector<acl::GrantEntry> entries;
    entries.push_back(std::move(entry));
    access->granted[key] = std::move(entries);
  }

  // The platform's modules, every key they register granted.
  ipc::PlatformCommands& add_platform_commands(ipc::PlatformCommands::Services services = {}) {
    auto added = ipc::PlatformCommands::add_all(router, app, windows, std::move(services));
    EXPECT_TRUE(added) << added.error();
    commands = std::move(*added);
    for (const auto& key : router.platform_keys()) grant(key);
    return *commands;
  }

  std::shared_ptr<Answer> call(std::string key, ipc::Json args = ipc::Json::object(),
                               ipc::Caller caller = local_page()) {
    auto answer = std::make_shared<Answer>();
    ipc::Invoke invoke;
    invoke.command = std::move(key);
    invoke.args = ipc::Args::from_json(std::move(args));
    invoke.caller = std::move(caller);
    invoke.reply = ipc::Reply([answer](bool ok, std::string&& payload) {
      std::lock_guard lock(answer->mutex);
      answer->answered = true;
      answer->ok = ok;
      answer->payload = std::move(payload);
      answer->changed.notify_all();
    });
    router.route(std::move(invoke));
    return answer;
  }

  // Answered at once with this JSON value.
  void expect_value(const std::string& key, const ipc::Json& args, const ipc::Json& expected,
                    ipc::Caller caller = local_page()) {
    auto answer = call(key, args, std::move(caller));
    ASSERT_TRUE(answer->answered) << key;
    ASSERT_TRUE(answer->ok) << key << ": " << answer->payload;
    EXPECT_EQ(answer->json(), expected) << key;
  }

  // Rejected at once with this message.
  void expect_error(const std::string& key, const ipc::Json& args, const std::string& message,
                    ipc::Caller caller = local_page()) {
    auto answer = call(key, args, std::move(caller));
    ASSERT_TRUE(answer->answered) << key;
    EXPECT_FALSE(answer->ok) << key;
    EXPECT_EQ(answer->payload, message) << key;
  }

  FakeApp app;
  FakeWindowSystem windows{app};
  std::shared_ptr<acl::AclData> access = std::make_shared<acl::AclData>();
  int program_calls = 0;
  bool program_takes_calls = true;
  ipc::Router router{app, access, [this](ipc::Invoke& invoke) {
                       ++program_calls;
                       if (!program_takes_calls) return false;
                       EXPECT_EQ(invoke.app, &app);
                       invoke.reply.resolve(std::string("\"program\""));
                       return true;
                     }};
  std::unique_ptr<ipc::PlatformCommands> commands;
};

}  // namespace platform::testing
