// The TensorFlow Lite device driver, "tflite": runs the pipeline executables
// whose variants hold TensorFlow Lite models (tflite_executable.h) on the
// host. Its memory comes from a host-local allocator and its one queue,
// "tfl0" (kTransfer | kDispatch), is a host-local queue that also dispatches:
// a request is validated, its predicate read, and a request that should run
// runs the executable's interpreter on the calling thread.
//
// The op resolver is shared by the registration, every driver its factory
// makes and every interpreter they build; it is only read. A driver outlives
// the executables it loaded and the requests on its queue.
#ifndef TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_DRIVER_H_
#define TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_DRIVER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "tensorflow/lite/core/api/op_resolver.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/host_local_allocator.h"
#include "tolvane/device/inference/host_local_device_queue.h"

namespace tolvane {
namespace device {
namespace inference {

inline constexpr char kTfliteDriverName[] = "tflite";

// Registers under "tflite" a factory that makes a new TfliteDriver with the
// resolver and the thread count each time. AlreadyExists "Driver already
// registered: tflite" when the name is taken; the first factory stays.
absl::Status RegisterTfliteDriver(std::shared_ptr<::tflite::OpResolver> op_resolver,
                                  int tflite_kernel_threads,
                                  DeviceDriverRegistry* registry = DeviceDriverRegistry::Get());

namespace driver {
namespace tflite {

class TfliteDriver : public DeviceDriver {
 public:
  class TfliteQueue : public HostLocalDeviceQueue {
   public:
    TfliteQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps)
        : HostLocalDeviceQueue(driver, std::move(name), caps) {}

    // Validation, then the predicate; runs the executable when it says so.
    absl::Status Dispatch(const DispatchRequest& request) override;
  };

  TfliteDriver(std::shared_ptr<::tflite::OpResolver> op_resolver, int tflite_kernel_threads);
  ~TfliteDriver() override;

  Allocator* allocator() const override;
  // The one queue "tfl0", which is also the transfer queue.
  std::vector<DeviceQueue*> dispatch_queues() const override;
  DeviceQueue* transfer_queue() const override;
  // Ignores the placements; the errors of TfliteExecutable::Create.
  absl::StatusOr<std::unique_ptr<DeviceExecutable>> LoadExecutable(
      std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement> placements) override;

  const std::shared_ptr<::tflite::OpResolver>& op_resolver() const { return op_resolver_; }
  int tflite_kernel_threads() const { return tflite_kernel_threads_; }

 private:
  const std::shared_ptr<::tflite::OpResolver> op_resolver_;
  const int tflite_kernel_threads_;
  mutable HostLocalAllocator allocator_;
  std::unique_ptr<TfliteQueue> queue_;
};

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DRIVER_TFLITE_TFLITE_DRIVER_H_
