/*
 * Keeps factories in a map under a mutex and builds drivers from them on request. Register checks
 * and inserts under one lock, so of two threads registering the same name exactly one succeeds.
 */
#include "tolvane/device/inference/device_driver_registry.h"

#include "absl/strings/str_cat.h"

namespace tolvane {
namespace device {
namespace inference {

DeviceDriverRegistry* DeviceDriverRegistry::Get() {
  static DeviceDriverRegistry* const registry = new DeviceDriverRegistry();
  return registry;
}

absl::Status DeviceDriverRegistry::Register(std::string name, DeviceDriverFactory factory) {
  absl::MutexLock lock(&mutex_);
  if (factories_.contains(name)) {
    return absl::AlreadyExistsError(absl::StrCat("Driver already registered: ", name));
  }
  factories_.emplace(std::move(name), std::move(factory));
  return absl::OkStatus();
}

bool DeviceDriverRegistry::HasDriver(absl::string_view name) const {
  absl::MutexLock lock(&mutex_);
  return name.empty() ? !factories_.empty() : factories_.contains(name);
}

absl::StatusOr<std::unique_ptr<DeviceDriver>> DeviceDriverRegistry::Create(
    absl::string_view name) const {
  // The factory is copied out under the lock, because once the lock is released another Register
  // may rehash the map and move its entries.
  DeviceDriverFactory factory;
  {
    absl::MutexLock lock(&mutex_);
    if (name.empty()) {
      if (factories_.empty()) return absl::NotFoundError("No drivers registered");
      // The hash map's order is unspecified, so with several drivers this need not be the one
      // registered first.
      factory = factories_.begin()->second;
    } else {
      auto it = factories_.find(name);
      if (it == factories_.end()) {
        return absl::NotFoundError(absl::StrCat("Driver factory not registered: ", name));
      }
      factory = it->second;
    }
  }
  return factory();
}

absl::StatusOr<std::unique_ptr<DeviceDriver>> DeviceDriverRegistry::Create() const {
  return Create(default_driver_name_);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
