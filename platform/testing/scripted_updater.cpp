/*
 * Each operation records its step under a mutex, then returns a copy of its scripted member, so
 * repeated calls repeat the same answer until the test changes it.
 */
#include "platform/testing/scripted_updater.h"

namespace platform::testing {

updater::Update offered_update(std::string version, std::optional<std::string> notes) {
  updater::Update update;
  update.version = std::move(version);
  update.notes = std::move(notes);
  // The address is built from the version, so it follows whatever version the test offers.
  update.url = "https://updates.test/zelkor-" + update.version + ".tar.gz";
  update.current_version = "1.3.5";
  return update;
}

Log ScriptedUpdater::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void ScriptedUpdater::step(std::string text) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(text));
}

Result<std::optional<updater::Update>> ScriptedUpdater::check() {
  step("check");
  return check_result;
}

Result<std::vector<std::uint8_t>> ScriptedUpdater::download(const updater::Update& update) {
  step("download " + update.version);
  return download_result;
}

Result<void> ScriptedUpdater::install(const updater::Update& update, std::span<const std::uint8_t> verified_package) {
  // Only the package's size is recorded: a 12-byte package for 2.0.0 logs "install 2.0.0 12
  // bytes".
  step("install " + update.version + " " + std::to_string(verified_package.size()) + " bytes");
  return install_result;
}

Result<void> ScriptedUpdater::download_and_install(const updater::Update& update) {
  step("download_and_install " + update.version);
  return download_and_install_result;
}

}  // namespace platform::testing
