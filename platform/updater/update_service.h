// The updater as the rest of the program sees it: check, download, install,
// restart. The real service runs the manifest check, the HTTPS download, the
// signature check and the install of updater.h; the testing backend scripts
// each answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/result.h"
#include "platform/updater/updater.h"

namespace platform::updater {

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The offered update, or none when the manifest's version is not newer.
  virtual Result<std::optional<Update>> check() = 0;
  // The package's bytes, only when its signature verifies.
  virtual Result<std::vector<std::uint8_t>> download(const Update& update) = 0;
  virtual Result<void> install(const Update& update, std::span<const std::uint8_t> verified_package) = 0;
  virtual Result<void> download_and_install(const Update& update) = 0;
  // Ends the program in an orderly way and starts the installed executable.
  virtual void restart() = 0;
};

// The real updater, with what a restart does on this platform. No progress
// is reported.
std::shared_ptr<UpdateService> make_update_service(Updater updater, std::function<void()> restart);

}  // namespace platform::updater
