#include "platform/core/invoke.h"

namespace platform::ipc {

Args Args::from_json(Json value) {
  Args args;
  args.json_ = std::move(value);
  return args;
}

Args Args::from_raw(std::vector<std::uint8_t> bytes) {
  Args args;
  args.raw_ = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  return args;
}

Result<std::string> Args::take_string(std::string_view command, std::string_view key) {
  auto refuse = [&](std::string_view reason) {
    return error("invalid argument `" + std::string(key) + "` of command `" + std::string(command) +
                 "`: " + std::string(reason));
  };
  if (raw_) return refuse("the call carries a raw payload, not JSON arguments");
  if (!json_.is_object()) return refuse("the arguments are not a JSON object");
  auto found = json_.find(key);
  if (found == json_.end()) return refuse("missing required key");
  if (!found->is_string()) return refuse(std::string("expected a string, got ") + found->type_name());
  return std::move(found->get_ref<std::string&>());
}

void Reply::deliver(bool ok, std::string&& payload) {
  if (answered_) return;
  answered_ = true;
  if (sink_ && *sink_) (*sink_)(ok, std::move(payload));
}

void Reply::resolve(std::string&& compact_json) { deliver(true, std::move(compact_json)); }
void Reply::resolve(const Json& value) { deliver(true, dump_compact(value)); }
void Reply::reject(std::string message) { deliver(false, std::move(message)); }

std::string unknown_command_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform::ipc
