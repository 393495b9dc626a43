// The event module: pages listen for named events and emit them to every
// listener or to one web view's.
#include "platform/ipc/platform_commands.h"

namespace platform::ipc {

namespace {

// emit_to's target: a label, or an object with one.
Result<std::string> target_label(const Json& args) {
  // A missing target counts as null and so fails: {"target":"main"} and
  // {"target":{"label":"main"}} both give "main", while {"target":{}} gives the error.
  const Json& to = args.contains("target") ? args["target"] : Json(nullptr);
  if (to.is_string()) return to.get<std::string>();
  if (to.is_object() && to.contains("label") && to["label"].is_string()) return to["label"].get<std::string>();
  return error("emit_to needs a target label");
}

}  // namespace

Result<void> add_event_commands(Router& router, EventBus& events, backend::WindowSystem& windows,
                                EmitObserver after_emit) {
  // emit and emit_to share this body; to_one decides whether listeners are filtered by the
  // target's label.
  auto emit = [&events, &windows, after_emit](const Invoke& call, bool to_one) -> Result<Json> {
    const Json& args = call.args.json();
    std::string event = string_arg(call, "event");
    if (event.empty()) return error("an event needs a name");
    std::optional<std::string> target;
    if (to_one) {
      // A bad target fails before anything is delivered or observed.
      auto label = ZELKOR_TRY(target_label(args));
      target = std::move(label);
    }
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    // The payload is serialized once and the same text goes to every listener; a call without a
    // payload sends null.
    std::string text = dump_compact(payload);
    // Listeners are copied out of the bus, so deliver_event runs without the bus lock; a label
    // with no window is dropped there.
    for (const auto& listener : events.listeners(event, target))
      windows.deliver_event(listener.webview_label, listener.handler, event, text);
    // The observer sees the event after delivery, with the parsed payload, even when no listener
    // matched.
    if (after_emit) after_emit(event, payload);
    return Json(nullptr);
  };
  return add_queries(
      router, "base:event",
      {
          {"listen",
           [&events](const Invoke& call) -> Result<Json> {
             const Json& args = call.args.json();
             std::string event = string_arg(call, "event");
             if (event.empty() || !args.contains("handler") || !args["handler"].is_number_unsigned())
               return error("listen needs an event name and a handler id");
             // The listener belongs to the calling web view's label, so drop_document removes it
             // when that view loads another document; the id returned is the one unlisten takes.
             return Json(events.listen(event, call.caller.webview_label, args["handler"].get<std::uint64_t>()));
           }},
          {"unlisten",
           [&events](const Invoke& call) -> Result<Json> {
             const Json& args = call.args.json();
             // The id is not checked against the caller's web view, and an unknown id still
             // answers null.
             if (!args.contains("id") || !args["id"].is_number_unsigned()) return error("unlisten needs a listener id");
             events.unlisten(args["id"].get<std::uint64_t>());
             return Json(nullptr);
           }},
          {"emit", [emit](const Invoke& call) { return emit(call, false); }},
          {"emit_to", [emit](const Invoke& call) { return emit(call, true); }},
      });
}

}  // namespace platform::ipc
