// Turns a DevicePlacement into a queue among the drivers that one device
// manager registered: a named placement goes to the driver of that name (or a
// driver named "nop", which takes every named placement); an unnamed one to
// the first driver, or, given a pipeline's targets, to the first driver that
// can load one of them.
//
// The resolver borrows its drivers (the device manager owns them). Its mutex
// guards the list and is held while a lookup calls into a driver, so driver
// calls must not call back into the resolver. Lock order: the device
// manager's mutex, then this one.
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_PLACEMENT_RESOLVER_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_PLACEMENT_RESOLVER_H_

#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_queue.h"
#include "tolvane/device/inference/target.h"

namespace tolvane {
namespace device {
namespace inference {

class DevicePlacementResolver {
 public:
  DevicePlacementResolver() = default;
  DevicePlacementResolver(const DevicePlacementResolver&) = delete;
  DevicePlacementResolver& operator=(const DevicePlacementResolver&) = delete;

  // A driver registered twice is kept once.
  void Register(DeviceDriver* driver);

  // FailedPrecondition "No drivers have been registered; unable to resolve
  // placement" or "Default driver <name> has no dispatch queues"; NotFound
  // "Unable to resolve placement as driver '<device>' was not found;
  // <placement>"; or the driver's own error.
  absl::StatusOr<DeviceQueue*> Resolve(const DevicePlacement& placement) const;
  // As Resolve, but an unnamed placement goes to the first driver that can
  // load one of the targets: NotFound "Unable to resolve default placement as
  // no driver was not found that can load the available targets [<targets>]".
  absl::StatusOr<DeviceQueue*> ResolveForTargets(const DevicePlacement& placement,
                                                 absl::Span<const Target> targets) const;
  // NotFound "Unable to find a device driver that provides the specified
  // allocator".
  absl::StatusOr<DeviceDriver*> ResolveForAllocator(const Allocator* allocator) const;

 private:
  absl::StatusOr<DeviceQueue*> ResolveNamed(const DevicePlacement& placement) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable absl::Mutex mutex_;
  std::vector<DeviceDriver*> drivers_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_PLACEMENT_RESOLVER_H_
