#include "platform/gtk/bridge/bridge_view.h"

#include <gio/gunixfdlist.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/core/local_page.h"
#include "platform/ipc/json_reader.h"
#include "platform/gtk/bridge/web_extension/protocol.h"
#include "platform/gtk/test_trace.h"
#include "platform/text/utf8.h"

namespace platform::ipc::bridge {

namespace {

// Text for a GVariant string, which must be valid UTF-8.
std::string valid_utf8(const std::string& value) {
  return text::is_valid(value) ? value : text::replace_invalid(value);
}

// Bytes that own the string they were moved from, for an inline payload.
GVariant* owned_bytes(std::string&& payload) {
  auto* owner = new std::string(std::move(payload));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owner->data(), owner->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owner);
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
}

GVariant* no_bytes() { return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1); }

void warn(const std::string& message) { std::fprintf(stderr, "zelkor bridge: %s\n", message.c_str()); }

}  // namespace

void on_main_thread(const HostCore& core, std::function<void()> job) {
  if (std::this_thread::get_id() == core.main_thread) {
    job();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One call between its message and its answer. Touched on the main thread only.
struct ViewLink::PendingCall {
  std::weak_ptr<ViewLink> link;
  std::shared_ptr<const HostCore> core;
  std::uint64_t channel = 0;
  std::uint64_t document = 0;
  std::uint64_t id = 0;
  bool acknowledged = false;  // the call's message has had its reply
  bool answered = false;
  // An answer given before the call's message had its reply goes in that reply.
  bool early = false;
  bool early_ok = false;
  bool early_in_block = false;       // the answer is the down block's first early_length bytes
  std::uint64_t early_length = 0;
  std::string early_payload;
};

// The down block lent for one answer's text. Sent, the block stays taken
// until the extension has read it; dropped unsent, it is free at once.
class ViewLink::BlockRoom : public LentRoom {
 public:
  BlockRoom(std::shared_ptr<PendingCall> call, std::span<char> room) : call_(std::move(call)), room_(room) {}
  ~BlockRoom() override {
    if (sent_) return;
    on_main_thread(*call_->core, [call = call_] {
      auto link = call->link.lock();
      if (link && link->channel_.id == call->channel) link->channel_.down_busy = false;
    });
  }
  std::span<char> data() override { return room_; }
  void send() override {
    sent_ = true;
    on_main_thread(*call_->core, [call = call_, length = room_.size()] { answer_in_block(call, length); });
  }

 private:
  std::shared_ptr<PendingCall> call_;
  std::span<char> room_;
  bool sent_ = false;
};

ViewLink::ViewLink(std::shared_ptr<const HostCore> core, WebKitWebView* view, std::string window_label,
                   std::string webview_label)
    : core_(std::move(core)),
      view_(view),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)) {}

ViewLink::~ViewLink() {
  if (handler_) g_signal_handler_disconnect(view_, handler_);
}

void ViewLink::connect() {
  handler_ = g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
}

gboolean ViewLink::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* link = static_cast<ViewLink*>(self);
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, wire::kCall) == 0) {
    link->on_call(message);
    return TRUE;
  }
  if (g_strcmp0(name, wire::kReleased) == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kReleasedType))) {
      guint64 channel = 0;
      g_variant_get(params, "(t)", &channel);
      if (channel == link->channel_.id) link->channel_.down_busy = false;
    }
    return TRUE;
  }
  return FALSE;
}

