/*
 * Checks the host-local allocator and queue against real buffers, without a device. The allocator
 * tests cover the memory type and usage that a buffer ends up with and which buffers are usable
 * for which purpose. The queue tests issue requests and look at the result right after the call,
 * which works because no request is deferred. Dispatch is supplied by a small recording subclass,
 * so predication can be observed without an executable.
 */
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/host_local_allocator.h"
#include "tolvane/device/inference/host_local_device_queue.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

// A host queue whose dispatch records whether it ran.
class RecordingHostQueue : public HostLocalDeviceQueue {
 public:
  RecordingHostQueue() : HostLocalDeviceQueue(nullptr, "host0", kCaps) {}
  // Stands in for a driver's dispatch: it evaluates the predication and runs no executable. A
  // predication that cannot be read gives its error and leaves no entry in runs.
  absl::Status Dispatch(const DispatchRequest& request) override {
    absl::StatusOr<bool> run = CheckPredicationResult(request.predication);
    if (!run.ok()) return run.status();
    runs.push_back(*run);
    return absl::OkStatus();
  }
  // One entry per dispatch whose predication could be read, in call order; false means that the
  // work would have been skipped.
  std::vector<bool> runs;

 private:
  // Static, so it exists when the base class constructor takes it, before the members of this
  // class are constructed.
  static constexpr DeviceQueueCaps kCaps = DeviceQueueCaps::kTransfer | DeviceQueueCaps::kDispatch;
};

TEST(HostLocalAllocatorTest, AllocatesDeviceVisibleHostMemory) {
  HostLocalAllocator allocator;
  // A size of 0 is a valid request. Asking for kDispatch alone gives kAll, because the allocator
  // adds transfer and mapping.
  auto buffer = allocator.Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 0);
  ASSERT_TRUE(buffer.ok()) << buffer.status();
  EXPECT_EQ(MemoryTypeString((*buffer)->memory_type()), "kDeviceLocal|kHostVisible");
  EXPECT_EQ(BufferUsageString((*buffer)->usage()), "kAll") << "transfer, mapping and dispatch";
  EXPECT_EQ(allocator.Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 4).status(),
            absl::FailedPreconditionError("Allocation not supported; memory_type=kHostLocal, "
                                          "buffer_usage=kAll, allocation_size=4"));
  EXPECT_EQ(allocator.WrapMutable(MemoryType::kDeviceLocal, MemoryAccess::kAll,
                                  BufferUsage::kAll, nullptr, 0)
                .status(),
            absl::UnimplementedError("Allocator does not support wrapping host memory"));

  auto host = *allocator.Allocate(MemoryType::kDeviceLocal, BufferUsage::kTransfer, 8);
  const int32_t values[] = {3, 4};
  ASSERT_TRUE(host->WriteData(0, values, 8).ok());
  // Overwrites bytes 4 to 7, the second int32, so {3, 4} reads back as {3, 9}.
  ASSERT_TRUE(host->Fill(4, 4, ScalarValue::Of(int32_t{9})).ok());
  int32_t out[2];
  ASSERT_TRUE(host->ReadData(0, out, 8).ok());
  EXPECT_THAT(out, ElementsAre(3, 9));
  // The allocator adds kHostVisible but not kHostCached, and flushing requires both.
  EXPECT_EQ(host->FlushMappedMemory(0, 8).message(),
            "Buffer memory type is not compatible with the requested operation; buffer has "
            "kDeviceLocal|kHostVisible, operation requires kHostVisible|kHostCached");
}

