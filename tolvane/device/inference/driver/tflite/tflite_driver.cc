/*
 * Connects the driver registry, a host-local queue and the executables that run the models. The
 * registered factory builds drivers around one shared resolver; a driver turns executable files
 * into executables created with a pointer to itself, and its queue later passes dispatch requests
 * back to them. Run is called inside Dispatch, and its status becomes the dispatch status.
 */
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"

#include <utility>

#include "tolvane/device/inference/driver/tflite/tflite_executable.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

absl::Status RegisterTfliteDriver(std::shared_ptr<::tflite::OpResolver> op_resolver,
                                  int tflite_kernel_threads, DeviceDriverRegistry* registry) {
  // The closure holds its own reference to the resolver, so the resolver lives on between calls
  // even while no driver exists.
  return registry->Register(
      kTfliteDriverName,
      [op_resolver = std::move(op_resolver),
       tflite_kernel_threads]() -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
        return std::make_unique<driver::tflite::TfliteDriver>(op_resolver, tflite_kernel_threads);
      });
}

namespace driver {
namespace tflite {

absl::Status TfliteDriver::TfliteQueue::Dispatch(const DispatchRequest& request) {
  TOLVANE_RETURN_IF_ERROR(ValidateDispatch(request));
  TOLVANE_ASSIGN_OR_RETURN(const bool run, CheckPredicationResult(request.predication));
  // A predicate that says no counts as success: the caller gets OK and the outputs are left
  // untouched.
  if (!run) return absl::OkStatus();
  // Validation made sure that this driver loaded the executable.
  return static_cast<TfliteExecutable*>(request.executable)->Run(request);
}

// The queue is declared after the allocator, so it is built last and destroyed first.
TfliteDriver::TfliteDriver(std::shared_ptr<::tflite::OpResolver> op_resolver,
                           int tflite_kernel_threads)
    : DeviceDriver(kTfliteDriverName),
      op_resolver_(std::move(op_resolver)),
      tflite_kernel_threads_(tflite_kernel_threads),
      queue_(std::make_unique<TfliteQueue>(
          this, "tfl0", DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch)) {}

TfliteDriver::~TfliteDriver() = default;

// The member is mutable so that this const accessor can return a non-const pointer.
Allocator* TfliteDriver::allocator() const { return &allocator_; }

std::vector<DeviceQueue*> TfliteDriver::dispatch_queues() const { return {queue_.get()}; }

DeviceQueue* TfliteDriver::transfer_queue() const { return queue_.get(); }

absl::StatusOr<std::unique_ptr<DeviceExecutable>> TfliteDriver::LoadExecutable(
    std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement>) {
  TOLVANE_ASSIGN_OR_RETURN(
      std::unique_ptr<TfliteExecutable> executable,
      TfliteExecutable::Create(this, std::move(file), *op_resolver_, tflite_kernel_threads_));
  return std::unique_ptr<DeviceExecutable>(std::move(executable));
}

}  // namespace tflite
}  // namespace driver
}  // namespace inference
}  // namespace device
}  // namespace tolvane
