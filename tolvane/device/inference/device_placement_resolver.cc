/*
 * Finds a driver or queue by scanning a mutex-guarded list in registration order, so the order of
 * Register calls settles both ties and the default. Each public method takes the mutex itself. The
 * two queue lookups then fail early on an empty list, hand a named placement to ResolveNamed, and
 * otherwise settle on a driver whose first dispatch queue is returned.
 */
#include "tolvane/device/inference/device_placement_resolver.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

absl::Status NoDrivers() {
  return absl::FailedPreconditionError(
      "No drivers have been registered; unable to resolve placement");
}

// An empty queue list is turned into an error here because front() on an empty vector is
// undefined.
absl::StatusOr<DeviceQueue*> FirstDispatchQueue(const DeviceDriver* driver) {
  const std::vector<DeviceQueue*> queues = driver->dispatch_queues();
  if (queues.empty()) {
    return absl::FailedPreconditionError(
        absl::StrCat("Default driver ", driver->name(), " has no dispatch queues"));
  }
  return queues.front();
}

}  // namespace

void DevicePlacementResolver::Register(DeviceDriver* driver) {
  absl::MutexLock lock(&mutex_);
  // Compares pointers, not names: two distinct drivers sharing a name are both kept, and named
  // lookups meet the earlier one first.
  if (std::find(drivers_.begin(), drivers_.end(), driver) != drivers_.end()) {
    VLOG(1) << "Device driver " << driver->name() << " already registered";
    return;
  }
  drivers_.push_back(driver);
}

absl::StatusOr<DeviceQueue*> DevicePlacementResolver::ResolveNamed(
    const DevicePlacement& placement) const {
  // With "nop" registered ahead of "a", a placement on "a" goes to "nop"; registered after it, "a"
  // is reached first.
  for (DeviceDriver* driver : drivers_) {
    if (driver->name() == placement.device || driver->name() == "nop") {
      return driver->ResolvePlacement(placement);
    }
  }
  return absl::NotFoundError(absl::StrCat("Unable to resolve placement as driver '",
                                          placement.device, "' was not found; ",
                                          placement.DebugString()));
}

absl::StatusOr<DeviceQueue*> DevicePlacementResolver::Resolve(
    const DevicePlacement& placement) const {
  absl::MutexLock lock(&mutex_);
  if (drivers_.empty()) return NoDrivers();
  if (!placement.device.empty()) return ResolveNamed(placement);
  return FirstDispatchQueue(drivers_.front());
}

absl::StatusOr<DeviceQueue*> DevicePlacementResolver::ResolveForTargets(
    const DevicePlacement& placement, absl::Span<const Target> targets) const {
  absl::MutexLock lock(&mutex_);
  if (drivers_.empty()) return NoDrivers();
  if (!placement.device.empty()) return ResolveNamed(placement);
  // Drivers form the outer loop, so registration order outranks target order: for targets [x, y],
  // a first driver that loads only y beats a second that loads x. An empty target list ends in
  // NotFound.
  for (DeviceDriver* driver : drivers_) {
    for (const Target& target : targets) {
      if (driver->CanLoadExecutableWithTarget(target)) return FirstDispatchQueue(driver);
    }
  }
  return absl::NotFoundError(absl::StrCat(
      "Unable to resolve default placement as no driver was not found that can load the "
      "available targets [",
      absl::StrJoin(targets, ", ",
                    [](std::string* out, const Target& t) { out->append(t.ToString()); }),
      "]"));
}

absl::StatusOr<DeviceDriver*> DevicePlacementResolver::ResolveForAllocator(
    const Allocator* allocator) const {
  absl::MutexLock lock(&mutex_);
  for (DeviceDriver* driver : drivers_) {
    // Matched by address; an empty driver list also ends in the NotFound below.
    if (driver->allocator() == allocator) return driver;
  }
  return absl::NotFoundError(
      "Unable to find a device driver that provides the specified allocator");
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
