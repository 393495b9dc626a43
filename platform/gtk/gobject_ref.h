// A move-only owner of one GObject reference: the one way the GTK backend
// and the page bridge hold GLib objects, in members, containers and local
// variables alike, instead of hand-written unref calls and deleters.
#pragma once

#include <glib-object.h>

#include <utility>

namespace platform {

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  ~GObjectRef() { reset(); }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;

  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own to a borrowed object.
  static GObjectRef retain(T* object) {
    GObjectRef ref;
    ref.object_ = object ? static_cast<T*>(g_object_ref(object)) : nullptr;
    return ref;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};

}  // namespace platform
