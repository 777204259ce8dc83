/*
 * Stands in for a device by doing each request at once in host memory and logging it. A driver
 * owns one allocator and its queues, and hands out executables once their target and blob formats
 * pass. A queue method validates its arguments, finds addresses through RawBytes where it touches
 * memory, does the work and calls Done last, so an early error return leaves no log entry. The log
 * and the list of loads belong to the driver and are guarded by its mutex.
 */
#include "tools/pipeline/fake_device_driver.h"

#include <algorithm>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/buffer_conversion.h"
#include "tolvane/device/inference/deferred_buffer.h"
#include "tolvane/device/inference/status_util.h"

namespace tools {
namespace {

using namespace ::tolvane::device::inference;  // NOLINT: a test tool of the runtime

// LoadExecutable admits just these two formats, and Run treats whatever is not identity as a sum,
// so a new format needs a change in both places.
constexpr char kIdentity[] = "fake_identity";
constexpr char kSum[] = "fake_sum";

class FakeDeviceAllocator : public Allocator {
 public:
  explicit FakeDeviceAllocator(bool host_visible) : host_visible_(host_visible) {}

  bool CanUseBufferLike(Allocator* source_allocator, MemoryType type, BufferUsage buffer_usage,
                        BufferUsage intended_usage) const override {
    const bool host_visible = AllBitsSet(type, MemoryType::kHostVisible);
    if (!AllBitsSet(type, MemoryType::kDeviceVisible)) return false;
    // Memory of another allocator is usable only when the host can see it. The allocator's own
    // memory passes here even if device-only, and is refused below just when mapping is intended.
    if (source_allocator != this && !host_visible) return false;
    if (!host_visible && AllBitsSet(intended_usage, BufferUsage::kMapping)) return false;
    // Dispatch is judged by the usage the buffer was made with, while mapping is judged by the
    // memory type alone.
    if (AllBitsSet(intended_usage, BufferUsage::kDispatch)) {
      return AllBitsSet(buffer_usage, BufferUsage::kDispatch);
    }
    return true;
  }

  // Usage and size play no part. Without host_visible_ a single host bit is enough to refuse:
  // device-visible plus host-coherent fails, device-visible alone passes.
  bool CanAllocate(MemoryType type, BufferUsage, size_t) const override {
    return AllBitsSet(type, MemoryType::kDeviceVisible) &&
           (host_visible_ || !AnyBitSet(type, MemoryType::kHostVisible | MemoryType::kHostCoherent |
                                                  MemoryType::kHostCached));
  }

  // Widens the flags rather than refusing: transfer usage is added in every case, host visibility
  // and mapping only for a host-visible device.
  absl::Status MakeCompatible(MemoryType* type, BufferUsage* usage) const override {
    if (host_visible_) {
      *type |= MemoryType::kHostVisible;
      *usage |= BufferUsage::kMapping;
    }
    *usage |= BufferUsage::kTransfer;
    return absl::OkStatus();
  }

  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType type, BufferUsage usage,
                                                   size_t size) override {
    if (!CanAllocate(type, usage, size)) return UnsupportedAllocation(type, usage, size);
    // Changes the by-value parameters, so the buffer carries the widened flags: a request for
    // dispatch usage alone yields a buffer with transfer usage too.
    TOLVANE_RETURN_IF_ERROR(MakeCompatible(&type, &usage));
    // The storage is a HostBuffer even when the type lacks host visibility. The type makes usage
    // checks treat it as out of the host's reach, while RawBytes can still get at it.
    return HostBuffer::AllocateZeroed(this, type, usage, size);
  }

