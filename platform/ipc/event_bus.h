// Page event listeners: who listens for which event in which web view. A
// page's listeners last as long as its document: when the web view loads
// another document or goes away, the backend drops them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

class EventBus {
 public:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::string webview_label;
    std::uint64_t handler = 0;  // the page's handler id
  };

  std::uint64_t listen(std::string event, std::string webview_label, std::uint64_t handler);
  void unlisten(std::uint64_t id);
  // Every listener the document in this web view registered; how many.
  std::size_t drop_document(const std::string& webview_label);
  // Every listener of `event`, or only those of one web view.
  std::vector<Listener> listeners(const std::string& event, const std::optional<std::string>& webview_label) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace platform::ipc
