/*
 * Holds the request checks that queue implementations share; nothing here performs a request. The
 * small validators each test one property of the queue or of a buffer, and the per-request ones
 * log the call and, where needed, chain them, stopping at the first error. The order is therefore
 * visible to callers: a request that breaks two rules reports only the earlier one. Buffer limits
 * come from the buffer itself, while CanUseBuffer and CanWaitEvent let the concrete queue add its
 * own.
 */
#include "tolvane/device/inference/device_queue.h"

#include <sstream>

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// The numbers must stay equal to the DeviceQueueCaps enumerators, because DeviceQueueCapsString
// passes the raw bits. A value of 3 matches both entries.
constexpr BitfieldName kQueueCapsNames[] = {{1, "kTransfer"}, {2, "kDispatch"}};

// Taking const void* makes the stream print the address; a char pointer streamed directly would be
// read as a string.
std::string PointerText(const void* pointer) {
  std::ostringstream os;
  os << pointer;
  return os.str();
}

// Dereferences the buffer, so callers must rule out a null binding first, as the lambda in
// ValidateDispatch does.
std::string BindingText(const BufferBinding& binding) {
  return absl::StrCat(binding.attr.DebugStringShort(), " ", binding.buffer->DebugStringShort());
}

}  // namespace

std::string DeviceQueueCapsString(DeviceQueueCaps caps) {
  return FormatBitfieldValue(static_cast<uint32_t>(caps), kQueueCapsNames);
}

DeviceQueue::DeviceQueue(DeviceDriver* driver, std::string name, DeviceQueueCaps caps)
    : driver_(driver), name_(std::move(name)), caps_(caps) {}