 private:
  const bool host_visible_;
};

// The host address of byte `offset` of `buffer`'s range, for buffers whose
// allocation is host memory.
absl::StatusOr<uint8_t*> RawBytes(Buffer* buffer, uint64_t offset) {
  // A deferred buffer may not have its allocation yet, so it is resolved before allocated_buffer()
  // is asked for the owner.
  if (auto* deferred = dynamic_cast<DeferredBuffer*>(buffer); deferred != nullptr) {
    TOLVANE_RETURN_IF_ERROR(deferred->ResolveAllocation().status());
  }
  auto* owner = dynamic_cast<HostBuffer*>(buffer->allocated_buffer());
  if (owner == nullptr) {
    return absl::UnimplementedError(
        absl::StrCat("The fake device cannot reach the memory of ", buffer->DebugString()));
  }
  TOLVANE_ASSIGN_OR_RETURN(uint8_t * data, owner->GetDataPtr());
  // The buffer may be a range within a larger allocation, so both offsets add up: a range starting
  // at byte 64 with offset 16 gives byte 80 of the allocation. Bounds are not checked here;
  // callers must pass an offset inside the range.
  return data + buffer->byte_offset() + offset;
}

class FakeExecutable : public DeviceExecutable {
 public:
  FakeExecutable(DeviceDriver* driver, std::unique_ptr<ExecutableFile> file)
      : DeviceExecutable(driver, std::move(file)) {}

  std::string name() const {
    return def()->name() != nullptr ? def()->name()->str() : std::string();
  }

  absl::Status Run(const DeviceQueue::DispatchRequest& request) const {
    // The blob and its format need no null check, because LoadExecutable, which creates these
    // executables, turns away variants that lack either.
    const std::string format = variants()[request.variant].def->blob()->format()->str();
    if (format == kIdentity) {
      const size_t count = std::min(request.input_buffers.size(), request.output_buffers.size());
      for (size_t i = 0; i < request.output_buffers.size(); ++i) {
        Buffer* out = request.output_buffers[i].buffer;
        TOLVANE_ASSIGN_OR_RETURN(uint8_t * target, RawBytes(out, 0));
        // Zeroing the whole output first settles the cases the copy does not fill: an output
        // without a matching input stays zero, and an 8-byte input to a 12-byte output leaves the
        // last 4 bytes zero.
        std::memset(target, 0, out->byte_length());
        if (i >= count) continue;
        Buffer* in = request.input_buffers[i].buffer;
        TOLVANE_ASSIGN_OR_RETURN(uint8_t * source, RawBytes(in, 0));
        std::memcpy(target, source, std::min(in->byte_length(), out->byte_length()));
      }
      return absl::OkStatus();
    }
    return Sum(request);
  }

 private:
  // Adds in float, so inputs of different types or quantization can be mixed, and converts to the
  // output's type at the end. With no inputs, the output gets the converted form of 0.
  static absl::Status Sum(const DeviceQueue::DispatchRequest& request) {
    const TensorAttr floats(DataType::kFloat32, Shape());
    for (const BufferBinding& output : request.output_buffers) {
      // The element count comes from the buffer's length, not from the attribute's shape, so the
      // larger buffers of a strided variant are covered without looking at the stride.
      const size_t count = output.buffer->byte_length() / DataTypeSize(output.attr.data_type);
      std::vector<float> sum(count, 0.0f);
      for (const BufferBinding& input : request.input_buffers) {
        const size_t size = DataTypeSize(input.attr.data_type);
        std::vector<float> values(input.buffer->byte_length() / size);
        TOLVANE_ASSIGN_OR_RETURN(uint8_t * bytes, RawBytes(input.buffer, 0));
        TOLVANE_RETURN_IF_ERROR(ConvertBufferData(
            input.attr, absl::MakeConstSpan(bytes, values.size() * size), floats,
            absl::MakeSpan(reinterpret_cast<uint8_t*>(values.data()), values.size() * 4)));
        // Stops at the shorter of the two: inputs [1, 2, 3, 4] and [10, 20] give [11, 22, 3, 4]
        // for an output of four elements, and surplus input elements are ignored.
        for (size_t i = 0; i < std::min(count, values.size()); ++i) sum[i] += values[i];
      }
      TOLVANE_ASSIGN_OR_RETURN(uint8_t * target, RawBytes(output.buffer, 0));
      TOLVANE_RETURN_IF_ERROR(ConvertBufferData(
          floats, absl::MakeConstSpan(reinterpret_cast<const uint8_t*>(sum.data()), count * 4),
          output.attr, absl::MakeSpan(target, count * DataTypeSize(output.attr.data_type))));
    }
    return absl::OkStatus();
  }
};

class FakeDeviceQueue : public DeviceQueue {
 public:
  FakeDeviceQueue(FakeDeviceDriver* driver, std::string name, DeviceQueueCaps caps)
      : DeviceQueue(driver, std::move(name), caps), fake_driver_(driver) {}

