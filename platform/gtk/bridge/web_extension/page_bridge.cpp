/*
 * Keeps one bridge per web page, attached to the page object, and a Document for each main-frame
 * load in the default script world, tied to its native call function by a random token. A page
 * call goes from native_call into call, which checks the token, the frame and the document's
 * address, then either sends it at once through send_call or queues it behind a big call.
 * Arguments at or above kArgumentsInlineLimit go through the up block, which serves one call at a
 * time (up_busy_, up_call_); the first message carries both blocks' descriptors. Answers come
 * either as the direct reply to a send or later as a kReply message; both pass through settle,
 * which hands them to the page's reply() and frees the down block after a block answer.
 */
#include "platform/gtk/bridge/web_extension/page_bridge.h"

#include <gio/gunixfdlist.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/bridge/web_extension/protocol.h"

namespace platform::ipc::wire {

namespace {

// Key of the page's object data that owns the bridge.
constexpr const char* kPageKey = "zelkor-bridge";

std::uint64_t random_token() {
  // Two 32-bit draws joined into one value: a high draw of 1 and a low draw of 2 give 0x100000002.
  return (static_cast<std::uint64_t>(g_random_int()) << 32) | g_random_int();
}

// What a native call hands its bridge: which document the function was made for.
struct CallTarget {
  // Weak, so a function that outlives its bridge refuses calls rather than reaching a freed
  // object.
  std::weak_ptr<PageBridge> bridge;
  std::uint64_t token;
};

// User data for one sent message's reply; `used_block` says whether an unanswered reply must still
// free the up block.
struct SentCall {
  std::weak_ptr<PageBridge> bridge;
  std::uint64_t token;
  std::uint64_t id;
  bool used_block;
};

// The page script tells a refusal by its type: a string here, where an accepted call returns a
// number.
JSCValue* refusal(JSCContext* context, const char* message) { return jsc_value_new_string(context, message); }

JSCValue* string_value(JSCContext* context, std::string_view text) {
  // The string's length comes from the view, not from a NUL, so text cut from a larger buffer is
  // taken exactly.
  g_autoptr(GBytes) bytes = g_bytes_new_static(text.data(), text.size());
  return jsc_value_new_string_from_bytes(context, bytes);
}

// A JSON string with no escapes is its own content between the quotes: the
// page gets it as a string without a JSON.parse over the whole text.
bool is_plain_json_string(std::string_view text) {
  // "\"abc\"" passes; "\"a\\nb\"" holds a backslash and fails; "\"\"" passes, as the search over
  // zero bytes finds nothing, and becomes the empty string.
  return text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
         std::memchr(text.data() + 1, '\\', text.size() - 2) == nullptr;
}

// The part of a Uint8Array that `length` says is used; nothing when either
// is not what the page-side script passes.
std::optional<std::string_view> used_bytes(JSCValue* array, JSCValue* length) {
  // Only a Uint8Array is accepted.
  if (!jsc_value_is_typed_array(array) || jsc_value_typed_array_get_type(array) != JSC_TYPED_ARRAY_UINT8)
    return std::nullopt;
  gsize available = 0;
  const void* data = jsc_value_typed_array_get_data(array, &available);
  double wanted = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  // The negated test also rejects NaN; the floor test rejects fractions. With 3 bytes available, a
  // length of 3.5 or 4 gives nothing, and 3 gives all three bytes.
  if (!(wanted >= 0) || wanted > static_cast<double>(available) || std::floor(wanted) != wanted)
    return std::nullopt;
  return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(wanted));
}

void warn(const std::string& message) { std::fprintf(stderr, "zelkor bridge: %s\n", message.c_str()); }

// The world the bridge reads documents in; page script has no way into it.
WebKitScriptWorld* checking_world() {
  // Made once for the process and shared by every page and document.
  static GObjectRef<WebKitScriptWorld> world =
      GObjectRef<WebKitScriptWorld>::adopt(webkit_script_world_new_with_name("zelkor-bridge"));
  return world.get();
}

}  // namespace