absl::Status DeviceQueue::ValidateCaps(DeviceQueueCaps required) const {
  // Every required bit must be present and extra ones do no harm: a queue with caps 3 passes a
  // required 1, while one with caps 1 fails a required 2.
  if (!AllBitsSet(caps_, required)) {
    return absl::FailedPreconditionError(absl::StrCat("Operation requires caps ",
                                                      DeviceQueueCapsString(required),
                                                      " but queue only supports ",
                                                      DeviceQueueCapsString(caps_)));
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateCompatibleMemoryType(Buffer* buffer, MemoryType required) const {
  return buffer->ValidateCompatibleMemoryType(required);
}

absl::Status DeviceQueue::ValidateAccess(Buffer* buffer, MemoryAccess required) const {
  if (!AllBitsSet(buffer->allowed_access(), required)) {
    return absl::PermissionDeniedError(absl::StrCat(
        "The buffer does not support the requested access type; buffer allows ",
        MemoryAccessString(buffer->allowed_access()), ", operation requires ",
        MemoryAccessString(required)));
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateUsage(Buffer* buffer, BufferUsage required) const {
  // Two parties must agree. The queue's own CanUseBuffer is asked first, then the buffer checks
  // the usage it was allocated with, so a buffer that the queue accepts can still be refused
  // below.
  if (!CanUseBuffer(buffer, required)) {
    return absl::PermissionDeniedError(absl::StrCat(
        "Requested usage of ", buffer->DebugString(),
        " is not supported for the buffer on this queue; buffer allows ",
        BufferUsageString(buffer->usage()), ", queue requires ", BufferUsageString(required)));
  }
  return buffer->ValidateUsage(required);
}

absl::Status DeviceQueue::ValidateRange(Buffer* buffer, uint64_t offset, uint64_t length) const {
  const uint64_t byte_length = buffer->byte_length();
  // Must come first, as it keeps byte_length - offset below from wrapping around. An offset equal
  // to byte_length passes here and is then valid only with length 0.
  if (byte_length < offset) {
    return absl::OutOfRangeError(absl::StrCat(
        "Attempted to access an address off the end of the valid buffer range (offset=", offset,
        ", length=", length, ", buffer byte_length=", byte_length, ")"));
  }
  // Comparing with the remaining bytes avoids testing offset + length, which could overflow. For a
  // buffer of 16 bytes and offset 12, length 4 passes (4 > 4 is false), while 5 fails and is
  // reported with end(inc)=16.
  if (length != 0 && length > byte_length - offset) {
    return absl::OutOfRangeError(absl::StrCat(
        "Attempted to access an address outside of the valid buffer range (offset=", offset,
        ", length=", length, ", end(inc)=", offset + length - 1,
        ", buffer byte_length=", byte_length, ")"));
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateSynchronize(const char*) const {
  VLOG(3) << "DeviceQueue::Synchronize()";
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateNotifyFence(Fence* fence) const {
  VLOG(3) << "DeviceQueue::NotifyFence('" << fence->DebugString() << "')";
  // This only tests the fence's state and does not bind it, so the same fence keeps passing until
  // something else binds it.
  if (fence->is_bound()) {
    return absl::FailedPreconditionError(
        "Attempting to notify a fence already issued for notification");
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateSignalEvent(Event* event) const {
  VLOG(3) << "DeviceQueue::SignalEvent('" << event->DebugString() << "')";
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateWaitEvent(Event* event, absl::Time) const {
  VLOG(3) << "DeviceQueue::WaitEvent('" << event->DebugString() << "')";
  // Whether the queue can wait on the event at all is settled before the event's state, so an
  // unsuitable event gives InvalidArgument even if it is also not live. The deadline plays no part
  // in validation.
  if (!CanWaitEvent(event)) {
    return absl::InvalidArgumentError("Attempting to wait on an event that the queue cannot wait on");
  }
  if (!event->is_live()) {
    return absl::FailedPreconditionError(
        "Attempting to wait on an event that has not been queued for signaling");
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateFillBuffer(Buffer* target, uint64_t target_offset,
                                             uint64_t length, ScalarValue pattern) const {
  VLOG(3) << "DeviceQueue::FillBuffer(" << target->DebugString() << ", " << target_offset << ", "
          << length << ", ??, " << pattern.DebugString() << ")";
  TOLVANE_RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(target, MemoryType::kDeviceVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(target, MemoryAccess::kWrite));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(target, BufferUsage::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateRange(target, target_offset, length));
  // An invalid type maps to size 0, which the next check rejects. DataTypeSize is thus called only
  // for valid types, and the modulo further down cannot divide by zero.
  const size_t value_length = IsValidDataType(pattern.type) ? DataTypeSize(pattern.type) : 0;
  if (value_length != 1 && value_length != 2 && value_length != 4) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Fill value length is not one of the supported values (value_length=", value_length,
        ")"));
  }
  // Both must be whole multiples of the value size. With a 4-byte value, offset 8 and length 12
  // pass, while offset 6 fails because 6 % 4 is 2. Length 0 passes.
  if (target_offset % value_length != 0 || length % value_length != 0) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Fill offset and/or length do not match the natural alignment of the fill value "
        "(target_offset=",
        target_offset, ", length=", length, ", value_length=", value_length, ")"));
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateDiscardBuffer(Buffer* buffer) const {
  VLOG(3) << "DeviceQueue::DiscardBuffer(" << buffer->DebugString() << ")";
  TOLVANE_RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(buffer, MemoryType::kDeviceVisible));
  // No particular usage bit is asked for, but the call still lets CanUseBuffer refuse the buffer.
  // A discard takes no offset or length, so there is no range to check.
  return ValidateUsage(buffer, BufferUsage{0});
}

absl::Status DeviceQueue::ValidateReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                                             uint64_t target_offset, uint64_t length) const {
  VLOG(3) << "DeviceQueue::ReadBuffer(" << source->DebugString() << ", " << source_offset << ", "
          << PointerText(target) << ", " << target_offset << ", " << length << ")";
  TOLVANE_RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(source, MemoryType::kDeviceVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(source, MemoryAccess::kRead));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(source, BufferUsage::kTransfer));
  // Only the buffer side is checked. The host pointer and target_offset are just logged, so the
  // caller must guarantee room for length bytes at target + target_offset.
  return ValidateRange(source, source_offset, length);
}

absl::Status DeviceQueue::ValidateWriteBuffer(const void* source, uint64_t source_offset,
                                              Buffer* target, uint64_t target_offset,
                                              uint64_t length) const {
  VLOG(3) << "DeviceQueue::WriteBuffer(" << PointerText(source) << ", " << source_offset << ", "
          << target->DebugString() << ", " << target_offset << ", " << length << ")";
  TOLVANE_RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateCompatibleMemoryType(target, MemoryType::kDeviceVisible));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(target, MemoryAccess::kWrite));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(target, BufferUsage::kTransfer));
  // As with reads, the host side is the caller's duty: length bytes must be readable from source +
  // source_offset.
  return ValidateRange(target, target_offset, length);
}

absl::Status DeviceQueue::ValidateCopyBuffer(Buffer* source, uint64_t source_offset,
                                             Buffer* target, uint64_t target_offset,
                                             uint64_t length) const {
  VLOG(3) << "DeviceQueue::CopyBuffer(" << source->DebugString() << ", " << source_offset << ", "
          << target->DebugString() << ", " << target_offset << ", " << length << ")";
  TOLVANE_RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kTransfer));
  // One device-visible side is enough, so this test on the pair stands in for the per-buffer
  // memory type check. Only a copy where neither side qualifies is refused.
  if (!AllBitsSet(source->memory_type(), MemoryType::kDeviceVisible) &&
      !AllBitsSet(target->memory_type(), MemoryType::kDeviceVisible)) {
    return absl::PermissionDeniedError(absl::StrCat(
        "At least one buffer must be device-visible for a copy; source_buffer=",
        MemoryTypeString(source->memory_type()),
        ", target_buffer=", MemoryTypeString(target->memory_type())));
  }
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(source, MemoryAccess::kRead));
  TOLVANE_RETURN_IF_ERROR(ValidateAccess(target, MemoryAccess::kWrite));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(source, BufferUsage::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateUsage(target, BufferUsage::kTransfer));
  TOLVANE_RETURN_IF_ERROR(ValidateRange(source, source_offset, length));
  TOLVANE_RETURN_IF_ERROR(ValidateRange(target, target_offset, length));
  // Runs once both ranges are known to fit their buffers. A copy within one buffer is allowed as
  // long as its two ranges are disjoint.
  if (Buffer::DoesOverlap(source, source_offset, length, target, target_offset, length)) {
    return absl::InvalidArgumentError("Source and target ranges overlap within the same buffer");
  }
  return absl::OkStatus();
}