  // Beyond what the allocator accepts, host-visible buffers are allowed for transfers, which lets
  // plain host memory that the device cannot see be a source or target of a copy.
  bool CanUseBuffer(Buffer* buffer, BufferUsage usage) const override {
    return driver()->allocator()->CanUseBuffer(buffer, usage) ||
           (AllBitsSet(usage, BufferUsage::kTransfer) &&
            AllBitsSet(buffer->memory_type(), MemoryType::kHostVisible));
  }
  // WaitEvent blocks on the event's own wait handle, so it needs nothing specific to this driver's
  // events.
  bool CanWaitEvent(Event*) const override { return true; }

  // There is nothing to wait for, since each request on this queue finishes before its method
  // returns; the call is only validated and logged.
  absl::Status Synchronize(const char* reason) override {
    TOLVANE_RETURN_IF_ERROR(ValidateSynchronize(reason));
    return Done("synchronize");
  }
  absl::Status NotifyFence(Fence* fence) override {
    TOLVANE_RETURN_IF_ERROR(ValidateNotifyFence(fence));
    TOLVANE_RETURN_IF_ERROR(fence->Notify());
    return Done(absl::StrCat("notify ", fence->DebugString()));
  }
  absl::Status SignalEvent(Event* event) override {
    TOLVANE_RETURN_IF_ERROR(ValidateSignalEvent(event));
    TOLVANE_RETURN_IF_ERROR(event->Signal());
    return Done(absl::StrCat("signal ", event->DebugString()));
  }
  // Blocks the calling thread until the event is signalled or the deadline passes. The signal must
  // therefore have happened already or come from another thread; a failed wait returns its error
  // and is not logged.
  absl::Status WaitEvent(Event* event, absl::Time deadline) override {
    TOLVANE_RETURN_IF_ERROR(ValidateWaitEvent(event, deadline));
    WaitHandle handle = event->OnSignal();
    WaitHandle* handles[] = {&handle};
    TOLVANE_RETURN_IF_ERROR(WaitHandle::WaitAll(handles, deadline));
    return Done(absl::StrCat("wait ", event->DebugString()));
  }
  absl::Status FillBuffer(Buffer* target, uint64_t target_offset, uint64_t length,
                          ScalarValue pattern) override {
    TOLVANE_RETURN_IF_ERROR(ValidateFillBuffer(target, target_offset, length, pattern));
    TOLVANE_ASSIGN_OR_RETURN(uint8_t * bytes, RawBytes(target, target_offset));
    const absl::Span<const uint8_t> value = pattern.GetSpan();
    // Copies whole patterns, so length has to be a multiple of the pattern size: 12 bytes with a
    // 4-byte pattern take copies at 0, 4 and 8. A length of 0 writes nothing.
    for (uint64_t i = 0; i < length; i += value.size()) {
      std::memcpy(bytes + i, value.data(), value.size());
    }
    return Done(absl::StrCat("fill ", target->allocated_buffer()->debug_name()));
  }
  // Leaves the bytes as they are; only the validation and the log entry show that a discard took
  // place.
  absl::Status DiscardBuffer(Buffer* buffer) override {
    TOLVANE_RETURN_IF_ERROR(ValidateDiscardBuffer(buffer));
    return Done(absl::StrCat("discard ", buffer->allocated_buffer()->debug_name()));
  }
  absl::Status ReadBuffer(Buffer* source, uint64_t source_offset, void* target,
                          uint64_t target_offset, uint64_t length) override {
    TOLVANE_RETURN_IF_ERROR(
        ValidateReadBuffer(source, source_offset, target, target_offset, length));
    TOLVANE_ASSIGN_OR_RETURN(uint8_t * bytes, RawBytes(source, source_offset));
    // The two offsets are applied in different places: source_offset has already gone into the
    // address from RawBytes, while target_offset is added to the plain host pointer here.
    std::memcpy(static_cast<uint8_t*>(target) + target_offset, bytes, length);
    return Done(absl::StrCat("read ", source->allocated_buffer()->debug_name()));
  }
  absl::Status WriteBuffer(const void* source, uint64_t source_offset, Buffer* target,
                           uint64_t target_offset, uint64_t length) override {
    TOLVANE_RETURN_IF_ERROR(
        ValidateWriteBuffer(source, source_offset, target, target_offset, length));
    TOLVANE_ASSIGN_OR_RETURN(uint8_t * bytes, RawBytes(target, target_offset));
    std::memcpy(bytes, static_cast<const uint8_t*>(source) + source_offset, length);
    return Done(absl::StrCat("write ", target->allocated_buffer()->debug_name()));
  }
  absl::Status CopyBuffer(Buffer* source, uint64_t source_offset, Buffer* target,
                          uint64_t target_offset, uint64_t length) override {
    TOLVANE_RETURN_IF_ERROR(
        ValidateCopyBuffer(source, source_offset, target, target_offset, length));
    TOLVANE_ASSIGN_OR_RETURN(uint8_t * from, RawBytes(source, source_offset));
    TOLVANE_ASSIGN_OR_RETURN(uint8_t * to, RawBytes(target, target_offset));
    // Source and target may be ranges of one allocation, so the copy uses memmove, which allows
    // overlap.
    std::memmove(to, from, length);
    return Done(absl::StrCat("copy ", source->allocated_buffer()->debug_name(), " ",
                             target->allocated_buffer()->debug_name()));
  }
  absl::Status Dispatch(const DispatchRequest& request) override {
    TOLVANE_RETURN_IF_ERROR(ValidateDispatch(request));
    // The cast is unchecked: the executable has to be one that a fake driver's LoadExecutable
    // returned.
    const auto* executable = static_cast<const FakeExecutable*>(request.executable);
    const std::string what = absl::StrCat(executable->name(), ":", request.variant);
    if (request.predication.buffer != nullptr) {
      TOLVANE_ASSIGN_OR_RETURN(uint8_t * flag, RawBytes(request.predication.buffer, 0));
      // Only the first byte of the predication range is read. A skipped dispatch still succeeds
      // and leaves the output buffers with their former contents; without a predication buffer the
      // dispatch always goes ahead.
      if (*flag == 0) return Done(absl::StrCat("skip ", what));
    }
    TOLVANE_RETURN_IF_ERROR(executable->Run(request));
    return Done(absl::StrCat("dispatch ", what));
  }

