#include "src/commands/update_commands.h"

#include "platform/updater/updater.h"

namespace zelkor {

namespace {

// The platform's updater behind the commands' interface. The check keeps the
// offered update (its package address and signature) for the install that
// follows it in the same task.
class PlatformUpdater final : public Updater {
 public:
  PlatformUpdater(platform::App& app, std::shared_ptr<const platform::updater::Updater> updater)
      : app_(app), updater_(std::move(updater)) {}

  platform::Result<std::optional<OfferedUpdate>> check() override {
    auto checked = ZELKOR_TRY(updater_->check());
    offered_ = checked;
    if (!offered_) return std::optional<OfferedUpdate>();
    return std::optional<OfferedUpdate>(OfferedUpdate{offered_->version, offered_->notes});
  }

  platform::Result<void> download_and_install(const OfferedUpdate& update) override {
    if (!offered_ || offered_->version != update.version) return platform::error("no update was offered");
    // No progress reaches the page.
    return updater_->download_and_install(*offered_, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  }

  void restart() override { app_.restart(); }

 private:
  platform::App& app_;
  std::shared_ptr<const platform::updater::Updater> updater_;
  std::optional<platform::updater::Update> offered_;
};

}  // namespace

platform::Result<std::unique_ptr<Updater>> obtain_updater(platform::App& app) {
  auto updater = ZELKOR_TRY(app.updater());
  return std::unique_ptr<Updater>(std::make_unique<PlatformUpdater>(app, std::move(updater)));
}

void update_check(platform::ipc::Invoke& call, platform::Result<std::unique_ptr<Updater>> updater) {
  if (!updater) return call.reply.reject("обновления недоступны: " + updater.error());
  auto offered = (*updater)->check();
  if (!offered) return call.reply.reject("не проверить обновления: " + offered.error());
  if (!*offered) return call.reply.resolve(std::string("null"));

  platform::ipc::Json reply = platform::ipc::Json::object();
  reply["version"] = (*offered)->version;
  reply["current"] = call.app->package_info().version.text();
  reply["notes"] = (*offered)->notes ? platform::ipc::Json((*offered)->notes.value()) : platform::ipc::Json(nullptr);
  call.reply.resolve(reply);
}

void update_install(platform::ipc::Invoke& call, platform::Result<std::unique_ptr<Updater>> updater) {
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
