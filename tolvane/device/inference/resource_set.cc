/*
 * Holds shared references to what a submission's work uses and gives them up in a fixed order when
 * destroyed. Adding only appends, so an object added twice is held twice.
 */
#include "tolvane/device/inference/resource_set.h"

#include <utility>

namespace tolvane {
namespace device {
namespace inference {

ResourceSet::~ResourceSet() {
  // Unbinds every buffer before any reference is dropped, so one that is still held elsewhere
  // loses its binding too.
  for (const std::shared_ptr<DeferredBuffer>& buffer : deferred_buffers_) {
    buffer->ResetAllocation();
  }
  while (!deferred_buffers_.empty()) deferred_buffers_.pop_back();
  while (!resources_.empty()) resources_.pop_back();
  waitables_.clear();
}

void ResourceSet::Add(std::shared_ptr<Resource> resource) {
  resources_.push_back(std::move(resource));
}

void ResourceSet::Add(std::shared_ptr<DeferredBuffer> buffer) {
  deferred_buffers_.push_back(std::move(buffer));
}

void ResourceSet::Add(absl::Span<const std::shared_ptr<DeferredBuffer>> buffers) {
  deferred_buffers_.reserve(deferred_buffers_.size() + buffers.size());
  for (const std::shared_ptr<DeferredBuffer>& buffer : buffers) deferred_buffers_.push_back(buffer);
}

void ResourceSet::Add(ref_ptr<WaitableObject> waitable) {
  waitables_.push_back(std::move(waitable));
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