 private:
  // Puts the queue's name in front, giving entries such as "fake1 dispatch encoder:0". Call it
  // only after the work has succeeded, since the log is meant to hold no failed requests.
  absl::Status Done(const std::string& what) {
    fake_driver_->Record(absl::StrCat(name(), " ", what));
    return absl::OkStatus();
  }

  // Not owned: the driver owns its queues. Kept under its own type because Record is a method of
  // FakeDeviceDriver.
  FakeDeviceDriver* const fake_driver_;
};

}  // namespace

// The base class is initialized before the members, so options.name is read before options is
// moved from. From there on the constructor uses options_, which is declared ahead of allocator_
// and so is ready for it.
FakeDeviceDriver::FakeDeviceDriver(FakeDriverOptions options)
    : DeviceDriver(options.name),
      options_(std::move(options)),
      allocator_(std::make_unique<FakeDeviceAllocator>(options_.host_visible_memory)) {
  // Dispatch queues take the first places in queues_ and the transfer queue, if there is one, the
  // place after them; dispatch_queues() relies on this when it indexes from 0.
  for (int i = 0; i < options_.dispatch_queue_count; ++i) {
    queues_.push_back(std::make_unique<FakeDeviceQueue>(this, absl::StrCat(name(), i),
                                                        options_.dispatch_caps));
  }
  if (options_.separate_transfer_queue) {
    queues_.push_back(std::make_unique<FakeDeviceQueue>(this, absl::StrCat(name(), "_t"),
                                                        DeviceQueueCaps::kTransfer));
    // The queue is held by unique_ptr, so this pointer stays good for as long as the driver keeps
    // the queue.
    transfer_queue_ = queues_.back().get();
  }
}

