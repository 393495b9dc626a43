/*
 * Registers global hot keys through the desktop portal's GlobalShortcuts interface on the session
 * bus. connect checks that the portal exposes the interface, then subscribes to its signals; add
 * records and queues each key and schedules one idle callback. On the main loop, that callback
 * opens a shortcut session once and binds everything queued in a single call. Every portal call
 * goes through call_portal, which listens for the request's Response signal before calling and
 * arms a time limit, so each request is settled by an answer, a timeout or a call error. Keys that
 * fail by any route are dropped from keys_ and reported to the failure handler, so they may be
 * added again.
 */
#include "platform/gtk/hotkeys_portal.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace platform::gtk {

namespace {

// https://flatpak.github.io/xdg-desktop-portal/docs/doc-org.freedesktop.portal.GlobalShortcuts.html
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
// Request paths are derived under this fixed object path.
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Maps a key code to its name: "KeyQ" gives "q" for the portal and "Q" for display, "Digit7" gives
// "7", and "Space" gives "space" or "Space". Any other code gives an empty string.
std::string key_name(const HotKey& key, bool for_portal) {
  if (key.code.size() == 4 && key.code.starts_with("Key") && key.code[3] >= 'A' && key.code[3] <= 'Z')
    return std::string(1, for_portal ? static_cast<char>(key.code[3] - 'A' + 'a') : key.code[3]);
  if (key.code.size() == 6 && key.code.starts_with("Digit") && key.code[5] >= '0' && key.code[5] <= '9')
    return std::string(1, key.code[5]);
  if (key.code == "Space") return for_portal ? "space" : "Space";
  return {};
}

// Modifiers always come out in the fixed order Control, Alt, Super, Shift, each followed by "+".
// For example, Control|Shift with KeyS gives "CTRL+SHIFT+s" for the portal and "Ctrl+Shift+S" for
// display.
std::string joined_modifiers(std::uint32_t bits, bool for_portal) {
  std::string text;
  // The XDG shortcuts format calls Super "LOGO".
  if (bits & modifiers::kControl) text += for_portal ? "CTRL+" : "Ctrl+";
  if (bits & modifiers::kAlt) text += for_portal ? "ALT+" : "Alt+";
  if (bits & modifiers::kSuper) text += for_portal ? "LOGO+" : "Super+";
  if (bits & modifiers::kShift) text += for_portal ? "SHIFT+" : "Shift+";
  return text;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards; a null error
// gives "unknown error".
std::string error_text(GError* failure) {
  std::string text = failure ? failure->message : "unknown error";
  if (failure) g_error_free(failure);
  return text;
}

}  // namespace

// Builds the trigger string sent to the portal and rejects any key that key_name cannot name,
// which is how add refuses unsupported keys.
Result<std::string> portal_trigger(const HotKey& key) {
  const std::string name = key_name(key, true);
  if (name.empty()) return error("unsupported key \"" + key.code + "\"");
  return joined_modifiers(key.modifiers, true) + name;
}

// Unsupported codes fall back to the raw code. This string also serves as the shortcut id in
// keys_, so two keys with the same code and modifiers collide.
std::string readable_key(const HotKey& key) {
  const std::string name = key_name(key, false);
  return joined_modifiers(key.modifiers, false) + (name.empty() ? key.code : name);
}

// Represents one outstanding portal call; owner gives the static callbacks a way back to the
// PortalHotKeys that made it.
struct PortalHotKeys::Request {
  PortalHotKeys* owner = nullptr;
  // Holds the Response signal subscription id; 0 means none is active.
  guint subscription = 0;
  guint timeout = 0;
  // Once set, late signals or errors for this request are ignored, so on_response runs at most
  // once.
  bool done = false;
  std::function<void(guint32, GVariant*)> on_response;
  std::vector<std::string> waiting;  // the shortcut ids that fail if it never answers

