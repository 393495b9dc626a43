// The updater plug-in's module, each command in a task of its own (they
// wait on the network). Only packages whose signature verified are kept
// for "install", one at a time and not for ever (download_cache.h).
#include "platform/core/task_runner.h"
#include "platform/ipc/platform_commands.h"
#include "platform/updater/update_service.h"

namespace platform::ipc {

namespace {

Json update_json(const updater::Update& update) {
  return Json{{"version", update.version},
              {"current", update.current_version},
              {"notes", update.notes ? Json(*update.notes) : Json(nullptr)},
              {"pub_date", update.pub_date ? Json(*update.pub_date) : Json(nullptr)}};
}

using UpdaterStep = std::function<Result<Json>(updater::UpdateService&, const Invoke&)>;

// The offered update, or the error that there is none.
Result<updater::Update> offered(updater::UpdateService& updater) {
  auto checked = ZELKOR_TRY(updater.check());
  if (!checked) return error("no update is offered");
  return std::move(*checked);
}

// Runs the step on a task with the application's updater; the task owns the call.
Router::Command on_task(App& app, UpdaterStep step) {
  return [&app, step = std::move(step)](Invoke& call) {
    auto owned = std::make_shared<Invoke>(std::move(call));
    // Update work has threads of its own: a slow server never holds up the
    // shared runner's hand-overs and links.
    spawn_network([&app, step, owned] {
      auto answer = [&]() -> Result<Json> {
        auto obtained = ZELKOR_TRY(app.updater());
        return step(*obtained, *owned);
      }();
      if (answer) owned->reply.resolve(*answer);
      else owned->reply.reject(std::move(answer.error()));
    });
  };
}

}  // namespace

Result<void> add_updater_commands(Router& router, App& app, std::shared_ptr<DownloadCache> downloads) {
  const std::pair<std::string_view, UpdaterStep> steps[] = {
      {"check",
       [](updater::UpdateService& updater, const Invoke&) -> Result<Json> {
         auto checked = ZELKOR_TRY(updater.check());
         return checked ? update_json(*checked) : Json(nullptr);
       }},
      {"download",
       [downloads](updater::UpdateService& updater, const Invoke&) -> Result<Json> {
         auto update = ZELKOR_TRY(offered(updater));
         auto package = ZELKOR_TRY(updater.download(update));
         std::size_t size = package.size();
         return Json{{"id", downloads->keep(std::move(package))}, {"size", size}};
       }},
      {"download_and_install",
       [](updater::UpdateService& updater, const Invoke&) -> Result<Json> {
         auto update = ZELKOR_TRY(offered(updater));
         ZELKOR_TRY(updater.download_and_install(update));
         return Json(nullptr);
       }},
      {"install",
       [downloads](updater::UpdateService& updater, const Invoke& call) -> Result<Json> {
         const Json& args = call.args.json();
         if (!args.contains("id") || !args["id"].is_number_unsigned()) return error("install needs a download id");
         auto package = downloads->take(args["id"].get<std::uint64_t>());
         if (!package) return error("no verified download with that id");
         auto update = ZELKOR_TRY(offered(updater));
         ZELKOR_TRY(updater.install(update, *package));
         return Json(nullptr);
       }},
  };
  for (const auto& [name, step] : steps)
    if (auto added = router.add(acl::command_key("updater", name), on_task(app, step)); !added) return added;
  return {};
}

}  // namespace platform::ipc