void ViewLink::on_call(WebKitUserMessage* message) {
  auto reply_now = [message](Encoded encoded) {
    GVariant* params = g_variant_new("(ubt@ay)", encoded.status, static_cast<gboolean>(encoded.in_block),
                                     static_cast<guint64>(encoded.length), encoded.bytes);
    webkit_user_message_send_reply(message, webkit_user_message_new(wire::kCall, params));
  };
  auto refuse = [&](std::string text) { reply_now(encode(false, std::move(text))); };

  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(wire::kCallType)))
    return refuse("the call message is malformed");
  guint64 channel = 0, document = 0, id = 0, length = 0;
  const char* uri = nullptr;
  gboolean main_frame = FALSE, in_block = FALSE;
  g_autoptr(GVariant) name_bytes = nullptr;
  g_autoptr(GVariant) inline_bytes = nullptr;
  g_variant_get(params, "(ttt@aybsbt@ay)", &channel, &document, &id, &name_bytes, &main_frame, &uri, &in_block,
                &length, &inline_bytes);
  // Every byte of the name, NULs included: the access check sees the key
  // exactly as the page sent it.
  gsize name_size = 0;
  const void* name_data = g_variant_get_fixed_array(name_bytes, &name_size, 1);
  const std::string command = name_size ? std::string(static_cast<const char*>(name_data), name_size) : std::string();

  // A page's first call hands over its channel's two blocks.
  if (GUnixFDList* fds = webkit_user_message_get_fd_list(message); fds && g_unix_fd_list_get_length(fds) == 2) {
    // The up block is written here too: a command may decode its argument in place.
    auto up = wire::SharedBlock::adopt(g_unix_fd_list_get(fds, 0, nullptr), true);
    auto down = wire::SharedBlock::adopt(g_unix_fd_list_get(fds, 1, nullptr), true);
    if (!up || !down) return refuse("the page's shared blocks are unusable: " + (up ? down.error() : up.error()));
    channel_ = Channel{channel, std::move(*up), std::move(*down), false};
  }
  // A call from another channel comes from a page this view has left.
  if (channel != channel_.id || channel_.id == 0) return refuse("the page has gone away");
  if (!main_frame) return refuse("only the top frame may call");

  Caller caller{.window_label = window_label_, .webview_label = webview_label_, .local = is_local_page(uri), .url = uri};
  // Key and caller first: a refused call's arguments are neither mapped nor
  // parsed, so however big they are it costs what a small call costs.
  std::size_t argument_bytes_read = 0;
  if (core_->admit) {
    if (auto admitted = core_->admit(command, caller); !admitted) {
      std::uint64_t sent = in_block ? length : g_variant_get_size(inline_bytes);
      gtk::test_trace(std::string("bridge refused ") + command + " before reading its arguments: " +
                      std::to_string(argument_bytes_read) + " of " + std::to_string(sent) + " bytes read, " +
                      (in_block ? "in the block" : "inline"));
      return refuse(std::move(admitted.error()));
    }
  }

  // Long strings of arguments in the block stay there, lent to the
  // command: the extension leaves the block alone until the call is answered.
  Args arguments;
  if (in_block) {
    auto mapped = channel_.up.view_writable(length);
    if (!mapped) return refuse("the arguments could not be read: " + mapped.error());
    std::vector<LentText> lent;
    auto args = read_json_lending({reinterpret_cast<char*>(*mapped), length}, wire::kBlockThreshold, lent);
    if (!args)
      return refuse(std::string("the arguments of command ") + command + " are not valid JSON: " + args.error());
    arguments = Args::from_json(std::move(*args), std::move(lent), channel_.up.lease());
  } else {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(inline_bytes, &size, 1);
    auto args = read_json({static_cast<const char*>(bytes), size});
    if (!args)
      return refuse(std::string("the arguments of command ") + command + " are not valid JSON: " + args.error());
    arguments = Args::from_json(std::move(*args));
  }

  auto call = std::make_shared<PendingCall>();
  call->link = weak_from_this();
  call->core = core_;
  call->channel = channel;
  call->document = document;
  call->id = id;
  Invoke invoke{
      .command = command,
      .args = std::move(arguments),
      .caller = std::move(caller),
      .app = core_->app,
      .reply = Reply(
          [call](bool ok, std::string&& payload) {
            auto shared = std::make_shared<std::string>(std::move(payload));
            on_main_thread(*call->core, [call, ok, shared] { answer(call, ok, std::move(*shared)); });
          },
          [call](std::size_t size) -> std::unique_ptr<LentRoom> {
            auto link = call->link.lock();
            return link ? link->lend_room(call, size) : nullptr;
          }),
  };
  try {
    core_->router(std::move(invoke));
  } catch (const std::exception& failure) {
    warn(std::string("the router failed on command ") + command + ": " + failure.what());
    answer(call, false, std::string("internal error in command ") + command);
  } catch (...) {
    warn(std::string("the router failed on command ") + command);
    answer(call, false, std::string("internal error in command ") + command);
  }
  call->acknowledged = true;
  if (call->early) {
    call->early = false;
    reply_now(call->early_in_block ? block_answer(call->early_length)
                                   : encode(call->early_ok, std::move(call->early_payload)));
  } else {
    reply_now(Encoded{wire::kPending, false, 0, no_bytes()});
  }
}