// The last case shows that mapping depends on host visibility: a buffer made for kTransfer is
// still usable for kMapping.
TEST(HostLocalAllocatorTest, BuffersItCanUse) {
  HostLocalAllocator allocator;
  const MemoryType device_only = MemoryType::kDeviceLocal;
  const MemoryType device_host = MemoryType::kDeviceLocal | MemoryType::kHostVisible;
  const struct {
    MemoryType type;
    BufferUsage usage;
    BufferUsage intended;
    bool usable;
  } kCases[] = {
      {MemoryType::kHostLocal, BufferUsage::kAll, BufferUsage::kTransfer, false},
      {device_only, BufferUsage::kAll, BufferUsage::kMapping, false},
      {device_only, BufferUsage::kAll, BufferUsage::kTransfer, true},
      {device_host, BufferUsage::kTransfer, BufferUsage::kDispatch, false},
      {device_host, BufferUsage::kDispatch, BufferUsage::kDispatch, true},
      {device_host, BufferUsage::kTransfer, BufferUsage::kMapping, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(allocator.CanUseBufferLike(nullptr, c.type, c.usage, c.intended), c.usable)
        << MemoryTypeString(c.type) << " " << BufferUsageString(c.usage) << " for "
        << BufferUsageString(c.intended);
  }
}

TEST(HostLocalDeviceQueueTest, PerformsRequestsAtOnce) {
  HostLocalAllocator allocator;
  RecordingHostQueue queue;
  auto a = *allocator.Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 16);
  auto b = *allocator.Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 16);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(queue.FillBuffer(a.get(), 0, 16, ScalarValue::Of(uint8_t{7})).ok());
  ASSERT_TRUE(queue.WriteBuffer(bytes, 1, a.get(), 4, 3).ok());
  // Here a holds 7 7 7 7 2 3 4 7 in its first half, since the write put bytes[1..3] at offsets 4
  // to 6. The copy places that half at offset 8 of b.
  ASSERT_TRUE(queue.CopyBuffer(a.get(), 0, b.get(), 8, 8).ok());
  uint8_t out[16] = {};
  ASSERT_TRUE(queue.ReadBuffer(b.get(), 0, out, 0, 16).ok());
  // The first eight zeros were not written by the test; it relies on new buffers reading as zero.
  EXPECT_THAT(out, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 2, 3, 4, 7));
  EXPECT_TRUE(queue.DiscardBuffer(a.get()).ok());
  EXPECT_TRUE(queue.Synchronize("done").ok());
  // Bytes 12 to 20 would pass the end of the 16-byte buffer.
  EXPECT_EQ(queue.ReadBuffer(b.get(), 12, out, 0, 8).code(), absl::StatusCode::kOutOfRange);

  auto fence = make_ref<Fence>("f");
  ASSERT_TRUE(queue.NotifyFence(fence.get()).ok());
  EXPECT_TRUE(fence->is_bound());
  WaitHandle fence_handle = fence->OnNotify();
  ASSERT_TRUE(fence_handle.TryWait().ok());

  auto signalled = make_ref<Event>("signalled");
  ASSERT_TRUE(queue.SignalEvent(signalled.get()).ok());
  EXPECT_TRUE(queue.WaitEvent(signalled.get(), absl::InfiniteFuture()).ok());
  auto pending = make_ref<Event>("pending");
  pending->set_live();
  // The deadline is already past, so the wait on an unsignalled event ends at once instead of
  // blocking the test.
  EXPECT_EQ(queue.WaitEvent(pending.get(), absl::Now() - absl::Seconds(1)).code(),
            absl::StatusCode::kDeadlineExceeded);
}

TEST(HostLocalDeviceQueueTest, PredicationDecidesWhetherDispatchesRun) {
  HostLocalAllocator allocator;
  RecordingHostQueue queue;
  auto flag = *allocator.Allocate(MemoryType::kDeviceLocal, BufferUsage::kDispatch, 1);
  DeviceQueue::DispatchRequest request;
  ASSERT_TRUE(queue.Dispatch(request).ok());
  request.predication.buffer = flag.get();
  // The new flag buffer reads as 0, so this dispatch counts as skipped; after the fill with true
  // the next one runs.
  ASSERT_TRUE(queue.Dispatch(request).ok());
  ASSERT_TRUE(flag->Fill(0, 1, ScalarValue::Of(true)).ok());
  ASSERT_TRUE(queue.Dispatch(request).ok());
  EXPECT_THAT(queue.runs, ElementsAre(true, false, true));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
