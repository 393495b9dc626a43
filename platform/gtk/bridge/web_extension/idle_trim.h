// Runs a trim of the bridge's blocks once the page has made no big call for
// a short while. Every big call puts the moment off again, so a run of calls
// keeps its memory and a page that has gone quiet gives it back.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace platform::ipc::wire {

class IdleTrim {
 public:
  static constexpr guint kIdleMs = 2000;

  explicit IdleTrim(std::function<void()> trim) : trim_(std::move(trim)) {}
  ~IdleTrim() { cancel(); }
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // On the thread of the default main context, as every call of the bridge.
  void touch() {
    cancel();
    source_ = g_timeout_add(kIdleMs, fire, this);
  }

 private:
  static gboolean fire(gpointer self) {
    auto* trim = static_cast<IdleTrim*>(self);
    trim->source_ = 0;
    trim->trim_();
    return G_SOURCE_REMOVE;
  }
  void cancel() {
    if (source_) g_source_remove(std::exchange(source_, 0));
  }

  std::function<void()> trim_;
  guint source_ = 0;
};

}  // namespace platform::ipc::wire
