/*
 * Checks what device queues of a fake driver accept and refuse, and the exact status each refusal
 * carries. Only the Validate calls are exercised: no transfer or dispatch is submitted to a queue.
 * One fixture supplies the driver, its transfer queue and its first dispatch queue; a second
 * builds on it and loads a small executable, so that dispatch requests can be checked too. The
 * larger tests gather actual and expected statuses in a table and compare them in a loop at the
 * end, so a change to an error message has to be made here as well.
 */
#include "tolvane/device/inference/device_queue.h"

#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/host_local_allocator.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Known bits are joined by "|" and whatever remains is printed as one hexadecimal number with an
// "h" after it. So 7 is 1 + 2 + 4 and gives both names and "4h", while 12 has neither known bit
// and gives "ch" alone. No bits at all give an empty string, not a word for none.
TEST(DeviceQueueTest, CapsText) {
  const struct {
    uint32_t caps;
    const char* text;
  } kCases[] = {{3, "kTransfer|kDispatch"}, {1, "kTransfer"}, {0, ""},
                {7, "kTransfer|kDispatch|4h"}, {12, "ch"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(DeviceQueueCapsString(static_cast<DeviceQueueCaps>(c.caps)), c.text);
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with a driver and queues of
// its own.
class DeviceQueueValidationTest : public ::testing::Test {
 protected:
  DeviceQueueValidationTest() : driver_(Options()) {}

  // Static, because the constructor calls it to initialize driver_, before any member exists.
  static tools::FakeDriverOptions Options() {
    tools::FakeDriverOptions options;
    options.host_visible_memory = true;
    return options;
  }
  // The result is dereferenced without a check, so the allocation has to succeed. The default
  // usage names only kDispatch, yet BufferRequests expects the transfer queue to accept such a
  // buffer for fills and copies.
  std::shared_ptr<Buffer> DeviceBuffer(size_t size,
                                       BufferUsage usage = BufferUsage::kDispatch) {
    return *driver_.allocator()->Allocate(MemoryType::kDeviceLocal, usage, size);
  }
  DeviceQueue* transfer() { return driver_.transfer_queue(); }
  DeviceQueue* dispatch() { return driver_.dispatch_queues()[0]; }

  tools::FakeDeviceDriver driver_;
};

// One 16-byte device buffer serves most cases; the other buffers each bring one property that
// should lead to a refusal.
TEST_F(DeviceQueueValidationTest, BufferRequests) {
  auto buffer = DeviceBuffer(16);
  // Two separate host buffers, so that the copy between them can only be refused for its memory
  // types and not as an overlap within one buffer.
  auto heap_a = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  auto heap_b = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  // Backs `foreign`, so it has to outlive it; it is also the source that `read_only` is filled
  // from.
  std::vector<uint8_t> device_bytes(16);
  // It claims device-local memory, every access and every usage, which leaves its origin outside
  // this driver's allocator as the ground for refusing it.
  auto foreign = *Buffer::WrapMutable(MemoryType::kDeviceLocal, MemoryAccess::kAll,
                                      BufferUsage::kAll, device_bytes.data(), 16);
  // Allows kRead alone, so a write of 4 bytes that lies well within its range still fails.
  auto read_only = *driver_.allocator()->AllocateCopy(
      MemoryType::kDeviceLocal, BufferUsage::kDispatch, MemoryAccess::kRead,
      device_bytes.data(), 16);
  uint8_t host[16];
  // The width of the value sets the alignment a fill needs. Offset 2 and length 6 are both
  // multiples of 2 and pass with the 16-bit value; length 6 is not a multiple of 4 and fails with
  // the 32-bit one.
  const ScalarValue i16 = ScalarValue::Of(int16_t{1});
  const ScalarValue i32 = ScalarValue::Of(int32_t{1});
  // The validators run while this table is built, before the loop compares anything. On 16 bytes,
  // offset 16 with length 0 is still valid, length 1 there ends at byte 16 and fails, and offset
  // 17 fails even when empty, with a message of its own. ValidateRange takes kWholeBuffer as a
  // plain number and does not resolve it to the buffer's size. The copy within one buffer reads
  // bytes 0 to 7 and writes 4 to 11, which share 4 to 7; the same offsets pass when the target is
  // another buffer.
  const struct {
    const char* name;
    absl::Status actual;
    absl::Status expected;
  } kCases[] = {
      {"fill on a dispatch queue", dispatch()->ValidateFillBuffer(buffer.get(), 0, 4, i32),
       absl::FailedPreconditionError(
           "Operation requires caps kTransfer but queue only supports kDispatch")},
      {"end with nothing", transfer()->ValidateRange(buffer.get(), 16, 0), absl::OkStatus()},
      {"middle", transfer()->ValidateRange(buffer.get(), 8, 8), absl::OkStatus()},
      {"one past the end", transfer()->ValidateRange(buffer.get(), 16, 1),
       absl::OutOfRangeError("Attempted to access an address outside of the valid buffer range "
                             "(offset=16, length=1, end(inc)=16, buffer byte_length=16)")},
      {"off the end", transfer()->ValidateRange(buffer.get(), 17, 0),
       absl::OutOfRangeError("Attempted to access an address off the end of the valid buffer "
                             "range (offset=17, length=0, buffer byte_length=16)")},
      {"whole buffer taken literally", transfer()->ValidateRange(buffer.get(), 0, kWholeBuffer),
       absl::OutOfRangeError(absl::StrCat(
           "Attempted to access an address outside of the valid buffer range (offset=0, length=",
           kWholeBuffer, ", end(inc)=", kWholeBuffer - 1, ", buffer byte_length=16)"))},
      {"16-bit fill aligned", transfer()->ValidateFillBuffer(buffer.get(), 2, 6, i16),
       absl::OkStatus()},
      {"16-bit fill at 1", transfer()->ValidateFillBuffer(buffer.get(), 1, 6, i16),
       absl::InvalidArgumentError("Fill offset and/or length do not match the natural alignment "
                                  "of the fill value (target_offset=1, length=6, "
                                  "value_length=2)")},
      {"32-bit fill of 6", transfer()->ValidateFillBuffer(buffer.get(), 0, 6, i32),
       absl::InvalidArgumentError("Fill offset and/or length do not match the natural alignment "
                                  "of the fill value (target_offset=0, length=6, "
                                  "value_length=4)")},
      {"fill of a host-only buffer", transfer()->ValidateFillBuffer(heap_a.get(), 0, 4, i32),
       absl::PermissionDeniedError("Buffer memory type is not compatible with the requested "
                                   "operation; buffer has kHostLocal, operation requires "
                                   "kDeviceVisible")},
      {"write read-only", transfer()->ValidateWriteBuffer(host, 0, read_only.get(), 0, 4),
       absl::PermissionDeniedError("The buffer does not support the requested access type; "
                                   "buffer allows kRead, operation requires kWrite")},
      {"device memory of another allocator", transfer()->ValidateReadBuffer(foreign.get(), 0, host,
                                                                            0, 4),
       absl::PermissionDeniedError(absl::StrCat(
           "Requested usage of ", foreign->DebugString(),
           " is not supported for the buffer on this queue; buffer allows kAll, queue requires "
           "kTransfer"))},
      {"copy between host-only buffers",
       transfer()->ValidateCopyBuffer(heap_a.get(), 0, heap_b.get(), 0, 4),
       absl::PermissionDeniedError("At least one buffer must be device-visible for a copy; "
                                   "source_buffer=kHostLocal, target_buffer=kHostLocal")},
      {"copy within one buffer", transfer()->ValidateCopyBuffer(buffer.get(), 0, buffer.get(), 4, 8),
       absl::InvalidArgumentError("Source and target ranges overlap within the same buffer")},
      {"copy to a host buffer", transfer()->ValidateCopyBuffer(buffer.get(), 0, heap_a.get(), 4, 8),
       absl::OkStatus()},
      {"discard", transfer()->ValidateDiscardBuffer(buffer.get()), absl::OkStatus()},
  };
  // EXPECT rather than ASSERT, so one mismatch does not hide the later ones; the name tells which
  // row failed.
  for (const auto& c : kCases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST_F(DeviceQueueValidationTest, EventsAndFences) {
  auto fence = make_ref<Fence>("f");
  EXPECT_TRUE(transfer()->ValidateNotifyFence(fence.get()).ok());
  // This succeeds only because the validation above left the fence as it was: checking a
  // notification does not issue it.
  ASSERT_TRUE(fence->Notify().ok());
  EXPECT_EQ(transfer()->ValidateNotifyFence(fence.get()),
            absl::FailedPreconditionError(
                "Attempting to notify a fence already issued for notification"));
  // The handle is taken after the notification and must still find the fence reached, without
  // waiting.
  WaitHandle handle = fence->OnNotify();
  ASSERT_TRUE(handle.TryWait().ok());

  auto event = make_ref<Event>("e");
  EXPECT_EQ(transfer()->ValidateWaitEvent(event.get(), absl::InfiniteFuture()),
            absl::FailedPreconditionError(
                "Attempting to wait on an event that has not been queued for signaling"));
  // Being live is enough for a wait to be valid. The event is never signaled here, so the check
  // must return without waiting, even with an infinite deadline.
  event->set_live();
  EXPECT_TRUE(transfer()->ValidateWaitEvent(event.get(), absl::InfiniteFuture()).ok());
  EXPECT_TRUE(transfer()->ValidateSynchronize("any").ok());
}

class DispatchValidationTest : public DeviceQueueValidationTest {
 protected:
  // Builds a pipeline in memory with one executable of one variant, which has one input and one
  // output of four elements. The tests count on these numbers: variant 0 is the only valid index,
  // and a dispatch needs exactly one binding on each side.
  void SetUp() override {
    tools::Pipeline pipeline;
    tools::PipelineExecutable& exe = pipeline.executables.emplace_back();
    exe.name = "exe";
    exe.target = tools::PipelineTarget{"fake", "cpu", 0};
    exe.variants.push_back(tools::FakeVariant(
        "fake_identity", 1, {{"in", tools::PipelineTensorAttr::Of(8, {4})}},
        {{"out", tools::PipelineTensorAttr::Of(8, {4})}}));
    bytes_ = tools::WritePipeline(pipeline);
    file_ = *WrapPipelineBuffer(bytes_);
    executable_ = *driver_.LoadExecutable(
        ExecutableFile::Create(file_->root()->executables()->Get(0), {}), {});
  }

  // Checks a dispatch of one input and one output, both described by attr_. A null `executable`
  // selects the fixture's own, and a null `predication` means the dispatch has none.
  absl::Status Validate(Buffer* in, Buffer* out, Buffer* predication = nullptr,
                        DeviceExecutable* executable = nullptr, int variant = 0) {
    const BufferBinding inputs[] = {{in, attr_}};
    const BufferBinding outputs[] = {{out, attr_}};
    DeviceQueue::DispatchRequest request{executable != nullptr ? executable : executable_.get(),
                                         variant,
                                         {predication, TensorAttr(DataType::kBool, Shape())},
                                         inputs,
                                         outputs};
    return dispatch()->ValidateDispatch(request);
  }

  // Four float32 values take 16 bytes, the size of the buffers the tests bind.
  const TensorAttr attr_{DataType::kFloat32, Shape({4})};
  // This and the next two members are each made from the one before. Members are destroyed in
  // reverse order, so the executable goes first and the bytes last; keep the declarations in this
  // order.
  std::vector<uint8_t> bytes_;
  std::unique_ptr<PipelineFile> file_;
  std::unique_ptr<DeviceExecutable> executable_;
};

TEST_F(DispatchValidationTest, Bindings) {
  auto in = DeviceBuffer(16);
  auto out = DeviceBuffer(16);
  auto heap = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  auto no_dispatch = DeviceBuffer(16, BufferUsage::kTransfer);
  tools::FakeDeviceDriver other_driver;
  // Loaded from the same definition as executable_, so the driver is the only difference between
  // the two.
  auto other = *other_driver.LoadExecutable(
      ExecutableFile::Create(file_->root()->executables()->Get(0), {}), {});
  EXPECT_TRUE(Validate(in.get(), out.get()).ok());
  // One byte holds the single bool of the predication's scalar shape. The temporary buffer lives
  // until the whole statement ends, so it outlasts the check.
  EXPECT_TRUE(Validate(in.get(), out.get(), DeviceBuffer(1).get()).ok());

  // Each row changes one argument of the calls that just passed. Refusals over memory type also
  // name the binding's role, data type and shape, which tells a bad input from a bad predication
  // buffer.
  const struct {
    const char* name;
    absl::Status actual;
    absl::Status expected;
  } kCases[] = {
      {"same buffer in and out", Validate(in.get(), in.get()),
       absl::InvalidArgumentError(
           "Input and output buffer ranges overlap; I/O buffers must not overlap")},
      {"executable of another driver", Validate(in.get(), out.get(), nullptr, other.get()),
       absl::InvalidArgumentError("Using a device executable on a driver different than the one "
                                  "it was registered on")},
      {"no such variant", Validate(in.get(), out.get(), nullptr, nullptr, 1),
       absl::InvalidArgumentError("Dispatch of variant 1 of an executable with 1 variants")},
      {"host-only input", Validate(heap.get(), out.get()),
       absl::PermissionDeniedError(absl::StrCat(
           "Buffer memory type is not compatible with the requested operation; buffer has "
           "kHostLocal, operation requires kDeviceVisible; input buffer: float32 [4] ",
           heap->DebugStringShort()))},
      {"host-only predication", Validate(in.get(), out.get(), heap.get()),
       absl::PermissionDeniedError(absl::StrCat(
           "Buffer memory type is not compatible with the requested operation; buffer has "
           "kHostLocal, operation requires kDeviceVisible; predication buffer: bool [] ",
           heap->DebugStringShort()))},
      {"output without dispatch usage", Validate(in.get(), no_dispatch.get()),
       absl::PermissionDeniedError(absl::StrCat(
           "Requested usage of ", no_dispatch->DebugString(),
           " is not supported for the buffer on this queue; buffer allows "
           "kTransfer|kMapping, queue requires kDispatch"))},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.actual, c.expected) << c.name;

  const BufferBinding one[] = {{in.get(), attr_}};
  DeviceQueue::DispatchRequest missing_output{executable_.get(), 0, {}, one, {}};
  EXPECT_EQ(dispatch()->ValidateDispatch(missing_output),
            absl::InvalidArgumentError(
                "Dispatch binds 1 inputs and 0 outputs to a variant with 1 and 1"));
  // The same faulty request now fails for the queue's caps and not for its missing output, which
  // fixes the order of the two checks: caps come first.
  EXPECT_EQ(transfer()->ValidateDispatch(missing_output),
            absl::FailedPreconditionError(
                "Operation requires caps kDispatch but queue only supports kTransfer"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
