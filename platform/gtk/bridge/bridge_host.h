// The view side of the page bridge: how page script in the program's web
// views calls native commands.
//
// Pages see one object, `window.zelkor`, put there at document start by the
// bridge's web-process extension (libzelkor-bridge.so) in each top frame.
// Every call arrives here on the main thread as an Invoke whose Caller was
// filled from what the web process read of the calling frame at the moment
// of the call, never from anything page script supplied. Large arguments
// and answers travel through shared memory.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/invoke.h"

namespace platform {
class App;
}

namespace platform::ipc {

namespace bridge {
struct HostCore;
struct Links;
}

class BridgeHost {
 public:
  // Takes every call, on the main thread. The call's Reply may be answered
  // there or later from any thread; one never answered leaves the page's
  // promise pending.
  using Router = std::function<void(Invoke)>;
  // The access check, made with the command key and the caller before the
  // arguments are read: a refused call is answered with its message and its
  // arguments are never looked at. Empty: every call goes to the router.
  using Admit = std::function<Result<void>(std::string_view command, const Caller& caller)>;

  // On the main thread; the host and its views are used from there only,
  // except deliver_event and Reply answers, which may come from any thread.
  BridgeHost(App& app, Router router, Admit admit = {});
  ~BridgeHost();
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // Before the context's first web view: points WebKit at the extension
  // (beside the executable in a build tree, else the installed copy).
  void attach_context(WebKitWebContext* context);

  // Calls from this view's pages carry these labels. Detaches by itself
  // when the view is finalized.
  void attach_view(WebKitWebView* view, std::string window_label, std::string webview_label);

  // Calls the page's handler `handler_id` with {event, id, payload}, where
  // payload is `payload_json` parsed. A handler of a page that has gone is
  // no longer there, and the event is dropped.
  void deliver_event(WebKitWebView* view, std::uint64_t handler_id, const std::string& event,
                     const std::string& payload_json);

  // Where attach_context finds the extension.
  static std::string extension_directory();

 private:
  std::shared_ptr<bridge::HostCore> core_;
  std::shared_ptr<bridge::Links> links_;
};

}  // namespace platform::ipc
