// Global hot keys in a Wayland session: the xdg-desktop-portal
// GlobalShortcuts interface. Keys asked for in one turn of the main loop are
// bound in one request once the loop runs on; the desktop may ask the user
// first, so the answer comes later, and every key it does not bind (or every
// key, when no answer comes in time) is reported then. Main thread only.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/result.h"

namespace platform::gtk {

// The portal's trigger text of a key: "LOGO+SHIFT+n", "LOGO+SHIFT+space",
// "LOGO+SHIFT+1" (the XDG shortcuts format with xkb key names).
Result<std::string> portal_trigger(const HotKey& key);

// A readable name of a key for people: "Super+Shift+N", "Super+Shift+Space".
std::string readable_key(const HotKey& key);

class PortalHotKeys {
 public:
  using EventHandler = std::function<void(const HotKey&, HotKeyState)>;
  using FailureHandler = std::function<void(const HotKey&, const std::string& error)>;

  // Fails when there is no session bus or its portal offers no
  // GlobalShortcuts; the text says which. `app_name` goes into the
  // descriptions the desktop shows its user.
  static Result<std::unique_ptr<PortalHotKeys>> connect(std::string app_name, EventHandler on_event,
                                                        FailureHandler on_failure,
                                                        std::chrono::milliseconds answer_wait);
  ~PortalHotKeys();
  PortalHotKeys(const PortalHotKeys&) = delete;
  PortalHotKeys& operator=(const PortalHotKeys&) = delete;

  // Queues the key for the next request; fails at once only for a key the
  // portal cannot name or one queued already.
  Result<void> add(const HotKey& key);

 private:
  struct Request;

  PortalHotKeys(GDBusConnection* bus, std::string app_name, EventHandler on_event, FailureHandler on_failure,
                std::chrono::milliseconds answer_wait);
  void send_batch();
  void bind(std::vector<std::string> ids);
  void call_portal(const char* method, GVariant* parameters, const std::string& token,
                   std::function<void(guint32 response, GVariant* results)> on_response,
                   std::vector<std::string> waiting_ids);
  void fail(const std::vector<std::string>& ids, const std::string& why);
  void on_shortcut_signal(const char* signal, GVariant* parameters);
  std::string next_token();

  GDBusConnection* bus_;
  std::string app_name_;
  EventHandler on_event_;
  FailureHandler on_failure_;
  std::chrono::milliseconds answer_wait_;
  std::string session_;
  bool creating_session_ = false;
  guint batch_source_ = 0;
  guint signals_ = 0;
  unsigned tokens_ = 0;
  std::map<std::string, HotKey> keys_;  // by shortcut id
  std::vector<std::string> queued_;
  std::vector<std::unique_ptr<Request>> requests_;
  std::shared_ptr<bool> alive_;
};

}  // namespace platform::gtk