absl::Status DeviceQueue::ValidateDispatch(const DispatchRequest& request) const {
  VLOG(3) << "DeviceQueue::Dispatch(?)";
  TOLVANE_RETURN_IF_ERROR(ValidateCaps(DeviceQueueCaps::kDispatch));
  // Drivers are compared by address with the one this queue was built with. The request must carry
  // an executable, since it is dereferenced here.
  if (request.executable->driver() != driver_) {
    return absl::InvalidArgumentError(
        "Using a device executable on a driver different than the one it was registered on");
  }
  const auto& variants = request.executable->variants();
  // The sign is tested before the cast, which would turn -1 into a huge size_t. With 2 variants, 0
  // and 1 pass and 2 fails. The indexing below relies on this check.
  if (request.variant < 0 || static_cast<size_t>(request.variant) >= variants.size()) {
    return absl::InvalidArgumentError(absl::StrCat("Dispatch of variant ", request.variant,
                                                   " of an executable with ", variants.size(),
                                                   " variants"));
  }
  const DeviceExecutable::Variant& variant = variants[request.variant];
  // The counts must match exactly: a variant with 2 inputs refuses 1 binding as well as 3.
  if (request.input_buffers.size() != variant.input_attrs.size() ||
      request.output_buffers.size() != variant.output_attrs.size()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Dispatch binds ", request.input_buffers.size(), " inputs and ",
        request.output_buffers.size(), " outputs to a variant with ", variant.input_attrs.size(),
        " and ", variant.output_attrs.size()));
  }
  // Shared by the predication, input and output bindings. The null test must stay first because
  // the later steps, BindingText included, use the buffer. TOLVANE_RETURN_IF_ERROR leaves only the
  // lambda, so each call site has to pass the status on.
  auto check = [this](const BufferBinding& binding, const char* what, MemoryAccess access) {
    if (binding.buffer == nullptr) {
      return absl::InvalidArgumentError(absl::StrCat("No ", what, " bound"));
    }
    absl::Status status = ValidateCompatibleMemoryType(binding.buffer, MemoryType::kDeviceVisible);
    if (!status.ok()) return AnnotateStatus(status, absl::StrCat(what, ": ", BindingText(binding)));
    TOLVANE_RETURN_IF_ERROR(ValidateAccess(binding.buffer, access));
    return ValidateUsage(binding.buffer, BufferUsage::kDispatch);
  };
  // Predication is optional, so a null buffer skips the check here, whereas a null input or output
  // is an error inside the lambda.
  if (request.predication.buffer != nullptr) {
    TOLVANE_RETURN_IF_ERROR(check(request.predication, "predication buffer", MemoryAccess::kRead));
  }
  for (const BufferBinding& input : request.input_buffers) {
    TOLVANE_RETURN_IF_ERROR(check(input, "input buffer", MemoryAccess::kRead));
  }
  for (const BufferBinding& output : request.output_buffers) {
    TOLVANE_RETURN_IF_ERROR(check(output, "output buffer", MemoryAccess::kWrite));
  }
  // Each output is compared with each input over the whole of both buffers, so 2 outputs and 3
  // inputs take up to 6 comparisons. This must follow the loops above, which have ruled out null
  // buffers.
  for (const BufferBinding& output : request.output_buffers) {
    for (const BufferBinding& input : request.input_buffers) {
      if (Buffer::DoesOverlap(output.buffer, 0, kWholeBuffer, input.buffer, 0, kWholeBuffer)) {
        return absl::InvalidArgumentError(
            "Input and output buffer ranges overlap; I/O buffers must not overlap");
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