void PageBridge::attach(WebKitWebPage* page) {
  // The shared_ptr sits on the heap in the page's data, and deleting it there drops the owning
  // reference; the signal gets the raw bridge, which stays valid while that data holds its owner.
  auto* owner = new std::shared_ptr<PageBridge>(std::make_shared<PageBridge>(page));
  g_object_set_data_full(G_OBJECT(page), kPageKey, owner,
                         [](gpointer data) { delete static_cast<std::shared_ptr<PageBridge>*>(data); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), owner->get());
}

std::shared_ptr<PageBridge> PageBridge::of(WebKitWebPage* page) {
  auto* owner = static_cast<std::shared_ptr<PageBridge>*>(g_object_get_data(G_OBJECT(page), kPageKey));
  // Null for a page that attach never saw.
  return owner ? *owner : nullptr;
}

// `channel_` stays the same for the page's life and names it in every message to the view.
PageBridge::PageBridge(WebKitWebPage* page) : page_(page), channel_(random_token()) {}

void PageBridge::window_cleared(WebKitScriptWorld* world, WebKitFrame* frame) {
  if (world != webkit_script_world_get_default() || !webkit_frame_is_main_frame(frame)) return;
  // Whatever the last document left pending is dropped with it.
  document_.reset();
  // Queued calls of the old document are dropped without an answer, since no page is left to take
  // one.
  queued_.clear();

  auto document = std::make_unique<Document>();
  document->token = random_token();
  // Two contexts of one frame: page script runs in the first, and the address check runs in the
  // second.
  document->context = GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  document->frame = GObjectRef<WebKitFrame>::retain(frame);
  document->isolated =
      GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, checking_world()));
  document->own_url = GObjectRef<JSCValue>::adopt(
      jsc_context_evaluate(document->isolated.get(), "(function () { return document.URL; })", -1));
  if (!document->own_url || !jsc_value_is_function(document->own_url.get())) {
    warn("the document's address cannot be read");
    // No bridge is installed, and with document_ already reset, calls from the old document's
    // functions are refused.
    return;
  }
  // Freed by the destroy notifier once the page's function is collected; the token binds the
  // function to this document.
  auto* target = new CallTarget{weak_from_this(), document->token};
  auto entry = install_bridge(
      document->context.get(), native_call, target, [](gpointer data) { delete static_cast<CallTarget*>(data); },
      g_random_int_range(0, 1 << 30));
  if (!entry) {
    warn(entry.error());
    return;
  }
  document->entry = std::move(*entry);
  // Only a document whose bridge installed becomes current.
  document_ = std::move(document);
}

JSCValue* PageBridge::native_call(JSCValue* name, JSCValue* name_length, JSCValue* bytes, JSCValue* length,
                                  gpointer data) {
  auto* target = static_cast<CallTarget*>(data);
  auto bridge = target->bridge.lock();
  if (!bridge) return refusal(jsc_value_get_context(name), "the page has gone away");
  return bridge->call(target->token, name, name_length, bytes, length);
}

