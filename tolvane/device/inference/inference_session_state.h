// What a session holds between runs: its loaded executable set, the
// allocator its tensors come from, and one tensor per input edge (feed) and
// per output edge (fetch), each named after its edge. Feed i belongs to input
// edge i of the set and fetch i to output edge i.
#ifndef TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_STATE_H_
#define TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_STATE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_executable_set.h"
#include "tolvane/device/inference/device_manager.h"
#include "tolvane/device/inference/tensor.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

// Not synchronized: Initialize runs once before the state is shared; callers
// serialize writes into the tensors.
class InferenceSessionState {
 public:
  InferenceSessionState(std::shared_ptr<DeviceManager> device_manager, std::string name,
                        absl::Span<const DevicePlacement> placements);
  InferenceSessionState(const InferenceSessionState&) = delete;
  InferenceSessionState& operator=(const InferenceSessionState&) = delete;
  virtual ~InferenceSessionState();

  // Keeps the set, picks the allocator (the placements' common device-visible
  // one, else the heap) and makes the feeds and fetches. InvalidArgument
  // "Edge '<edge>' of pipeline <name> has an unknown dimension: <shape>" for
  // an edge whose size is not fully known; FailedPrecondition when called
  // twice. An allocation error is returned as it is.
  absl::Status Initialize(std::shared_ptr<DeviceExecutableSet> executable_set);

  // A tensor for the attributes from the session's allocator, device-visible
  // when the allocator can provide it, else host-local. InvalidArgument for
  // attributes with an unknown dimension.
  absl::StatusOr<std::unique_ptr<Tensor>> AllocateTensor(const TensorAttr& attr) const;

  // The first tensor of that name.
  static std::optional<size_t> FindTensorIndex(absl::Span<const std::unique_ptr<Tensor>> tensors,
                                               absl::string_view name);
  static Tensor* FindTensor(absl::Span<const std::unique_ptr<Tensor>> tensors,
                            absl::string_view name);

  // NotFound "Feed tensor '<name>' not found on pipeline <session>".
  absl::StatusOr<Tensor*> LookupFeed(absl::string_view name);
  absl::StatusOr<const Tensor*> LookupFeed(absl::string_view name) const;
  // NotFound "Fetch tensor '<name>' not found on pipeline <session>".
  absl::StatusOr<Tensor*> LookupFetch(absl::string_view name);
  absl::StatusOr<const Tensor*> LookupFetch(absl::string_view name) const;
  bool HasFeed(absl::string_view name) const;
  bool HasFetch(absl::string_view name) const;

  // Copies all of `source`'s elements into the feed from element 0, on the
  // host at once, converting type and quantization.
  absl::Status WriteFeedTensor(absl::string_view name, const Tensor& source);
  // Copies all of the fetch's elements into `target` from element 0.
  absl::Status ReadFetchTensor(absl::string_view name, Tensor* target) const;

  const std::shared_ptr<DeviceManager>& device_manager() const { return device_manager_; }
  const std::string& name() const { return name_; }
  const std::vector<DevicePlacement>& placements() const { return placements_; }
  Allocator* allocator() const { return allocator_; }
  const std::shared_ptr<DeviceExecutableSet>& executable_set() const { return executable_set_; }
  const std::vector<std::unique_ptr<Tensor>>& feeds() const { return feeds_; }
  const std::vector<std::unique_ptr<Tensor>>& fetches() const { return fetches_; }

 protected:
  std::shared_ptr<DeviceManager> device_manager_;
  std::string name_;
  std::vector<DevicePlacement> placements_;
  Allocator* allocator_ = nullptr;
  std::shared_ptr<DeviceExecutableSet> executable_set_;
  std::vector<std::unique_ptr<Tensor>> feeds_;
  std::vector<std::unique_ptr<Tensor>> fetches_;

 private:
  absl::Status PopulateTensors(const std::vector<ExecutableEdge>& edges,
                               std::vector<std::unique_ptr<Tensor>>* tensors);
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_INFERENCE_SESSION_STATE_H_
