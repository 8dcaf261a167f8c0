// One way to own GObjects from C++: a strong reference released in the destructor.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tarvo::shell::gtk {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a full transfer, or a sunk floating one).
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own to an object someone else owns.
  static GRef retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }

  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GRef() { reset(); }

  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace tarvo::shell::gtk