  // No more answers: the signal and the time limit are dropped.
  void close() {
    // Zeroing the ids keeps the destructor, which skips zero values, from removing a subscription
    // or source a second time.
    done = true;
    if (subscription) g_dbus_connection_signal_unsubscribe(owner->bus_, subscription);
    if (timeout) g_source_remove(timeout);
    subscription = timeout = 0;
  }
};

// alive_ is a shared flag: pending asynchronous calls keep their own copy, so they can see that
// the object has been destroyed.
PortalHotKeys::PortalHotKeys(GDBusConnection* bus, std::string app_name, EventHandler on_event,
                             FailureHandler on_failure, std::chrono::milliseconds answer_wait)
    : bus_(bus),
      app_name_(std::move(app_name)),
      on_event_(std::move(on_event)),
      on_failure_(std::move(on_failure)),
      answer_wait_(answer_wait),
      alive_(std::make_shared<bool>(true)) {}

Result<std::unique_ptr<PortalHotKeys>> PortalHotKeys::connect(std::string app_name, EventHandler on_event,
                                                              FailureHandler on_failure,
                                                              std::chrono::milliseconds answer_wait) {
  GError* failure = nullptr;
  // On failure, error_text frees the GError while building the message.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus == nullptr)
    return error("this desktop offers no global shortcuts: there is no session bus (" + error_text(failure) + ")");
  // The front end has the interface only where a back end implements it;
  // this also starts the portal if the bus can activate it.
  GVariant* version = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr, &failure);
  // No object owns the bus yet, so it is released here before returning.
  if (version == nullptr) {
    g_object_unref(bus);
    return error("this desktop offers no global shortcuts: its xdg-desktop-portal has no GlobalShortcuts (" +
                 error_text(failure) + ")");
  }
  // Only the success of the Get call matters; the version value itself is not used.
  g_variant_unref(version);
  std::unique_ptr<PortalHotKeys> keys(
      new PortalHotKeys(bus, std::move(app_name), std::move(on_event), std::move(on_failure), answer_wait));
  // Subscribes to every signal of the interface on the portal path, and on_shortcut_signal filters
  // them by name and session. The raw pointer stays valid because the destructor unsubscribes.
  keys->signals_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kShortcutsInterface, nullptr, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
         gpointer self) { static_cast<PortalHotKeys*>(self)->on_shortcut_signal(signal, parameters); },
      keys.get(), nullptr);
  return keys;
}