void ViewLink::answer(const std::shared_ptr<PendingCall>& call, bool ok, std::string&& payload) {
  if (call->answered) return;
  call->answered = true;
  if (!call->acknowledged) {
    call->early = true;
    call->early_ok = ok;
    call->early_payload = std::move(payload);
    return;
  }
  auto link = call->link.lock();
  // An answer for a page the view has left (its channel is gone) is dropped.
  if (!link || link->channel_.id != call->channel) return;
  link->send_reply(*call, link->encode(ok, std::move(payload)));
}

void ViewLink::answer_in_block(const std::shared_ptr<PendingCall>& call, std::uint64_t length) {
  auto link = call->link.lock();
  bool current = link && link->channel_.id == call->channel;
  if (call->answered) {
    if (current) link->channel_.down_busy = false;
    return;
  }
  call->answered = true;
  if (!call->acknowledged) {
    call->early = true;
    call->early_ok = true;
    call->early_in_block = true;
    call->early_length = length;
    return;
  }
  if (current) link->send_reply(*call, block_answer(length));
}

// Only on the main thread (the block is this thread's), for a text worth
// the trip, when the block is free.
std::unique_ptr<LentRoom> ViewLink::lend_room(const std::shared_ptr<PendingCall>& call, std::size_t size) {
  if (std::this_thread::get_id() != core_->main_thread || size < wire::kBlockThreshold) return nullptr;
  if (channel_.id != call->channel || !channel_.down.valid() || channel_.down_busy) return nullptr;
  auto target = channel_.down.reserve(size);
  if (!target) {
    warn(target.error());
    return nullptr;
  }
  channel_.down_busy = true;
  trim_.touch();
  return std::make_unique<BlockRoom>(call, std::span<char>(reinterpret_cast<char*>(*target), size));
}

ViewLink::Encoded ViewLink::block_answer(std::uint64_t length) {
  return Encoded{wire::kResolved, true, length, no_bytes()};
}

ViewLink::Encoded ViewLink::encode(bool ok, std::string&& payload) {
  Encoded encoded{ok ? wire::kResolved : wire::kRejected, false, payload.size(), nullptr};
  if (payload.size() >= wire::kBlockThreshold && channel_.down.valid() && !channel_.down_busy) {
    auto target = channel_.down.reserve(payload.size());
    if (target) {
      std::memcpy(*target, payload.data(), payload.size());
      channel_.down_busy = true;
      trim_.touch();
      encoded.in_block = true;
      encoded.bytes = no_bytes();
      return encoded;
    }
    warn(target.error());
  }
  encoded.bytes = owned_bytes(std::move(payload));
  return encoded;
}

void ViewLink::send_reply(const PendingCall& call, Encoded encoded) {
  GVariant* params = g_variant_new("(ttubt@ay)", static_cast<guint64>(call.document), static_cast<guint64>(call.id),
                                   encoded.status, static_cast<gboolean>(encoded.in_block),
                                   static_cast<guint64>(encoded.length), encoded.bytes);
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(wire::kReply, params), nullptr, nullptr,
                                       nullptr);
}

void ViewLink::send_event(std::uint64_t handler, const std::string& event, const std::string& payload_json) {
  GVariant* params = g_variant_new("(tss)", static_cast<guint64>(handler), valid_utf8(event).c_str(),
                                   valid_utf8(payload_json).c_str());
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(wire::kEvent, params), nullptr, nullptr,
                                       nullptr);
}

}  // namespace platform::ipc::bridge
