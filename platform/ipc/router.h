// Every page call passes here: the access check first, then the handler
// of its key. A "platform:<module>|<command>" key goes to the platform
// command registered under exactly that key; any other key goes to the
// program's command handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/acl.h"
#include "platform/core/app.h"
#include "platform/core/invoke.h"
#include "platform/core/result.h"

namespace platform::ipc {

class Router {
 public:
  // Answers the call, now or later from any thread.
  using Command = std::function<void(Invoke& call)>;
  // Answers at once with a value or an error.
  using Query = std::function<Result<Json>(const Invoke& call)>;

  // Without access-control data every call is refused.
  Router(App& app, std::shared_ptr<const acl::AclData> acl, CommandHandler program);

  // One handler per key; a second one for the same key is refused.
  Result<void> add(std::string key, Command command);
  Result<void> add_query(std::string key, Query query);

  // The access check of route(), alone: a caller that has the key and the
  // caller's address before the arguments refuses there without reading them.
  Result<void> admit(std::string_view command, const Caller& caller) const;

  void route(Invoke call) const;

  // The platform keys that have a handler, in byte order.
  std::vector<std::string> platform_keys() const;

 private:
  App& app_;
  std::shared_ptr<const acl::AclData> acl_;
  CommandHandler program_;
  std::map<std::string, Command, std::less<>> platform_;
};

}  // namespace platform::ipc
