// The two update commands, run as tasks that own their call, on the
// platform's update service. When the platform has none, the commands answer
// "обновления недоступны: {}" with its error.
#pragma once

#include <memory>

#include "platform/core/app.h"
#include "platform/core/invoke.h"
#include "platform/core/result.h"
#include "platform/updater/update_service.h"

namespace zelkor {

using UpdateServicePtr = std::shared_ptr<platform::updater::UpdateService>;

// The commands' bodies, given what asking the platform for its updater gave:
// replies null or {"version","current","notes"}; or, for an install, restarts
// without replying. Every failure is a message.
void update_check(platform::ipc::Invoke& call, platform::Result<UpdateServicePtr> updater);
void update_install(platform::ipc::Invoke& call, platform::Result<UpdateServicePtr> updater);

}  // namespace zelkor
