// The two update commands, run as tasks that own their call.
//
// `obtain_updater` puts the platform's updater behind the small interface
// the commands use; when the platform has none, the commands answer
// "обновления недоступны: {}" with its error.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "platform/core/invoke.h"
#include "platform/core/result.h"

namespace zelkor {

// A newer version that the update manifest offers.
struct OfferedUpdate {
  std::string version;
  std::optional<std::string> notes;
};

// What the update commands need of the updater, in the order they use it.
class Updater {
 public:
  virtual ~Updater() = default;
  // Fetches the manifest: an offer when it names a newer version, else none.
  virtual platform::Result<std::optional<OfferedUpdate>> check() = 0;
  // Downloads the offered package, verifies its signature, installs it;
  // no progress is reported.
  virtual platform::Result<void> download_and_install(const OfferedUpdate& update) = 0;
  // Ends the program in an orderly way and starts it again.
  virtual void restart() = 0;
};

platform::Result<std::unique_ptr<Updater>> obtain_updater(platform::App& app);

// The commands' bodies, given what obtaining the updater gave: replies
// null or {"version","current","notes"}; or, for an install, restarts
// without replying. Every failure is a message.
void update_check(platform::ipc::Invoke& call, platform::Result<std::unique_ptr<Updater>> updater);
void update_install(platform::ipc::Invoke& call, platform::Result<std::unique_ptr<Updater>> updater);

}  // namespace zelkor
