// A registry of live shared objects named by numbers: how settings that are
// plain data (a message, a spec string) name an object that already lies in
// memory without carrying its address.
//
//   util::SharedHandleRegistry<Model> registry;
//   util::SharedHandleRegistry<Model>::Registration registration =
//       registry.Register(model);                  // shared_ptr, not null
//   settings.set_handle(registration.handle());
//   ...
//   std::shared_ptr<const Model> found = registry.Find(settings.handle());
//
// A handle names an object registered in this registry whose registration
// is still alive; any other number finds nothing, so settings can never make
// a reader touch memory that holds no registered object. Handles are never
// reused and 0 is never one. The registry is guarded by a mutex and may be
// used from any thread; it must outlive its registrations. Objects are
// released outside the lock.
#ifndef UTIL_REGISTRY_SHARED_HANDLE_REGISTRY_H_
#define UTIL_REGISTRY_SHARED_HANDLE_REGISTRY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

namespace util {

template <typename T>
class SharedHandleRegistry {
 public:
  // Keeps an object registered while it lives; movable.
  class Registration {
   public:
    Registration(Registration&& other) noexcept
        : registry_(std::exchange(other.registry_, nullptr)), handle_(other.handle_) {}
    Registration& operator=(Registration&& other) noexcept {
      if (this != &other) {
        Release();
        registry_ = std::exchange(other.registry_, nullptr);
        handle_ = other.handle_;
      }
      return *this;
    }
    ~Registration() { Release(); }

    uint64_t handle() const { return handle_; }

   private:
    friend class SharedHandleRegistry;
    Registration(SharedHandleRegistry* registry, uint64_t handle)
        : registry_(registry), handle_(handle) {}
    void Release() {
      if (registry_ != nullptr) registry_->Unregister(handle_);
      registry_ = nullptr;
    }

    SharedHandleRegistry* registry_;
    uint64_t handle_;
  };

  SharedHandleRegistry() = default;
  SharedHandleRegistry(const SharedHandleRegistry&) = delete;
  SharedHandleRegistry& operator=(const SharedHandleRegistry&) = delete;

  // Registers `object` (not null) until the registration is destroyed.
  Registration Register(std::shared_ptr<const T> object) {
    absl::MutexLock lock(&mutex_);
    const uint64_t handle = next_handle_++;
    objects_.emplace(handle, std::move(object));
    return Registration(this, handle);
  }

  // The object a handle names, or null.
  std::shared_ptr<const T> Find(uint64_t handle) const {
    absl::MutexLock lock(&mutex_);
    const auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }

 private:
  void Unregister(uint64_t handle) {
    std::shared_ptr<const T> released;  // destroyed after the lock
    absl::MutexLock lock(&mutex_);
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return;
    released = std::move(it->second);
    objects_.erase(it);
  }

  mutable absl::Mutex mutex_;
  uint64_t next_handle_ ABSL_GUARDED_BY(mutex_) = 1;
  std::map<uint64_t, std::shared_ptr<const T>> objects_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace util

#endif  // UTIL_REGISTRY_SHARED_HANDLE_REGISTRY_H_
