// Device drivers: the runtime reaches hardware only through them. A driver
// stands for one device type (its name): it owns the device's queues and its
// buffer allocator, resolves placements to its queues, tells whether it can
// load an executable compiled for a target, and loads such executables.
//
// A driver's queues and allocator live exactly as long as the driver; the
// owner of a driver keeps it while any queue, allocator, executable or buffer
// of it is in use.
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_DRIVER_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_DRIVER_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/device_executable.h"
#include "tolvane/device/inference/device_queue.h"
#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/target.h"

namespace tolvane {
namespace device {
namespace inference {

// Where a command runs: a driver name (empty: any driver) and a queue index
// (0 and above: that dispatch queue; kAnyQueue; kTransferQueue). Text form
// "device", "device:<index>", "device:t".
struct DevicePlacement {
  static constexpr int32_t kAnyQueue = -1;
  static constexpr int32_t kTransferQueue = -2;

  // Never fails: the text is split at the first ":"; an empty tail means any
  // queue, "t" the transfer queue, and anything else is read as a decimal
  // int32 as far as it goes (surrounding blanks and a sign allowed): "1:2"
  // gives 1, "x" gives 0, an overflow the int32 limit.
  static DevicePlacement FromString(absl::string_view text);
  // "" for an empty device, whatever the index.
  std::string ToString() const;
  std::string DebugString() const { return ToString(); }
  std::string DebugStringShort() const { return ToString(); }

  std::string device;
  int32_t queue_index = kAnyQueue;
};
std::ostream& operator<<(std::ostream& os, const DevicePlacement& placement);

class DeviceDriver {
 public:
  explicit DeviceDriver(std::string name) : name_(std::move(name)) {}
  DeviceDriver(const DeviceDriver&) = delete;
  DeviceDriver& operator=(const DeviceDriver&) = delete;
  virtual ~DeviceDriver() = default;

  // The name of the device type the driver serves and under which its
  // factory is registered.
  const std::string& name() const { return name_; }

  // Owned by the driver.
  virtual Allocator* allocator() const = 0;
  // At least one; owned by the driver.
  virtual std::vector<DeviceQueue*> dispatch_queues() const = 0;
  // Null when the driver has no separate transfer queue.
  virtual DeviceQueue* transfer_queue() const = 0;

  // A placement meant for this driver (or any driver) to one of its queues:
  // the transfer queue (or the first dispatch queue without one), the first
  // dispatch queue for kAnyQueue, or the dispatch queue of the index.
  // InvalidArgument "Driver '<name>' unable to resolve placement meant for
  // another driver: <placement>" or "Placement queue out of bounds, only <n>
  // queues are available; placement: <placement>".
  virtual absl::StatusOr<DeviceQueue*> ResolvePlacement(const DevicePlacement& placement) const;
  // True when the target's device type is this driver's name.
  virtual bool CanLoadExecutableWithTarget(const Target& target) const;
  // Loads one executable of a pipeline (ownership of `file` passes in) for
  // the given placements, already resolved to this driver.
  virtual absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadExecutable(
      std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement> placements) = 0;

 private:
  const std::string name_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_DRIVER_H_
