/*
 * Builds call arguments from JSON, lent strings or raw bytes, and hands string members out by move
 * or in place; a lent text that is handed out is erased from the lent list, so json() never copies
 * it back. Every Reply answer goes through either deliver or the lent-room branch, and both set
 * answered_ first, so only the first answer is sent.
 */
#include "platform/core/invoke.h"

namespace platform::ipc {

Args Args::from_json(Json value) {
  Args args;
  args.json_ = std::move(value);
  return args;
}

Args Args::from_json(Json value, std::vector<LentText> lent, std::shared_ptr<void> lender) {
  Args args;
  args.json_ = std::move(value);
  args.lent_ = std::move(lent);
  args.lender_ = std::move(lender);
  return args;
}

Args Args::from_raw(std::vector<std::uint8_t> bytes) {
  Args args;
  args.raw_ = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  return args;
}

// Lent texts are copied into their keys once and the list is cleared, so a later take_string of
// any key reads the JSON member.
const Json& Args::json() const {
  for (auto& lent : lent_) json_[lent.key] = std::string(lent.text.data(), lent.text.size());
  lent_.clear();
  return json_;
}

std::vector<LentText>::iterator Args::lent_at(std::string_view key) {
  auto found = lent_.begin();
  while (found != lent_.end() && found->key != key) ++found;
  return found;
}

// The checks run in this order: raw payload, not an object, missing key, not a string. A missing
// `path` for command `open` gives: invalid argument `path` of command `open`: missing required
// key.
Result<Json*> Args::string_member(std::string_view command, std::string_view key) {
  auto refuse = [&](std::string_view reason) {
    return error("invalid argument `" + std::string(key) + "` of command `" + std::string(command) +
                 "`: " + std::string(reason));
  };
  if (raw_) return refuse("the call carries a raw payload, not JSON arguments");
  if (!json_.is_object()) return refuse("the arguments are not a JSON object");
  auto found = json_.find(key);
  if (found == json_.end()) return refuse("missing required key");
  if (!found->is_string()) return refuse(std::string("expected a string, got ") + found->type_name());
  return &*found;
}

Result<std::string> Args::take_string(std::string_view command, std::string_view key) {
  auto member = string_member(command, key);
  if (!member) return error(std::move(member.error()));
  // The lent entry wins because its JSON key holds only an empty placeholder; once it is erased, a
  // second take of the same key gets that placeholder.
  if (auto lent = lent_at(key); lent != lent_.end()) {
    std::string text(lent->text.data(), lent->text.size());
    lent_.erase(lent);
    return text;
  }
  return std::move((*member)->get_ref<std::string&>());
}

Result<std::span<char>> Args::text_in_place(std::string_view command, std::string_view key) {
  auto member = string_member(command, key);
  if (!member) return error(std::move(member.error()));
  if (auto lent = lent_at(key); lent != lent_.end()) {
    std::span<char> text = lent->text;
    lent_.erase(lent);
    return text;
  }
  auto& text = (*member)->get_ref<std::string&>();
  return std::span<char>(text.data(), text.size());
}

std::string ReplyText::take_string() && {
  if (!room_) return std::move(text_);
  auto lent = room_->data();
  return std::string(lent.data(), lent.size());
}

// answered_ is set before the sink runs, so with no sink the call still counts as answered.
void Reply::deliver(bool ok, std::string&& payload) {
  if (answered_) return;
  answered_ = true;
  if (sink_ && *sink_) (*sink_)(ok, std::move(payload));
}

// Room is lent only while the call is unanswered and the lender gives some; otherwise the text is
// a zero-filled string of `size` bytes.
ReplyText Reply::text(std::size_t size) {
  if (lender_ && !answered_) {
    if (auto room = lender_(size)) return ReplyText(std::move(room));
  }
  return ReplyText(std::string(size, '\0'));
}

void Reply::resolve(std::string&& compact_json) { deliver(true, std::move(compact_json)); }

void Reply::resolve(ReplyText&& compact_json) {
  if (!compact_json.lent()) return deliver(true, std::move(compact_json).take_string());
  auto room = std::move(compact_json).take_room();
  // A lent room skips the sink and sends itself; if the call is already answered, the room is
  // dropped unsent and goes back to the channel.
  if (answered_) return;
  answered_ = true;
  room->send();
}
void Reply::resolve(const Json& value) { deliver(true, dump_compact(value)); }
void Reply::reject(std::string message) { deliver(false, std::move(message)); }

std::string unknown_command_message(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform::ipc
