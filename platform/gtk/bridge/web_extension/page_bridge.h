// The extension's side of the bridge for one web page.
//
// The bridge lives in the top frame's main world only: sub-frames never get
// it, so a cross-origin iframe has nothing to call and cannot reach the top
// frame's copy. Every document gets its own: a new random token, fresh
// native functions bound to that token, its own set of pending calls. A
// call is stamped at the moment it is made with the frame's address as the
// web process sees it, never with anything the page says; an answer or an
// event for a document that is no longer the frame's current one is dropped.
//
// The frame's address moves to the next page when its navigation commits,
// while the leaving document still runs its timers and unload handlers. So
// a call is only sent when the address also is the calling document's own
// URL, read in an isolated world where page script cannot reach.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/bridge/web_extension/idle_trim.h"
#include "platform/gtk/bridge/web_extension/injection.h"
#include "platform/gtk/bridge/web_extension/shared_block.h"

namespace platform::ipc::wire {

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  // Gives `page` a bridge that lives as long as the page.
  static void attach(WebKitWebPage* page);
  static std::shared_ptr<PageBridge> of(WebKitWebPage* page);

  explicit PageBridge(WebKitWebPage* page);

  // A frame's window object was made anew: a new document begins there.
  void window_cleared(WebKitScriptWorld* world, WebKitFrame* frame);

 private:
  struct Document {
    std::uint64_t token = 0;
    GObjectRef<JSCContext> context;
    GObjectRef<WebKitFrame> frame;
    GObjectRef<JSCContext> isolated;  // the document as the isolated world sees it
    GObjectRef<JSCValue> own_url;     // () => document.URL, there
    PageEntryPoints entry;
    std::unordered_set<std::uint64_t> outstanding;  // calls sent, not answered yet
  };
  // A call waiting for the up block: its arguments copied out of the page.
  struct QueuedCall {
    std::uint64_t token = 0;
    std::uint64_t id = 0;
    std::string name;
    std::string uri;
    std::vector<std::uint8_t> arguments;
  };
  struct Answer {
    std::uint32_t status = 0;
    bool in_block = false;
    std::uint64_t length = 0;
    GVariant* inline_bytes = nullptr;  // borrowed from the message
  };

  static JSCValue* native_call(JSCValue* name, JSCValue* name_length, JSCValue* bytes, JSCValue* length,
                               gpointer data);
  static void on_call_replied(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer self);

  JSCValue* call(std::uint64_t token, JSCValue* name, JSCValue* name_length, JSCValue* bytes, JSCValue* length);
  Result<void> ensure_blocks();
  // Sends the call now: big arguments through the up block, which must be free.
  Result<void> send_call(std::uint64_t token, std::uint64_t id, std::string_view name, const char* uri, const void* data,
                         std::size_t size);
  // Sends the waiting calls until one takes the up block.
  void send_queued();
  void settle(std::uint64_t token, std::uint64_t id, const Answer& answer);
  void deliver_event(GVariant* params);
  void release_down_block();
  void call_answered(std::uint64_t id);

  WebKitWebPage* page_;  // owns this bridge
  std::uint64_t channel_;
  SharedBlock up_;
  SharedBlock down_;
  bool blocks_sent_ = false;
  // The up block is the view's from a call until that call's answer: the
  // command may still be reading (or decoding over) its argument there.
  bool up_busy_ = false;
  std::uint64_t up_call_ = 0;
  std::deque<QueuedCall> queued_;
  IdleTrim trim_{[this] { up_.trim(); }};
  std::uint64_t next_call_ = 1;
  std::unique_ptr<Document> document_;
};

}  // namespace platform::ipc::wire
