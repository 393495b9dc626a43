/*
 * Sends each page call through the access check and then to one handler: keys with the platform
 * prefix go to the table filled by add and add_query, and all other keys go to the program's
 * handler. add_query turns a query that answers at once into a command. The table is a std::map
 * with a transparent comparator, so lookups take a string_view key and platform_keys lists keys in
 * byte order.
 */
#include "platform/ipc/router.h"

namespace platform::ipc {

Router::Router(App& app, std::shared_ptr<const acl::AclData> acl, CommandHandler program)
    : app_(app), acl_(std::move(acl)), program_(std::move(program)) {}

Result<void> Router::add(std::string key, Command command) {
  // Only keys with the platform prefix can be registered here; every other key is left to the
  // program's handler in route.
  if (!key.starts_with(acl::kPlatformKeyPrefix)) return error("not a platform command key: " + key);
  if (platform_.count(key)) return error("a handler for " + key + " exists already");
  platform_.emplace(std::move(key), std::move(command));
  return {};
}

Result<void> Router::add_query(std::string key, Query query) {
  // The query is moved into the command. A value resolves the reply and an error rejects it, so a
  // query never needs to touch the reply itself.
  return add(std::move(key), [query = std::move(query)](Invoke& call) {
    auto answer = query(call);
    if (answer) call.reply.resolve(*answer);
    else call.reply.reject(std::move(answer.error()));
  });
}

Result<void> Router::admit(std::string_view command, const Caller& caller) const {
  // With no access-control data, every command is refused with the check's own refusal message.
  if (!acl_) return error(acl::refusal_message(command));
  if (auto admitted = acl::check(*acl_, command, caller); !admitted) return error(std::move(admitted.error()));
  return {};
}

void Router::route(Invoke call) const {
  call.app = &app_;
  if (auto admitted = admit(call.command, call.caller); !admitted) return call.reply.reject(std::move(admitted.error()));
  if (std::string_view(call.command).starts_with(acl::kPlatformKeyPrefix)) {
    auto found = platform_.find(call.command);
    if (found == platform_.end()) return call.reply.reject(unknown_command_message(call.command));
    return found->second(call);
  }
  // A program handler that returns false has not taken the call. That call is rejected as unknown,
  // and so is every non-platform call when no program handler is set.
  if (!program_ || !program_(call)) call.reply.reject(unknown_command_message(call.command));
}

std::vector<std::string> Router::platform_keys() const {
  std::vector<std::string> keys;
  for (const auto& entry : platform_) keys.push_back(entry.first);
  return keys;
}

}  // namespace platform::ipc
