/*
 * Carries out transfers, fences, events and predication for memory that the host can reach itself.
 * The requests share one shape: the matching Validate method inherited from DeviceQueue runs first
 * and its error ends the call, then the buffer, fence or event does the work through its own
 * method. The queue methods here store nothing, so there is no pending work to track between
 * calls.
 */
#include "tolvane/device/inference/host_local_device_queue.h"

#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {

// A buffer that is not device-visible passes when usage includes kTransfer and is refused for
// kDispatch alone.
bool HostLocalDeviceQueue::CanUseBuffer(Buffer* buffer, BufferUsage usage) const {
  return AllBitsSet(buffer->memory_type(), MemoryType::kDeviceVisible) ||
         AllBitsSet(usage, BufferUsage::kTransfer);
}

bool HostLocalDeviceQueue::CanWaitEvent(Event*) const { return true; }

// Nothing is left to wait for, because earlier requests finished before their calls returned; a
// valid reason is enough for success.
absl::Status HostLocalDeviceQueue::Synchronize(const char* reason) {
  return ValidateSynchronize(reason);
}

absl::Status HostLocalDeviceQueue::NotifyFence(Fence* fence) {
  TOLVANE_RETURN_IF_ERROR(ValidateNotifyFence(fence));
  return fence->Notify();
}

absl::Status HostLocalDeviceQueue::SignalEvent(Event* event) {
  TOLVANE_RETURN_IF_ERROR(ValidateSignalEvent(event));
  return event->Signal();
}

absl::Status HostLocalDeviceQueue::WaitEvent(Event* event, absl::Time deadline) {
  TOLVANE_RETURN_IF_ERROR(ValidateWaitEvent(event, deadline));
  // The handle is a local that WaitAll reaches through a pointer, so it must stay alive until the
  // wait ends.
  WaitHandle handle = event->OnSignal();
  WaitHandle* handles[] = {&handle};
  return WaitHandle::WaitAll(handles, deadline);
}

absl::Status HostLocalDeviceQueue::FillBuffer(Buffer* target, uint64_t target_offset,
                                              uint64_t length, ScalarValue pattern) {
  TOLVANE_RETURN_IF_ERROR(ValidateFillBuffer(target, target_offset, length, pattern));
  return target->Fill(target_offset, length, pattern);
}

// The contents stay as they were; the request is checked and nothing is released.
absl::Status HostLocalDeviceQueue::DiscardBuffer(Buffer* buffer) {
  return ValidateDiscardBuffer(buffer);
}

absl::Status HostLocalDeviceQueue::ReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                              uint64_t target_offset, uint64_t length) {
  TOLVANE_RETURN_IF_ERROR(
      ValidateReadBuffer(source, source_offset, target, target_offset, length));
  // The length of the host memory is not known here, so the caller must provide at least
  // target_offset + length bytes at target.
  return source->ReadData(source_offset, static_cast<uint8_t*>(target) + target_offset, length);
}

absl::Status HostLocalDeviceQueue::WriteBuffer(const void* source, uint64_t source_offset,
                                               Buffer* target, uint64_t target_offset,
                                               uint64_t length) {
  TOLVANE_RETURN_IF_ERROR(
      ValidateWriteBuffer(source, source_offset, target, target_offset, length));
  return target->WriteData(target_offset, static_cast<const uint8_t*>(source) + source_offset,
                           length);
}

absl::Status HostLocalDeviceQueue::CopyBuffer(Buffer* source, uint64_t source_offset,
                                              Buffer* target, uint64_t target_offset,
                                              uint64_t length) {
  TOLVANE_RETURN_IF_ERROR(
      ValidateCopyBuffer(source, source_offset, target, target_offset, length));
  return target->CopyData(target_offset, source, source_offset, length);
}

// A failed read is returned as an error and not as false, so callers can tell a skipped dispatch
// from a broken one.
absl::StatusOr<bool> HostLocalDeviceQueue::CheckPredicationResult(
    const BufferBinding& predication) {
  if (predication.buffer == nullptr) return true;
  uint8_t byte = 0;
  TOLVANE_RETURN_IF_ERROR(predication.buffer->ReadData(0, &byte, 1));
  return byte != 0;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
