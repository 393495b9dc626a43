// One command call from a page: its name, its arguments, who made it, and
// the reply channel that must be answered exactly once.
//
// Large strings travel without extra copies: a string argument is moved out
// of the parsed arguments, and a reply takes its JSON text by move.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace platform {
class App;
}

namespace platform::ipc {

using Json = nlohmann::ordered_json;

// Who made the call. Filled by the platform where page script cannot reach.
struct Caller {
  std::string window_label;
  std::string webview_label;
  bool local = false;  // served from the program's own content scheme
  std::string url;     // the calling frame's address at the time of the call
};

// A call's arguments: a JSON value (normally an object), or a raw byte payload.
class Args {
 public:
  Args() : json_(Json::object()) {}
  static Args from_json(Json value);
  static Args from_raw(std::vector<std::uint8_t> bytes);

  bool is_raw() const { return raw_ != nullptr; }
  const Json& json() const { return json_; }
  const std::vector<std::uint8_t>* raw() const { return raw_.get(); }

  // Moves the text under `key` out of the arguments. Refuses, with the
  // platform's argument error naming the command, the key and the reason,
  // a missing key, a value that is not a JSON string, or a raw payload.
  Result<std::string> take_string(std::string_view command, std::string_view key);

 private:
  Json json_;
  std::unique_ptr<std::vector<std::uint8_t>> raw_;
};

// The reply channel. The first answer is delivered; later ones are ignored.
// A reply dropped without an answer leaves the page's call pending: the
// platform never settles a call on its own.
class Reply {
 public:
  // ok = true: payload is compact JSON text; false: payload is the message.
  using Sink = std::function<void(bool ok, std::string&& payload)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  Reply(Reply&& other) noexcept : sink_(std::move(other.sink_)), answered_(other.answered_) {
    other.answered_ = true;
  }
  Reply& operator=(Reply&& other) noexcept {
    sink_ = std::move(other.sink_);
    answered_ = other.answered_;
    other.answered_ = true;
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void resolve(std::string&& compact_json);
  void resolve(const Json& value);
  void reject(std::string message);
  bool answered() const { return answered_; }

 private:
  void deliver(bool ok, std::string&& payload);
  std::shared_ptr<Sink> sink_;
  bool answered_ = false;
};

struct Invoke {
  std::string command;
  Args args;
  Caller caller;
  App* app = nullptr;
  Reply reply;
};

// The program's command handler: true when it took the call over (and so
// answers it, now or later); false gives the call back to the platform,
// which rejects it as an unknown command.
using CommandHandler = std::function<bool(Invoke&)>;

// The platform's rejection for a command nobody handles.
std::string unknown_command_message(std::string_view command);

// Writes JSON compactly; invalid UTF-8 is replaced, never thrown about.
std::string dump_compact(const Json& value);

}  // namespace platform::ipc
