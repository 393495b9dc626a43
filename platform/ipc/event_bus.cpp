/*
 * Listeners live in one mutex-guarded vector in registration order, each given the next id
 * counting from 1, so ids are never reused.
 */
#include "platform/ipc/event_bus.h"

#include <algorithm>

namespace platform::ipc {

std::uint64_t EventBus::listen(std::string event, std::string webview_label, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(webview_label), handler});
  return id;
}

void EventBus::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // An unknown id removes nothing.
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

std::size_t EventBus::drop_document(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  // The count is returned so the caller can report how many listeners went with the document.
  return std::erase_if(listeners_, [&](const Listener& listener) { return listener.webview_label == webview_label; });
}

std::vector<EventBus::Listener> EventBus::listeners(const std::string& event,
                                                    const std::optional<std::string>& webview_label) const {
  std::lock_guard lock(mutex_);
  // Copies are returned so delivery can run without the bus lock held; a null label matches
  // listeners of every web view.
  std::vector<Listener> found;
  for (const auto& listener : listeners_)
    if (listener.event == event && (!webview_label || listener.webview_label == *webview_label))
      found.push_back(listener);
  return found;
}

}  // namespace platform::ipc