// Members are destroyed in reverse order of declaration, so the queues go before the allocator.
FakeDeviceDriver::~FakeDeviceDriver() = default;

Allocator* FakeDeviceDriver::allocator() const { return allocator_.get(); }

std::vector<DeviceQueue*> FakeDeviceDriver::dispatch_queues() const {
  std::vector<DeviceQueue*> queues;
  for (int i = 0; i < options_.dispatch_queue_count; ++i) queues.push_back(queues_[i].get());
  return queues;
}

// Null when the options ask for no separate transfer queue.
DeviceQueue* FakeDeviceDriver::transfer_queue() const { return transfer_queue_; }

absl::StatusOr<std::unique_ptr<DeviceExecutable>> FakeDeviceDriver::LoadExecutable(
    std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement> placements) {
  const ExecutableDef* def = file->root();
  TOLVANE_ASSIGN_OR_RETURN(const Target target, Target::FromDef(def->target()));
  if (!CanLoadExecutableWithTarget(target)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Driver '", name(), "' cannot load an executable for ", target.ToString()));
  }
  // An executable without a variants table passes this check and loads with nothing to dispatch.
  if (def->variants() != nullptr) {
    for (const ExecutableVariantDef* variant : *def->variants()) {
      // A missing blob or format is read as an empty name, which matches neither known format, so
      // it ends in the same error as an unknown one.
      const std::string format = variant->blob() != nullptr && variant->blob()->format() != nullptr
                                     ? variant->blob()->format()->str()
                                     : std::string();
      if (format != kIdentity && format != kSum) {
        return absl::InvalidArgumentError(
            absl::StrCat("Unsupported executable format '", format, "'"));
      }
    }
  }
  std::string placement_text;
  for (const DevicePlacement& placement : placements) {
    // Joins the placements with single spaces. An empty list still adds an entry to loads_, so its
    // size equals the number of accepted loads.
    absl::StrAppend(&placement_text, placement_text.empty() ? "" : " ", placement.ToString());
  }
  {
    // Reached only after the checks above, so refused executables are not listed. The inner scope
    // releases the lock before the executable is built.
    absl::MutexLock lock(&mutex_);
    loads_.push_back(placement_text);
  }
  return std::unique_ptr<DeviceExecutable>(std::make_unique<FakeExecutable>(this, std::move(file)));
}

// Returns a copy made under the lock, so a caller can go through it while queues keep recording.
std::vector<std::string> FakeDeviceDriver::requests() const {
  absl::MutexLock lock(&mutex_);
  return requests_;
}

// Clears the request log only; the list of loads is kept.
void FakeDeviceDriver::ClearRequests() {
  absl::MutexLock lock(&mutex_);
  requests_.clear();
}

std::vector<std::string> FakeDeviceDriver::loads() const {
  absl::MutexLock lock(&mutex_);
  return loads_;
}

// Queues may be driven from several threads, so entries stand in the order in which their threads
// took the lock.
void FakeDeviceDriver::Record(std::string request) {
  absl::MutexLock lock(&mutex_);
  requests_.push_back(std::move(request));
}

absl::Status RegisterFakeDriver(DeviceDriverRegistry* registry, FakeDriverOptions options) {
  const std::string name = options.name;
  // The factory holds its own copy of the options, so it can run after this function returns, and
  // each run makes a new driver with its own memory and logs.
  return registry->Register(name, [options]() -> absl::StatusOr<std::unique_ptr<DeviceDriver>> {
    return std::unique_ptr<DeviceDriver>(std::make_unique<FakeDeviceDriver>(options));
  });
}

// Fills in only the blob's format, since that alone selects the computation. The format is not
// checked here: an unknown one is refused when LoadExecutable sees it.
PipelineVariant FakeVariant(std::string format, int32_t dispatch_stride,
                            std::vector<PipelineEdge> inputs, std::vector<PipelineEdge> outputs) {
  PipelineVariant variant;
  variant.dispatch_stride = dispatch_stride;
  variant.inputs = std::move(inputs);
  variant.outputs = std::move(outputs);
  variant.blob = PipelineBlob{std::move(format), {}, ""};
  return variant;
}

}  // namespace tools
