// A scripted update service: each operation answers from a public member and
// appends a step to a thread-safe log ("check", "download 1.4.0",
// "install 1.4.0 3 bytes", "download_and_install 1.4.0", "restart").
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/fake_app.h"
#include "platform/updater/update_service.h"

namespace platform::testing {

// An update as a manifest offers it, for the running version 1.3.5.
updater::Update offered_update(std::string version, std::optional<std::string> notes = std::nullopt);

class ScriptedUpdater final : public updater::UpdateService {
 public:
  Result<std::optional<updater::Update>> check_result = std::optional<updater::Update>();
  Result<std::vector<std::uint8_t>> download_result = std::vector<std::uint8_t>{};
  Result<void> install_result = {};
  Result<void> download_and_install_result = {};

  Log steps() const;

  Result<std::optional<updater::Update>> check() override;
  Result<std::vector<std::uint8_t>> download(const updater::Update& update) override;
  Result<void> install(const updater::Update& update, std::span<const std::uint8_t> verified_package) override;
  Result<void> download_and_install(const updater::Update& update) override;
  void restart() override { step("restart"); }

 private:
  void step(std::string text);
  mutable std::mutex mutex_;
  Log steps_;
};

}  // namespace platform::testing
