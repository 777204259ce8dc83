// Where a device does work: every command ends as one request to a queue of a
// driver (fill, read, write, copy or discard a buffer, dispatch an
// executable, signal or wait on an event, notify a fence, synchronize).
//
// Every implementation runs the request's Validate* first and performs the
// request only when it returns OK; a failed validation is returned unchanged
// and changes nothing. Validation takes no lock and keeps no state; callers
// serialize requests. Each validation logs its request at verbosity 3.
//
// Checks, in order, for the buffer requests (all errors exact):
//   caps          FailedPrecondition "Operation requires caps <required> but
//                 queue only supports <caps>"
//   memory type   PermissionDenied "Buffer memory type is not compatible with
//                 the requested operation; buffer has <type>, operation
//                 requires <required>"
//   access        PermissionDenied "The buffer does not support the requested
//                 access type; buffer allows <access>, operation requires <required>"
//   usage         PermissionDenied "Requested usage of <buffer> is not
//                 supported for the buffer on this queue; buffer allows <usage>,
//                 queue requires <required>" when the queue's CanUseBuffer
//                 refuses, then PermissionDenied "Requested usage was not
//                 specified when the buffer was allocated; buffer allows
//                 <usage>, operation requires <required>"
//   range         OutOfRange "Attempted to access an address off the end of
//                 the valid buffer range (offset=.., length=.., buffer
//                 byte_length=..)" or "...outside of the valid buffer range
//                 (offset=.., length=.., end(inc)=.., buffer byte_length=..)";
//                 the length is taken literally (kWholeBuffer means nothing here)
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_QUEUE_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_QUEUE_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "absl/types/span.h"
#include "tolvane/device/inference/bitfield.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/device_executable.h"
#include "tolvane/device/inference/event.h"
#include "tolvane/device/inference/fence.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

class DeviceDriver;

enum class DeviceQueueCaps : uint32_t {
  kTransfer = 1,  // fills, reads, writes, copies and discards
  kDispatch = 2,  // runs executables
};
TOLVANE_INFERENCE_BITFIELD(DeviceQueueCaps)

// "kTransfer|kDispatch"; leftover bits in hexadecimal ("ch" for 12).
std::string DeviceQueueCapsString(DeviceQueueCaps caps);

// A buffer (not owned; null: nothing bound) under the attributes with which
// the executable sees it.
struct BufferBinding {
  Buffer* buffer = nullptr;
  TensorAttr attr;
};

class DeviceQueue {
 public:
  // One run of one executable variant. Borrows everything it names.
  struct DispatchRequest {
    DeviceExecutable* executable = nullptr;
    int32_t variant = 0;
    // A null buffer: the dispatch is unconditional; otherwise it runs only
    // when the buffer's first byte is not 0.
    BufferBinding predication;
    absl::Span<const BufferBinding> input_buffers;   // one per input edge
    absl::Span<const BufferBinding> output_buffers;  // one per output edge
  };

  DeviceQueue(const DeviceQueue&) = delete;
  DeviceQueue& operator=(const DeviceQueue&) = delete;
  virtual ~DeviceQueue() = default;

  virtual bool CanUseBuffer(Buffer* buffer, BufferUsage usage) const = 0;
  virtual bool CanWaitEvent(Event* event) const = 0;
  virtual absl::Status Synchronize(const char* reason) = 0;
  virtual absl::Status NotifyFence(Fence* fence) = 0;
  virtual absl::Status SignalEvent(Event* event) = 0;
  virtual absl::Status WaitEvent(Event* event, absl::Time deadline) = 0;
  virtual absl::Status FillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                                  ScalarValue pattern) = 0;
  virtual absl::Status DiscardBuffer(Buffer* buffer) = 0;
  // From the buffer into host memory at target + target_offset.
  virtual absl::Status ReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                  uint64_t target_offset, uint64_t length) = 0;
  // From host memory at source + source_offset into the buffer.
  virtual absl::Status WriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                                   uint64_t target_offset, uint64_t length) = 0;
  virtual absl::Status CopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                                  uint64_t target_offset, uint64_t length) = 0;
  virtual absl::Status Dispatch(const DispatchRequest& request) = 0;

  DeviceDriver* driver() const { return driver_; }
  const std::string& name() const { return name_; }
  DeviceQueueCaps caps() const { return caps_; }

  absl::Status ValidateCaps(DeviceQueueCaps required) const;
  absl::Status ValidateCompatibleMemoryType(Buffer* buffer, MemoryType required) const;
  absl::Status ValidateAccess(Buffer* buffer, MemoryAccess required) const;
  absl::Status ValidateUsage(Buffer* buffer, BufferUsage required) const;
  absl::Status ValidateRange(Buffer* buffer, uint64_t offset, uint64_t length) const;

  absl::Status ValidateSynchronize(const char* reason) const;
  // FailedPrecondition "Attempting to notify a fence already issued for
  // notification" for a bound fence.
  absl::Status ValidateNotifyFence(Fence* fence) const;
  absl::Status ValidateSignalEvent(Event* event) const;
  // InvalidArgument "Attempting to wait on an event that the queue cannot
  // wait on"; FailedPrecondition "Attempting to wait on an event that has not
  // been queued for signaling".
  absl::Status ValidateWaitEvent(Event* event, absl::Time deadline) const;
  // Also: InvalidArgument "Fill value length is not one of the supported
  // values (value_length=<n>)" and "Fill offset and/or length do not match the
  // natural alignment of the fill value (target_offset=.., length=..,
  // value_length=..)".
  absl::Status ValidateFillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                                  ScalarValue pattern) const;
  absl::Status ValidateDiscardBuffer(Buffer* buffer) const;
  absl::Status ValidateReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                  uint64_t target_offset, uint64_t length) const;
  absl::Status ValidateWriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                                   uint64_t target_offset, uint64_t length) const;
  // Also: PermissionDenied "At least one buffer must be device-visible for a
  // copy; source_buffer=<type>, target_buffer=<type>" and InvalidArgument
  // "Source and target ranges overlap within the same buffer".
  absl::Status ValidateCopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                                  uint64_t target_offset, uint64_t length) const;
  // Caps kDispatch; the executable's driver must be this queue's
  // (InvalidArgument "Using a device executable on a driver different than the
  // one it was registered on"); the variant must exist and the bindings match
  // its edges in number; the predication, input and output bindings are
  // checked for kDeviceVisible, kRead/kWrite and kDispatch (a failed
  // memory-type check names the binding); no output may share bytes with an
  // input (InvalidArgument "Input and output buffer ranges overlap; I/O
  // buffers must not overlap").
  absl::Status ValidateDispatch(const DispatchRequest& request) const;

 protected:
  DeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps);

 private:
  DeviceDriver* const driver_;
  const std::string name_;
  const DeviceQueueCaps caps_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_QUEUE_H_
