// One command call from a page: its name, its arguments, who made it, and
// the reply channel that must be answered exactly once.
//
// Large strings travel without extra copies: a string argument is moved out
// of the parsed arguments, and a reply takes its JSON text by move.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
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

// A long top-level string of the arguments left where the platform read
// it (a block shared with the page), instead of copied into the JSON value.
struct LentText {
  std::string key;
  std::span<char> text;
};

// A call's arguments: a JSON value (normally an object), or a raw byte payload.
class Args {
 public:
  Args() : json_(Json::object()) {}
  static Args from_json(Json value);
  // `lent` strings stay in memory that `lender` keeps; in `value` their keys
  // hold empty strings until something asks for the whole JSON.
  static Args from_json(Json value, std::vector<LentText> lent, std::shared_ptr<void> lender);
  static Args from_raw(std::vector<std::uint8_t> bytes);

  bool is_raw() const { return raw_ != nullptr; }
  // The whole value; lent strings are copied into it first.
  const Json& json() const;
  const std::vector<std::uint8_t>* raw() const { return raw_.get(); }

  // Moves the text under `key` out of the arguments. Refuses, with the
  // platform's argument error naming the command, the key and the reason,
  // a missing key, a value that is not a JSON string, or a raw payload.
  Result<std::string> take_string(std::string_view command, std::string_view key);

  // The text under `key` where it lies, for a command that uses it up and
  // may overwrite it: no copy of a long text. Refuses as take_string does.
  // Good while the arguments live and the call is not answered.
  Result<std::span<char>> text_in_place(std::string_view command, std::string_view key);

 private:
  Result<Json*> string_member(std::string_view command, std::string_view key);
  std::vector<LentText>::iterator lent_at(std::string_view key);

  mutable Json json_;
  mutable std::vector<LentText> lent_;
  std::shared_ptr<void> lender_;
  std::unique_ptr<std::vector<std::uint8_t>> raw_;
};

// Memory a reply channel lends for one reply's text, which it then sends
// without copying it. Dropped unsent, it is the channel's again.
class LentRoom {
 public:
  virtual ~LentRoom() = default;
  virtual std::span<char> data() = 0;
  // Sends the whole room as the reply's compact JSON text.
  virtual void send() = 0;
};

// The JSON text of a reply, written by the command where it will be sent
// from: a room the channel lends, or an ordinary string.
class ReplyText {
 public:
  ReplyText() = default;
  ReplyText(std::string text) : text_(std::move(text)) {}  // NOLINT: implicit, a string is a reply text
  explicit ReplyText(std::unique_ptr<LentRoom> room) : room_(std::move(room)) {}

  std::span<char> data() { return room_ ? room_->data() : std::span<char>(text_.data(), text_.size()); }
  std::string_view view() const {
    if (!room_) return text_;
    auto lent = room_->data();
    return {lent.data(), lent.size()};
  }
  bool lent() const { return room_ != nullptr; }
  // An ordinary string, copied out of a lent room.
  std::string take_string() &&;
  // Hands a lent room over for sending.
  std::unique_ptr<LentRoom> take_room() && { return std::move(room_); }

  bool operator==(std::string_view other) const { return view() == other; }
  friend std::ostream& operator<<(std::ostream& out, const ReplyText& text) { return out << text.view(); }

 private:
  std::string text_;
  std::unique_ptr<LentRoom> room_;
};

// The reply channel. The first answer is delivered; later ones are ignored.
// A reply dropped without an answer leaves the page's call pending: the
// platform never settles a call on its own.
class Reply {
 public:
  // ok = true: payload is compact JSON text; false: payload is the message.
  using Sink = std::function<void(bool ok, std::string&& payload)>;
  // Lends room for a reply text of `size` bytes, or gives null.
  using Lender = std::function<std::unique_ptr<LentRoom>(std::size_t size)>;

  Reply() = default;
  explicit Reply(Sink sink, Lender lender = {})
      : sink_(std::make_shared<Sink>(std::move(sink))), lender_(std::move(lender)) {}
  Reply(Reply&& other) noexcept
      : sink_(std::move(other.sink_)), lender_(std::move(other.lender_)), answered_(other.answered_) {
    other.answered_ = true;
  }
  Reply& operator=(Reply&& other) noexcept {
    sink_ = std::move(other.sink_);
    lender_ = std::move(other.lender_);
    answered_ = other.answered_;
    other.answered_ = true;
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // Room for a reply text of exactly `size` bytes: lent by the channel
  // where it can send from there (a big text on the main thread), else a
  // string. Filled, it goes back through resolve.
  ReplyText text(std::size_t size);

  void resolve(std::string&& compact_json);
  void resolve(ReplyText&& compact_json);
  void resolve(const Json& value);
  void reject(std::string message);
  bool answered() const { return answered_; }

 private:
  void deliver(bool ok, std::string&& payload);
  std::shared_ptr<Sink> sink_;
  Lender lender_;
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
