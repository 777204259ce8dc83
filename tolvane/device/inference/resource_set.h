// What must outlive a submission's work: buffers, executable sets and other
// resources, deferred buffers, and waitable objects. A fence owns the
// resource sets attached to it until a waiter resolves its completion.
//
// Destroying a set unbinds its deferred buffers (in the order added), which
// releases the transient memory bound to them unless something else holds it,
// then drops the deferred buffers and the resources (last added first), then
// the waitable objects.
#ifndef TOLVANE_DEVICE_INFERENCE_RESOURCE_SET_H_
#define TOLVANE_DEVICE_INFERENCE_RESOURCE_SET_H_

#include <memory>
#include <vector>

#include "absl/types/span.h"
#include "tolvane/device/base/intrusive_list.h"
#include "tolvane/device/base/wait_handle.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/deferred_buffer.h"

namespace tolvane {
namespace device {
namespace inference {

class ResourceSet {
 public:
  ResourceSet() = default;
  ResourceSet(const ResourceSet&) = delete;
  ResourceSet& operator=(const ResourceSet&) = delete;
  ~ResourceSet();

  void Add(std::shared_ptr<Resource> resource);
  void Add(std::shared_ptr<DeferredBuffer> buffer);
  void Add(absl::Span<const std::shared_ptr<DeferredBuffer>> buffers);
  void Add(ref_ptr<WaitableObject> waitable);

  // The link of the owning fence's list.
  IntrusiveListLink<ResourceSet> link;

 private:
  std::vector<std::shared_ptr<Resource>> resources_;
  std::vector<std::shared_ptr<DeferredBuffer>> deferred_buffers_;
  std::vector<ref_ptr<WaitableObject>> waitables_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_RESOURCE_SET_H_
