// Reference-counted objects of the inference runtime and their pointer.
//
// A RefObject carries its own atomic reference count, starting at one: the
// creator's reference. ref_ptr is the shared pointer over such objects; when
// the last reference is dropped the object is deleted through its virtual
// destructor.
//
//   ref_ptr<Event> event = make_ref<Event>("done");   // one reference
//   ref_ptr<Event> other = event;                       // two
//   WaitHandle handle = event->OnSignal();              // three
//
// ref_ptr<T>(raw) adds a reference to an object somebody else already holds;
// ref_ptr<T>::Adopt(raw) takes over the reference the caller owns.
#ifndef TOLVANE_DEVICE_BASE_REF_PTR_H_
#define TOLVANE_DEVICE_BASE_REF_PTR_H_

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tolvane {
namespace device {
namespace inference {

class RefObject {
 public:
  RefObject() = default;
  virtual ~RefObject() = default;

  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;

  void AddReference() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference and deletes the object when it was the last.
  void ReleaseReference() const {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int64_t ref_count() const { return ref_count_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int64_t> ref_count_{1};
};

template <typename T>
class ref_ptr {
 public:
  ref_ptr() = default;
  ref_ptr(std::nullptr_t) {}  // NOLINT: converts like a pointer
  // Adds a reference to `object` (may be null).
  explicit ref_ptr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddReference();
  }
  // Takes over a reference that the caller owns.
  static ref_ptr Adopt(T* object) {
    ref_ptr result;
    result.object_ = object;
    return result;
  }

  ref_ptr(const ref_ptr& other) : ref_ptr(other.object_) {}
  ref_ptr(ref_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  ref_ptr(const ref_ptr<U>& other) : ref_ptr(other.get()) {}  // NOLINT
  template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  ref_ptr(ref_ptr<U>&& other) : object_(other.release()) {}  // NOLINT

  ref_ptr& operator=(ref_ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ref_ptr() { reset(); }

  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->ReleaseReference();
  }
  // Gives up the reference without dropping it.
  T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  friend bool operator==(const ref_ptr& a, const ref_ptr& b) { return a.object_ == b.object_; }
  friend bool operator!=(const ref_ptr& a, const ref_ptr& b) { return a.object_ != b.object_; }

 private:
  T* object_ = nullptr;
};

// Creates an object with one reference, held by the result.
template <typename T, typename... Args>
ref_ptr<T> make_ref(Args&&... args) {
  return ref_ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_BASE_REF_PTR_H_
