/*
 * Runs the two update commands against whatever updater the platform handed over, answering the
 * page's call through its reply. Any failure rejects with a message, and a check resolves with
 * null or an offer object. An install runs its own check, downloads and installs what that check
 * offered, then restarts without resolving.
 */
#include "src/commands/update_commands.h"

namespace zelkor {

void update_check(platform::ipc::Invoke& call, platform::Result<UpdateServicePtr> updater) {
  if (!updater) return call.reply.reject("обновления недоступны: " + updater.error());
  auto offered = (*updater)->check();
  if (!offered) return call.reply.reject("не проверить обновления: " + offered.error());
  if (!*offered) return call.reply.resolve(std::string("null"));

  platform::ipc::Json reply = platform::ipc::Json::object();
  reply["version"] = (*offered)->version;
  reply["current"] = call.app->package_info().version.text();
  // A missing notes value becomes JSON null, so the reply carries all three keys whether or not
  // notes exist.
  reply["notes"] = (*offered)->notes ? platform::ipc::Json((*offered)->notes.value()) : platform::ipc::Json(nullptr);
  call.reply.resolve(reply);
}

void update_install(platform::ipc::Invoke& call, platform::Result<UpdateServicePtr> updater) {
  if (!updater) return call.reply.reject("обновления недоступны: " + updater.error());
  // A check of its own: whatever an earlier update_check saw is not reused.
  auto offered = (*updater)->check();
  if (!offered) return call.reply.reject("не проверить обновления: " + offered.error());
  if (!*offered) return call.reply.reject("обновляться нечего");
  if (auto installed = (*updater)->download_and_install(**offered); !installed)
    return call.reply.reject("не удалось поставить обновление: " + installed.error());
  // The page's call stays pending until the program ends.
  (*updater)->restart();
}

}  // namespace zelkor