// Clearing alive_ first means call callbacks still in flight find it false and leave the freed
// object alone.
PortalHotKeys::~PortalHotKeys() {
  *alive_ = false;
  if (batch_source_ != 0) g_source_remove(batch_source_);
  // Removes each request's subscription and time limit so that no callback fires into freed
  // memory.
  for (auto& request : requests_) {
    if (request->subscription != 0) g_dbus_connection_signal_unsubscribe(bus_, request->subscription);
    if (request->timeout != 0) g_source_remove(request->timeout);
  }
  g_dbus_connection_signal_unsubscribe(bus_, signals_);
  if (!session_.empty()) {
    // The close call passes no callback, so nothing touches this object after it is gone.
    g_dbus_connection_call(bus_, kPortalName, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  g_object_unref(bus_);
}

Result<void> PortalHotKeys::add(const HotKey& key) {
  ZELKOR_TRY(portal_trigger(key));
  const std::string id = readable_key(key);
  // Duplicates are detected by the readable id; adding Ctrl+A twice gives this error the second
  // time.
  if (keys_.contains(id)) return error("the hot key is already registered");
  keys_.emplace(id, key);
  queued_.push_back(id);
  // Set-up asks for its keys one after another before the loop runs: they
  // all go in the one request sent when it does.
  if (batch_source_ == 0) {
    // A single idle source serves each batch: adds made before the loop runs share it. Because the
    // callback zeroes batch_source_, a later add schedules a new source.
    batch_source_ = g_idle_add(
        [](gpointer self) {
          auto* keys = static_cast<PortalHotKeys*>(self);
          keys->batch_source_ = 0;
          keys->send_batch();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  return {};
}

// The token is unique within the process through the pid and a counter that is pre-incremented, so
// the first token ends in "_1".
std::string PortalHotKeys::next_token() {
  return "zelkor" + std::to_string(::getpid()) + "_" + std::to_string(++tokens_);
}

// Binds at once when a session exists, waits when one is being created, and otherwise starts
// creating one.
void PortalHotKeys::send_batch() {
  if (!session_.empty()) {
    bind(std::exchange(queued_, {}));
    return;
  }
  if (creating_session_) return;  // the answer binds whatever is queued then
  creating_session_ = true;
  const std::string token = next_token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
  // The ids queued now are passed as waiting, so they fail if this call times out or errors.
  call_portal(
      "CreateSession", g_variant_new("(a{sv})", &options), token,
      [this](guint32 response, GVariant* results) {
        // Cleared first, so a later send_batch can try again even if this answer carries no
        // session.
        creating_session_ = false;
        // A string by the documentation; some portals send an object path.
        GVariant* handle = response == 0 && results ? g_variant_lookup_value(results, "session_handle", nullptr)
                                                    : nullptr;
        std::string session;
        if (handle && (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                       g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)))
          session = g_variant_get_string(handle, nullptr);
        if (handle) g_variant_unref(handle);
        // With no session, everything queued fails, including ids added while the session was
        // being created.
        if (session.empty()) {
          fail(std::exchange(queued_, {}), "the desktop opened no shortcut session (answer " +
                                               std::to_string(response) + ")");
          return;
        }
        session_ = session;
        bind(std::exchange(queued_, {}));
      },
      queued_);
}

// Sends all given ids in one BindShortcuts call; an empty list sends nothing.
void PortalHotKeys::bind(std::vector<std::string> ids) {
  if (ids.empty()) return;
  const std::string token = next_token();
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  for (const std::string& id : ids) {
    const HotKey& key = keys_.at(id);
    // For example, app name "Notes" with Ctrl+KeyN gives the description "Notes: Ctrl+N".
    const std::string description = app_name_ + ": " + readable_key(key);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(portal_trigger(key).value().c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &properties);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  call_portal(
      "BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
      [this, ids](guint32 response, GVariant* results) {
        // Response 1 is reported as declined on the desktop, and any other non-zero response as a
        // refusal.
        if (response != 0) {
          fail(ids, response == 1 ? "the shortcut was declined on the desktop"
                                  : "the desktop refused the shortcuts (answer " + std::to_string(response) + ")");
          return;
        }
        // Only ids the portal lists back count as bound. If A and B were asked for and only A
        // comes back, B fails even though the response was 0.
        std::set<std::string> bound;
        GVariant* list = results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr;
        if (list) {
          GVariantIter iter;
          g_variant_iter_init(&iter, list);
          const char* id = nullptr;
          GVariant* properties = nullptr;
          while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) bound.insert(id);
          g_variant_unref(list);
        }
        std::vector<std::string> unbound;
        for (const auto& id : ids)
          if (!bound.contains(id)) unbound.push_back(id);
        // With an empty list, fail does nothing.
        fail(unbound, "the desktop did not bind it");
      },
      ids);
}

void PortalHotKeys::call_portal(const char* method, GVariant* parameters, const std::string& token,
                                std::function<void(guint32, GVariant*)> on_response,
                                std::vector<std::string> waiting_ids) {
  // The answer comes as a Response signal on a request object whose path is
  // known in advance from the caller's bus name and the token; subscribing
  // before the call means no answer can be missed.
  std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  // For example, this gives ".../request/1_42/" followed by the token.
  const std::string request_path = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  // requests_ owns the Request, so raw stays valid for the signal, timeout and call callbacks.
  auto request = std::make_unique<Request>();
  Request* raw = request.get();
  raw->owner = this;
  raw->on_response = std::move(on_response);
  raw->waiting = std::move(waiting_ids);
  requests_.push_back(std::move(request));

  raw->subscription = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kRequestInterface, "Response", request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
        auto* request = static_cast<Request*>(data);
        if (request->done) return;
        // Parameters of the wrong type leave response at 2, which both callers treat as a failure.
        guint32 response = 2;
        GVariant* results = nullptr;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
          g_variant_get(parameters, "(u@a{sv})", &response, &results);
        request->close();
        // Moved into a local before the call, so the Request keeps no copy of the callback or its
        // captures afterwards.
        auto on_response = std::move(request->on_response);
        on_response(response, results);
        if (results) g_variant_unref(results);
      },
      raw, nullptr);
  raw->timeout = g_timeout_add(
      static_cast<guint>(answer_wait_.count()),
      [](gpointer data) {
        auto* request = static_cast<Request*>(data);
        request->timeout = 0;  // this source ends by returning
        request->close();
        // Cleared even for a timed-out bind, so a later batch may try to open a session.
        request->owner->creating_session_ = false;
        // The duration is truncated to whole seconds: 1500 ms is reported as "1 s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(request->owner->answer_wait_).count();
        request->owner->fail(request->waiting, "the desktop did not answer within " + std::to_string(seconds) + " s");
        return G_SOURCE_REMOVE;
      },
      raw);
  // Allocated on the heap and handed to the async callback, which deletes it. It pairs the request
  // with the alive flag because the reply can arrive after destruction.
  struct Pending {
    Request* request;
    std::shared_ptr<bool> alive;
  };
  g_dbus_connection_call(
      bus_, kPortalName, kPortalPath, kShortcutsInterface, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        // A reply only means the portal accepted the call; the result arrives later as the
        // Response signal.
        if (reply) {
          g_variant_unref(reply);
          return;
        }
        // The message is built before the alive check because error_text must free the GError in
        // every case.
        const std::string why = "the portal refused the request: " + error_text(failure);
        if (!*pending->alive || pending->request->done) return;
        pending->request->close();
        pending->request->owner->creating_session_ = false;
        pending->request->owner->fail(pending->request->waiting, why);
      },
      new Pending{raw, alive_});
}

// Ids no longer in keys_ are skipped, so an id failed twice is reported only once.
void PortalHotKeys::fail(const std::vector<std::string>& ids, const std::string& why) {
  for (const auto& id : ids) {
    const auto found = keys_.find(id);
    if (found == keys_.end()) continue;
    const HotKey key = found->second;
    keys_.erase(found);  // may be asked for again
    if (!on_failure_) continue;
    // A throwing handler is logged so the remaining ids are still reported.
    try {
      on_failure_(key, why);
    } catch (...) {
      g_warning("hot key %s: failure handler failed", key.code.c_str());
    }
  }
}

void PortalHotKeys::on_shortcut_signal(const char* signal, GVariant* parameters) {
  const std::string_view which(signal);
  if (which != "Activated" && which != "Deactivated") return;
  // The signal carries a session path, a shortcut id, a 64-bit value and a dictionary; only the
  // first two are read.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  // Signals for any other session are ignored.
  if (session_ != session) return;
  const auto found = keys_.find(id);
  if (found == keys_.end() || !on_event_) return;
  // The key is copied so the value passed to the handler does not depend on the map entry.
  const HotKey key = found->second;
  try {
    on_event_(key, which == "Activated" ? HotKeyState::Pressed : HotKeyState::Released);
  } catch (const std::exception& e) {
    g_warning("hot key %s: handler failed: %s", key.code.c_str(), e.what());
  } catch (...) {
    g_warning("hot key %s: handler failed", key.code.c_str());
  }
}

}  // namespace platform::gtk