JSCValue* PageBridge::call(std::uint64_t token, JSCValue* name, JSCValue* name_length, JSCValue* bytes,
                           JSCValue* length) {
  JSCContext* context = jsc_value_get_context(name);
  // A function of a document that has been replaced: its page is going away.
  if (!document_ || document_->token != token) return refusal(context, "the page has gone away");
  Document& document = *document_;
  WebKitFrame* frame = document.frame.get();
  if (!webkit_frame_is_main_frame(frame)) return refusal(context, "only the top frame may call");
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !*uri) return refusal(context, "the frame has no address");
  // Not this document's address: the frame has committed to the next page.
  g_autoptr(JSCValue) own = jsc_value_function_call(document.own_url.get(), G_TYPE_NONE);
  // The read runs in the isolated context, so its exception, if any, is cleared there and left
  // pending nowhere.
  g_autofree char* own_url = own && jsc_value_is_string(own) ? jsc_value_to_string(own) : nullptr;
  jsc_context_clear_exception(document.isolated.get());
  if (g_strcmp0(own_url, uri) != 0) return refusal(context, "the page is navigating away");

  // The name as the page's script encoded it, every byte kept: a name
  // with a NUL or a lone surrogate in it is another name, never cut short.
  const auto command = used_bytes(name, name_length);
  if (!command) return refusal(context, "the command is not UTF-8 bytes");
  const auto arguments = used_bytes(bytes, length);
  if (!arguments) return refusal(context, "the arguments' length is wrong");
  const void* data = arguments->data();
  const std::size_t size = arguments->size();
  // Checked before the blocks are made, so an oversized call costs no shared memory.
  if (size > kMaxPayload) return refusal(context, "the arguments are larger than the bridge carries");
  if (auto ready = ensure_blocks(); !ready) return refusal(context, ready.error().c_str());

  const std::string_view command_name(command->data(), command->size());
  // `next_call_` is never reset in window_cleared, so ids keep rising across documents of the same
  // page.
  std::uint64_t id = next_call_++;
  // Big arguments never go inline: they wait for the up block, and the
  // calls after them wait behind them.
  if (!queued_.empty() || (size >= kArgumentsInlineLimit && up_busy_)) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    // A copy, since the page's array may change once the call returns.
    queued_.push_back({token, id, std::string(command_name), uri, std::vector<std::uint8_t>(begin, begin + size)});
  } else if (auto sent = send_call(token, id, command_name, uri, data, size); !sent) {
    return refusal(context, sent.error().c_str());
  }
  // `outstanding` lets settle drop answers for ids it no longer waits for, and a second answer for
  // the same id.
  document.outstanding.insert(id);
  return jsc_value_new_number(context, static_cast<double>(id));
}

Result<void> PageBridge::send_call(std::uint64_t token, std::uint64_t id, std::string_view name, const char* uri,
                                   const void* data, std::size_t size) {
  // A size equal to the limit already goes through the block.
  bool use_block = size >= kArgumentsInlineLimit;
  if (use_block) {
    // The reservation must hold `size` bytes; touching the timer puts off the idle trim that would
    // shrink the block.
    auto target = up_.reserve(size);
    if (!target) return error("the arguments could not be passed: " + target.error());
    std::memcpy(*target, data, size);
    trim_.touch();
  }
  // A block call still sends an empty byte array, keeping the message in one shape.
  GVariant* inline_bytes = use_block ? g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1)
                                     : g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
  GVariant* name_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, name.data(), name.size(), 1);
  GVariant* params = g_variant_new("(ttt@aybsbt@ay)", channel_, token, id, name_bytes, TRUE, uri,
                                   static_cast<gboolean>(use_block), static_cast<guint64>(size), inline_bytes);
  WebKitUserMessage* message = nullptr;
  // The descriptors of both blocks go with the first message only; later messages refer to blocks
  // the view already holds.
  if (!blocks_sent_) {
    g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
    if (g_unix_fd_list_append(fds, up_.fd(), nullptr) < 0 || g_unix_fd_list_append(fds, down_.fd(), nullptr) < 0) {
      // The parameters are still floating here; sinking and then dropping them frees them, since
      // no message took them.
      g_variant_unref(g_variant_ref_sink(params));
      return error("the shared blocks could not be handed over");
    }
    message = webkit_user_message_new_with_fd_list(kCall, params, fds);
    blocks_sent_ = true;
  } else {
    message = webkit_user_message_new(kCall, params);
  }
  // Marked busy only once the message exists; call_answered for this id clears it.
  if (use_block) {
    up_busy_ = true;
    up_call_ = id;
  }
  webkit_web_page_send_message_to_view(page_, message, nullptr, on_call_replied,
                                       new SentCall{weak_from_this(), token, id, use_block});
  return {};
}

