// One web view attached to the bridge: its messages from the extension,
// its channel's shared blocks, and the answers and events sent back to it.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/invoke.h"
#include "platform/gtk/bridge/web_extension/idle_trim.h"
#include "platform/gtk/bridge/web_extension/shared_block.h"

namespace platform::ipc::bridge {

struct HostCore {
  App* app = nullptr;
  std::function<void(Invoke)> router;
  std::function<Result<void>(std::string_view command, const Caller& caller)> admit;
  std::thread::id main_thread;
};

// Runs `job` on the main loop, at once when already there.
void on_main_thread(const HostCore& core, std::function<void()> job);

class ViewLink : public std::enable_shared_from_this<ViewLink> {
 public:
  ViewLink(std::shared_ptr<const HostCore> core, WebKitWebView* view, std::string window_label,
           std::string webview_label);
  ~ViewLink();
  ViewLink(const ViewLink&) = delete;
  ViewLink& operator=(const ViewLink&) = delete;

  void connect();
  // The view is being finalized: its signal handlers are gone already.
  void forget_view() { handler_ = 0; }
  void send_event(std::uint64_t handler, const std::string& event, const std::string& payload_json);

 private:
  struct Channel {
    std::uint64_t id = 0;
    wire::SharedBlock up;
    wire::SharedBlock down;
    bool down_busy = false;
  };
  struct Encoded {
    std::uint32_t status = 0;
    bool in_block = false;
    std::uint64_t length = 0;
    GVariant* bytes = nullptr;  // floating
  };
  struct PendingCall;
  class BlockRoom;

  static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void answer(const std::shared_ptr<PendingCall>& call, bool ok, std::string&& payload);
  // The answer is the first `length` bytes of the down block.
  static void answer_in_block(const std::shared_ptr<PendingCall>& call, std::uint64_t length);
  void on_call(WebKitUserMessage* message);
  std::unique_ptr<LentRoom> lend_room(const std::shared_ptr<PendingCall>& call, std::size_t size);
  Encoded encode(bool ok, std::string&& payload);
  static Encoded block_answer(std::uint64_t length);
  void send_reply(const PendingCall& call, Encoded encoded);

  std::shared_ptr<const HostCore> core_;
  WebKitWebView* view_;  // not owned: the link lives no longer than the view
  std::string window_label_;
  std::string webview_label_;
  Channel channel_;
  wire::IdleTrim trim_{[this] { channel_.down.trim(); }};
  gulong handler_ = 0;
};

}  // namespace platform::ipc::bridge
