// The process-wide registry of device driver factories, by driver name.
// Drivers register once per type; the device manager and the scheduler later
// create a fresh driver for each device type they need and own it.
//
// Entries are added and never removed. The registry's mutex guards the map;
// a factory runs after the mutex is released, so it may use the registry.
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_DRIVER_REGISTRY_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_DRIVER_REGISTRY_H_

#include <functional>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "tolvane/device/inference/device_driver.h"

namespace tolvane {
namespace device {
namespace inference {

// Creates a new driver, owned by the caller, or fails. Never empty once
// registered.
using DeviceDriverFactory = std::function<absl::StatusOr<std::unique_ptr<DeviceDriver>>()>;

class DeviceDriverRegistry {
 public:
  DeviceDriverRegistry() = default;
  explicit DeviceDriverRegistry(absl::string_view default_driver_name)
      : default_driver_name_(default_driver_name) {}
  DeviceDriverRegistry(const DeviceDriverRegistry&) = delete;
  DeviceDriverRegistry& operator=(const DeviceDriverRegistry&) = delete;

  // The process-wide registry (no default driver name), created on first use
  // and never destroyed.
  static DeviceDriverRegistry* Get();

  // AlreadyExists "Driver already registered: <name>"; the earlier factory
  // stays in force.
  absl::Status Register(std::string name, DeviceDriverFactory factory);
  // For an empty name: whether any driver is registered.
  bool HasDriver(absl::string_view name) const;
  // Calls the factory of `name` (an empty name: any registered one) and
  // returns its result. NotFound "Driver factory not registered: <name>" or
  // "No drivers registered".
  absl::StatusOr<std::unique_ptr<DeviceDriver>> Create(absl::string_view name) const;
  // Create with the default driver name.
  absl::StatusOr<std::unique_ptr<DeviceDriver>> Create() const;

 private:
  const std::string default_driver_name_;
  mutable absl::Mutex mutex_;
  absl::flat_hash_map<std::string, DeviceDriverFactory> factories_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_DRIVER_REGISTRY_H_