void PageBridge::send_queued() {
  // Stops at the first big call while the up block is busy, so the small calls behind it wait too
  // and the calls keep their order.
  while (!queued_.empty() && !(up_busy_ && queued_.front().arguments.size() >= kArgumentsInlineLimit)) {
    QueuedCall next = std::move(queued_.front());
    queued_.pop_front();
    // A call of a replaced document is dropped unsent.
    if (!document_ || document_->token != next.token) continue;  // its page has gone
    auto sent = send_call(next.token, next.id, next.name, next.uri.c_str(), next.arguments.data(),
                          next.arguments.size());
    if (sent) continue;
    // The page already holds this call's id, so a send that fails here is answered as a rejection
    // carrying the error text.
    g_autoptr(GVariant) text = g_variant_ref_sink(
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, sent.error().data(), sent.error().size(), 1));
    settle(next.token, next.id, Answer{kRejected, false, sent.error().size(), text});
  }
}

Result<void> PageBridge::ensure_blocks() {
  // Both blocks are made once and reused; if either is missing, both are made again.
  if (up_.valid() && down_.valid()) return {};
  auto up = SharedBlock::create("zelkor-bridge-up");
  if (!up) return error("no shared block: " + up.error());
  auto down = SharedBlock::create("zelkor-bridge-down");
  if (!down) return error("no shared block: " + down.error());
  up_ = std::move(*up);
  down_ = std::move(*down);
  return {};
}

void PageBridge::on_call_replied(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned here, so the SentCall is freed on every return path.
  std::unique_ptr<SentCall> sent(static_cast<SentCall*>(data));
  g_autoptr(GError) failure = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure);
  auto bridge = sent->bridge.lock();
  if (!bridge) return;
  // No reply of ours (the view dropped the message or went away): the
  // call stays pending, as the native side left it, and nothing there
  // reads the arguments any more.
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kAnswerType))) {
    // The up block is freed anyway, or the calls queued behind this one would never be sent.
    if (sent->used_block) bridge->call_answered(sent->id);
    return;
  }
  Answer answer;
  guint64 length = 0;
  gboolean in_block = FALSE;
  // `@ay` yields a new reference to inline_bytes, dropped after settling.
  g_variant_get(params, "(ubt@ay)", &answer.status, &in_block, &length, &answer.inline_bytes);
  answer.in_block = in_block;
  answer.length = length;
  // A pending status means the answer comes later as a kReply message, whose handling frees the up
  // block and settles the call.
  if (answer.status != kPending) {
    bridge->call_answered(sent->id);
    bridge->settle(sent->token, sent->id, answer);
  }
  g_variant_unref(answer.inline_bytes);
}

// TRUE marks kReply and kEvent as handled, malformed ones included; FALSE leaves other names to
// other handlers.
gboolean PageBridge::on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, kReply) == 0) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kReplyType))) return TRUE;
    guint64 token = 0, id = 0, length = 0;
    gboolean in_block = FALSE;
    Answer answer;
    g_variant_get(params, "(ttubt@ay)", &token, &id, &answer.status, &in_block, &length, &answer.inline_bytes);
    answer.in_block = in_block;
    answer.length = length;
    if (answer.status != kPending) {
      bridge->call_answered(id);
      bridge->settle(token, id, answer);
    }
    g_variant_unref(answer.inline_bytes);
    return TRUE;
  }
  if (g_strcmp0(name, kEvent) == 0) {
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(kEventType))) bridge->deliver_event(params);
    return TRUE;
  }
  return FALSE;
}

