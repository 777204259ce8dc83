// The device drivers of one scheduler, and where pipeline files become
// runnable: given a loaded pipeline and the placements a session wants, the
// manager decides which driver serves each placement, picks one executable of
// the pipeline per driver (in the order a ranking function leaves them), has
// each driver load it and returns the loaded executables as one
// DeviceExecutableSet. It also finds an allocator that a set of placements
// can share and allocates buffers with it.
//
// Drivers are created from the process-wide DeviceDriverRegistry by device
// type (RegisterDeviceType) or adopted (RegisterDevice) and kept until the
// manager is destroyed; the manager outlives every set, buffer and queue of
// its drivers. The pipeline's bytes stay alive exactly as long as any
// executable loaded from it.
//
// Registrations hold the manager's mutex while they talk to the resolver
// (lock order: manager, then resolver); loads and allocations take no lock of
// the manager. Log lines are VLOG(1).
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_MANAGER_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_executable_set.h"
#include "tolvane/device/inference/device_placement_resolver.h"
#include "tolvane/device/inference/pipeline_file.h"

namespace tolvane {
namespace device {
namespace inference {

class DeviceManager {
 public:
  // May reorder and remove entries of the candidate executables.
  using RankAndFilterFn = std::function<void(std::vector<const ExecutableDef*>*)>;
  using DriverPlacements = std::pair<DeviceDriver*, std::vector<DevicePlacement>>;

  DeviceManager() = default;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;
  ~DeviceManager();

  // Makes sure a driver for the device type exists, creating it from the
  // registry when none resolves.
  absl::Status RegisterDeviceType(absl::string_view device_type);
  // Adopts a driver made elsewhere; always OK.
  absl::Status RegisterDevice(std::unique_ptr<DeviceDriver> driver);
  absl::StatusOr<DeviceQueue*> ResolvePlacement(const DevicePlacement& placement) const;
  const DevicePlacementResolver& resolver() const { return resolver_; }

  // The first placement's allocator, when every other placement's allocator
  // and it can use each other's buffers. InvalidArgument "No placements
  // provided"; NotFound "No single allocator found that is compatible with
  // all placements".
  absl::StatusOr<Allocator*> FindCompatibleAllocator(
      MemoryType memory_type, BufferUsage usage,
      absl::Span<const DevicePlacement> placements) const;
  // Host-visible memory that the placements' devices can use, falling back
  // to plain host memory when no allocator serves them all.
  absl::StatusOr<std::shared_ptr<Buffer>> TryAllocateDeviceVisibleBuffer(
      MemoryType memory_type, BufferUsage usage, uint64_t byte_length,
      absl::Span<const DevicePlacement> placements) const;
  // The same without the fallback.
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateDeviceVisibleBuffer(
      MemoryType memory_type, BufferUsage usage, uint64_t byte_length,
      absl::Span<const DevicePlacement> placements) const;
  absl::StatusOr<std::shared_ptr<Buffer>> AllocateDeviceLocalBuffer(
      MemoryType memory_type, BufferUsage usage, uint64_t byte_length,
      absl::Span<const DevicePlacement> placements) const;

  // Loads the pipeline's executable for every driver that the placements
  // resolve to. InvalidArgument "At least one device placement is required to
  // load a pipeline; even if it's {}"; NotFound "Pipeline '<name>' has no
  // matching executable for the requested placements: [...]; available
  // executables: " or "Pipeline <name> has no available executable for
  // driver <driver> handling placements <placements>". A pipeline without
  // executables has none to match.
  absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> LoadPipeline(
      std::unique_ptr<PipelineFile> file, absl::Span<const DevicePlacement> placements,
      const RankAndFilterFn& rank_and_filter);
  absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> LoadExecutable(
      std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement> placements);

  // Groups the placements by the driver that serves them (in order of first
  // appearance), each placement renamed to its driver.
  static absl::StatusOr<std::vector<DriverPlacements>> ResolveDevicePlacements(
      const DevicePlacementResolver& resolver, absl::Span<const DevicePlacement> placements,
      absl::Span<const Target> targets);

 private:
  absl::Mutex mutex_;
  std::vector<std::unique_ptr<DeviceDriver>> drivers_ ABSL_GUARDED_BY(mutex_);
  DevicePlacementResolver resolver_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_MANAGER_H_
