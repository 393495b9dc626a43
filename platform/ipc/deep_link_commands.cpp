// The link plug-in's module: the current link, and links a page hands in
// by emitting kNewLinkEvent.
#include "platform/core/task_runner.h"
#include "platform/ipc/platform_commands.h"

namespace platform::ipc {

namespace {

// A list whose every element is the text of a valid URL; anything else is
// dropped before the link listener sees it.
std::optional<OpenUrlEvent> links_from(const Json& payload) {
  if (!payload.is_array()) return std::nullopt;
  OpenUrlEvent event;
  for (const Json& item : payload) {
    if (!item.is_string()) return std::nullopt;
    auto parsed = url::parse(item.get<std::string>());
    if (!parsed) return std::nullopt;
    event.urls.push_back(std::move(*parsed));
  }
  return event;
}

}  // namespace

Result<void> add_deep_link_commands(Router& router, CurrentLink& current) {
  return add_queries(router, "deep-link",
                     {
                         {"get_current",
                          [&current](const Invoke&) -> Result<Json> {
                            auto link = current.get();
                            return link ? Json::array({*link}) : Json(nullptr);
                          }},
                     });
}

EmitObserver new_link_observer(CurrentLink& current, LinkDelivery deliver) {
  if (!deliver) return nullptr;
  return [&current, deliver = std::move(deliver)](const std::string& event, const Json& payload) {
    if (event != kNewLinkEvent) return;
    auto links = links_from(payload);
    if (!links || links->urls.empty()) return;
    current.set(links->urls.front().href());
    // Followed like a link from the system, on a task-runner thread.
    spawn([deliver, links = std::move(*links)] { deliver(links); });
  };
}

}  // namespace platform::ipc