void PageBridge::settle(std::uint64_t token, std::uint64_t id, const Answer& answer) {
  std::string_view text;
  std::string unreadable;
  if (answer.in_block) {
    // Maps the first `length` bytes of the down block.
    auto mapped = down_.view(answer.length);
    if (mapped)
      text = {reinterpret_cast<const char*>(*mapped), answer.length};
    else
      unreadable = "the answer could not be read: " + mapped.error();
  } else {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(answer.inline_bytes, &size, 1);
    text = {static_cast<const char*>(bytes), size};
  }

  // The erase succeeds at most once per id, so each call is settled once; an answer not taken
  // still frees the down block, so the view can reuse it.
  bool current = document_ && document_->token == token && document_->outstanding.erase(id) == 1;
  if (!current) {
    if (answer.in_block) release_down_block();
    return;
  }
  Document& document = *document_;
  JSCContext* context = document.context.get();
  AnswerKind kind = answer.status == kRejected ? AnswerKind::kError : AnswerKind::kJson;
  if (!unreadable.empty()) {
    kind = AnswerKind::kError;
    text = unreadable;
  } else if (kind == AnswerKind::kJson && is_plain_json_string(text)) {
    kind = AnswerKind::kString;
    text = text.substr(1, text.size() - 2);
  }
  int kind_number = static_cast<int>(kind);
  GObjectRef<JSCValue> value;
  if (answer.in_block && unreadable.empty()) {
    // Into the page's own buffer; the page decodes it.
    auto size = GObjectRef<JSCValue>::adopt(jsc_value_new_number(context, static_cast<double>(text.size())));
    JSCValue* size_argument[] = {size.get()};
    // inbox(size) returns the page's Uint8Array for the bytes.
    auto inbox = GObjectRef<JSCValue>::adopt(jsc_value_function_callv(document.entry.inbox.get(), 1, size_argument));
    gsize room = 0;
    void* target = inbox && jsc_value_is_typed_array(inbox.get()) ? jsc_value_typed_array_get_data(inbox.get(), &room)
                                                                  : nullptr;
    if (target && room >= text.size()) {
      std::memcpy(target, text.data(), text.size());
      // The kinds shift by kInInbox: kJson 0 becomes 3, kString 1 becomes 4, kError 2 becomes 5,
      // and the value is the byte count.
      kind_number += kInInbox;
      value = std::move(size);
    } else {
      // The inbox failed or was too small: any exception it threw is cleared, and the text goes to
      // the page as a string.
      jsc_context_clear_exception(context);
      value = GObjectRef<JSCValue>::adopt(string_value(context, text));
    }
  } else {
    value = GObjectRef<JSCValue>::adopt(string_value(context, text));
  }
  // The text is in the page's heap now: the view may reuse the block.
  if (answer.in_block) release_down_block();
  auto id_value = GObjectRef<JSCValue>::adopt(jsc_value_new_number(context, static_cast<double>(id)));
  auto kind_value = GObjectRef<JSCValue>::adopt(jsc_value_new_number(context, kind_number));
  JSCValue* arguments[] = {id_value.get(), kind_value.get(), value.get()};
  g_autoptr(JSCValue) ignored = jsc_value_function_callv(document.entry.reply.get(), 3, arguments);
  // An exception thrown by reply() is cleared, so it does not stay pending in the page's context.
  jsc_context_clear_exception(context);
}

void PageBridge::deliver_event(GVariant* params) {
  // With no current document, the event is dropped.
  if (!document_) return;
  guint64 handler = 0;
  const char* event = nullptr;
  const char* payload = nullptr;
  // `&s` borrows the strings from params, which outlive their use here.
  g_variant_get(params, "(t&s&s)", &handler, &event, &payload);
  JSCContext* context = document_->context.get();
  auto handler_value = GObjectRef<JSCValue>::adopt(jsc_value_new_number(context, static_cast<double>(handler)));
  auto event_value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(context, event));
  auto payload_value = GObjectRef<JSCValue>::adopt(jsc_value_new_string(context, payload));
  JSCValue* arguments[] = {handler_value.get(), event_value.get(), payload_value.get()};
  g_autoptr(JSCValue) ignored = jsc_value_function_callv(document_->entry.event.get(), 3, arguments);
  jsc_context_clear_exception(context);
}

void PageBridge::call_answered(std::uint64_t id) {
  // Only the call holding the up block frees it.
  if (!up_busy_ || up_call_ != id) return;
  up_busy_ = false;
  // The freed block lets the calls queued behind it go.
  send_queued();
}

void PageBridge::release_down_block() {
  // Tells the view that this channel's down block is free again; no reply is wanted.
  webkit_web_page_send_message_to_view(page_, webkit_user_message_new(kReleased, g_variant_new(kReleasedType, channel_)),
                                       nullptr, nullptr, nullptr);
}

}  // namespace platform::ipc::wire
