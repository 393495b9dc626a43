/*
 * Adapts an Updater to the UpdateService interface and adds the platform's restart action. Each
 * call forwards to the Updater with null progress and completion callbacks. make_update_service
 * hands the adapter out as a shared pointer.
 */
#include "platform/updater/update_service.h"

namespace platform::updater {

namespace {

class RealUpdateService final : public UpdateService {
 public:
  RealUpdateService(Updater updater, std::function<void()> restart)
      : updater_(std::move(updater)), restart_(std::move(restart)) {}

  Result<std::optional<Update>> check() override { return updater_.check(); }
  Result<std::vector<std::uint8_t>> download(const Update& update) override {
    return updater_.download(update, nullptr, nullptr);
  }
  Result<void> install(const Update& update, std::span<const std::uint8_t> verified_package) override {
    return updater_.install(update, verified_package);
  }
  Result<void> download_and_install(const Update& update) override {
    return updater_.download_and_install(update, nullptr, nullptr);
  }
  void restart() override {
    // When no restart action was supplied, restart does nothing.
    if (restart_) restart_();
  }

 private:
  const Updater updater_;
  std::function<void()> restart_;
};

}  // namespace

std::shared_ptr<UpdateService> make_update_service(Updater updater, std::function<void()> restart) {
  return std::make_shared<RealUpdateService>(std::move(updater), std::move(restart));
}

}  // namespace platform::updater
