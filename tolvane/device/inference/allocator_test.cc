/*
 * Checks the heap allocator, the copying, wrapping and constant sharing that allocators have in
 * common, and the deferred buffer, which gets its memory from an allocation bound later. A small
 * test allocator takes only dispatch-capable, host-visible buffers, which gives the tests both a
 * shared and a copied constant as well as a refused binding. The deferred tests go through the
 * states in order: sized while unbound, then bound, read through, rebound and reset. Where whole
 * statuses are compared, the message text counts too.
 */
#include "tolvane/device/inference/allocator.h"

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/deferred_buffer.h"
#include "tolvane/device/inference/test_helpers.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// An allocator of a device that uses only buffers with kDispatch usage and
// allocates device-visible memory on the host.
class DispatchOnlyAllocator : public Allocator {
 public:
  // Judges the buffer's own usage and ignores the intended one, so asking for kDispatch does not
  // help a buffer made without it.
  bool CanUseBufferLike(Allocator*, MemoryType type, BufferUsage usage,
                        BufferUsage) const override {
    return AllBitsSet(type, MemoryType::kHostVisible) && AllBitsSet(usage, BufferUsage::kDispatch);
  }
  bool CanAllocate(MemoryType type, BufferUsage, size_t) const override {
    return AllBitsSet(type, MemoryType::kDeviceVisible);
  }
  absl::StatusOr<std::shared_ptr<Buffer>> Allocate(MemoryType type, BufferUsage usage,
                                                   size_t size) override {
    // The added kHostVisible and kMapping let the tests fill and read the memory from the host.
    // They also show up in the type and usage of each buffer made here.
    return HostBuffer::AllocateZeroed(this, type | MemoryType::kHostVisible,
                                      usage | BufferUsage::kMapping, size);
  }
};

TEST(HeapAllocatorTest, AllocatesHostLocalMemoryOnly) {
  Allocator* heap = Allocator::host_local();
  EXPECT_EQ(heap, Allocator::host_local());
  // Zero bytes is a valid request that yields a real buffer of length 0, not an error or a null
  // pointer.
  auto empty = heap->Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 0);
  ASSERT_TRUE(empty.ok()) << empty.status();
  EXPECT_EQ((*empty)->byte_length(), 0u);
  // kTransient and kHostCached lie outside the bits the heap compares, so adding them changes
  // nothing.
  EXPECT_TRUE(heap->Allocate(MemoryType::kHostLocal | MemoryType::kTransient |
                                 MemoryType::kHostCached,
                             BufferUsage::kAll, 4)
                  .ok());

  // Each type misses kHostLocal in its own way: one is a device type, one is host-visible without
  // being fully host-local, and one is host-local with a device bit too many.
  const struct {
    MemoryType type;
    const char* text;
  } kRefused[] = {{MemoryType::kDeviceLocal, "kDeviceLocal"},
                  {MemoryType::kHostVisible, "kHostVisible"},
                  {MemoryType::kHostLocal | MemoryType::kDeviceVisible, "kHostLocal|kDeviceVisible"}};
  for (const auto& c : kRefused) {
    EXPECT_EQ(heap->Allocate(c.type, BufferUsage::kAll, 8).status(),
              absl::FailedPreconditionError(absl::StrCat("Allocation not supported; memory_type=",
                                                         c.text,
                                                         ", buffer_usage=kAll, allocation_size=8")));
  }
  const uint8_t data[4] = {1, 2, 3, 4};
  // This overload asks for kDeviceLocal|kHostVisible, which the heap cannot give. The message
  // still says kAll, since adding kTransfer to kAll leaves it unchanged.
  EXPECT_EQ(heap->AllocateCopy(BufferUsage::kAll, data, 4).status(),
            absl::FailedPreconditionError(
                "Allocation not supported; memory_type=kDeviceLocal|kHostVisible, "
                "buffer_usage=kAll, allocation_size=4"));
}

TEST(HeapAllocatorTest, SizesThatCannotBeHadAreErrors) {
  // These sizes sit around overflow limits. Adding 16 bytes would wrap SIZE_MAX - 15 to 0, while
  // SIZE_MAX - 16 would just reach SIZE_MAX; PTRDIFF_MAX - 15 would end one past PTRDIFF_MAX. The
  // error must quote the size as requested, not a wrapped one.
  for (size_t size : {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX - 16, size_t{PTRDIFF_MAX} - 15}) {
    EXPECT_EQ(Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, size).status(),
              absl::ResourceExhaustedError(absl::StrCat("Failed to malloc ", size, " bytes")));
  }
}

TEST(HeapAllocatorTest, CopiesAndWraps) {
  const std::vector<uint8_t> bytes = Iota(8);
  // Being filled despite kRead shows that the restriction is applied after the copy; the denied
  // write below shows that it holds from then on.
  auto read_only = Buffer::AllocateCopy(BufferUsage::kAll, MemoryAccess::kRead, bytes.data(), 8);
  ASSERT_TRUE(read_only.ok()) << read_only.status();
  std::vector<uint8_t> out(8);
  ASSERT_TRUE((*read_only)->ReadData(0, out.data(), 8).ok());
  EXPECT_EQ(out, bytes);
  EXPECT_EQ((*read_only)->WriteData(0, out.data(), 8).code(), absl::StatusCode::kPermissionDenied);

  // Copying needs no write access to the source, so a read-only buffer will do, and the copy gets
  // its own access of kAll.
  auto copy = Allocator::host_local()->AllocateCopy(MemoryType::kHostLocal, BufferUsage::kMapping,
                                                    MemoryAccess::kAll, read_only->get());
  ASSERT_TRUE(copy.ok()) << copy.status();
  EXPECT_EQ((*copy)->usage(), BufferUsage::kMapping | BufferUsage::kTransfer);

  // The wrapper points into bytes, which is declared earlier and so destroyed after it.
  auto wrapped = Buffer::Wrap(MemoryType::kHostLocal, BufferUsage::kAll, bytes.data(), 8);
  EXPECT_EQ((*wrapped)->allowed_access(), MemoryAccess::kRead);
  EXPECT_TRUE(Allocator::host_local()->CanUseBuffer(wrapped->get(), BufferUsage::kDispatch));

  DispatchOnlyAllocator device;
  // The null pointer and zero size are never looked at: the default WrapMutable fails before using
  // its arguments.
  EXPECT_EQ(device.WrapMutable(MemoryType::kHostLocal, MemoryAccess::kAll, BufferUsage::kAll,
                               nullptr, 0)
                .status(),
            absl::UnimplementedError("Allocator does not support wrapping host memory"));
}

TEST(AllocatorTest, ConstantsAreSharedWhenUsableAndCopiedOtherwise) {
  const std::vector<uint8_t> bytes = Iota(8);
  DispatchOnlyAllocator device;
  auto usable = *device.AllocateCopy(MemoryType::kDeviceLocal,
                                     BufferUsage::kConstant | BufferUsage::kDispatch,
                                     MemoryAccess::kRead, bytes.data(), 8);
  // Equal pointers prove that the source itself came back and nothing was copied.
  EXPECT_EQ(*device.AllocateConstant(BufferUsage::kDispatch, usable), usable);

  // This source does not meet the conditions for sharing, so a new buffer with the same bytes is
  // expected.
  auto plain = *Buffer::AllocateCopy(BufferUsage::kAll, bytes.data(), 8);
  auto copied = device.AllocateConstant(BufferUsage::kDispatch, plain);
  ASSERT_TRUE(copied.ok()) << copied.status();
  EXPECT_NE(*copied, plain);
  // kDispatch is the requested usage, AllocateConstant adds kConstant and kTransfer, and the test
  // allocator adds kMapping.
  EXPECT_EQ((*copied)->usage(),
            BufferUsage::kConstant | BufferUsage::kTransfer | BufferUsage::kDispatch |
                BufferUsage::kMapping);
  std::vector<uint8_t> out(8);
  ASSERT_TRUE((*copied)->ReadData(0, out.data(), 8).ok());
  EXPECT_EQ(out, bytes);
}

TEST(DeferredBufferTest, GrowsOnlyWhileUnbound) {
  // kWholeBuffer as the length means that no size has been chosen yet, so 32 counts as a first
  // size and not as shrinking.
  DeferredBuffer open(Allocator::host_local(), MemoryType::kHostLocal, MemoryAccess::kAll,
                      BufferUsage::kAll, kWholeBuffer);
  EXPECT_TRUE(open.GrowByteLength(32).ok()) << "a first growth from kWholeBuffer takes any size";
  EXPECT_EQ(open.byte_length(), 32u);

  auto deferred = std::make_shared<DeferredBuffer>(Allocator::host_local(), MemoryType::kHostLocal,
                                                   MemoryAccess::kAll, BufferUsage::kAll, 64);
  EXPECT_EQ(deferred->GrowByteLength(32),
            absl::InvalidArgumentError(
                "Attempting to shrink a buffer to 32 when it has a minimum size of 64"));
  // Growing to the present size is accepted; just a smaller one is refused.
  ASSERT_TRUE(deferred->GrowByteLength(64).ok());
  ASSERT_TRUE(deferred->BindAllocation(*Buffer::Allocate(MemoryType::kHostLocal,
                                                         BufferUsage::kAll, 64),
                                       0, kWholeBuffer)
                  .ok());
  // Once bound, even a real growth fails, because the length has already been checked against the
  // allocation.
  EXPECT_EQ(deferred->GrowByteLength(128),
            absl::FailedPreconditionError(
                "Attempting to set min allocation size while bound to an allocation"));
}

TEST(DeferredBufferTest, BindsReadsThroughAndUnbinds) {
  const std::vector<uint8_t> iota = Iota(100);
  auto allocation = *Buffer::AllocateCopy(BufferUsage::kAll, iota.data(), 100);
  auto deferred = std::make_shared<DeferredBuffer>(Allocator::host_local(), MemoryType::kHostLocal,
                                                   MemoryAccess::kAll, BufferUsage::kAll, 64);
  // A view made before binding reads the bound bytes afterwards.
  auto early_view = *Buffer::Subspan(deferred, 4, 4);

  uint8_t byte = 0;
  EXPECT_EQ(deferred->ReadData(0, &byte, 1),
            absl::FailedPreconditionError(absl::StrCat(
                "Attempting to use a transient buffer prior to allocation: ",
                deferred->DebugString())));
  // 48 bytes cover offsets 0 to 47, short of the 64 required. The failed attempt must not get in
  // the way of the next binding.
  auto small = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 48);
  EXPECT_EQ(deferred->BindAllocation(small, 0, kWholeBuffer),
            absl::OutOfRangeError("Allocation range is too small; min_allocation_size=64 but the "
                                  "range of 0-47 (48b) is too small"));

  // From offset 16, kWholeBuffer leaves 100 - 16 = 84 bytes, enough for 64. Each source byte
  // equals its index, so a value read below tells its offset in the allocation: 16 + 0, then 16 +
  // 4 = 20 for the early view and 16 + 8 = 24 for the late one.
  ASSERT_TRUE(deferred->BindAllocation(allocation, 16, kWholeBuffer).ok());
  EXPECT_EQ(deferred->allocated_buffer(), allocation.get());
  ASSERT_TRUE(deferred->ReadData(0, &byte, 1).ok());
  EXPECT_EQ(byte, 16);
  ASSERT_TRUE(early_view->ReadData(0, &byte, 1).ok());
  EXPECT_EQ(byte, 20);
  auto late_view = *Buffer::Subspan(deferred, 8, 4);
  ASSERT_TRUE(late_view->ReadData(0, &byte, 1).ok());
  EXPECT_EQ(byte, 24);

  // Bound through a view to the allocation's owner.
  ASSERT_TRUE(deferred->BindAllocation(*Buffer::Subspan(allocation, 30, 70), 2, 64).ok());
  ASSERT_TRUE(deferred->ReadData(0, &byte, 1).ok());
  // The view starts at 30 and the binding 2 bytes into it, so byte 0 is 32. Binding again needed
  // no reset in between.
  EXPECT_EQ(byte, 32);

  // Resetting drops the memory but keeps the minimum length of 64, so the buffer can be bound
  // again; until then reads fail as they did at first.
  deferred->ResetAllocation();
  EXPECT_FALSE(deferred->is_bound());
  EXPECT_EQ(deferred->byte_length(), 64u);
  EXPECT_EQ(deferred->ReadData(0, &byte, 1).code(), absl::StatusCode::kFailedPrecondition);
}

TEST(DeferredBufferTest, RefusesAllocationsItsAllocatorCannotUse) {
  DispatchOnlyAllocator device;
  DeferredBuffer deferred(&device, MemoryType::kDeviceLocal, MemoryAccess::kAll,
                          BufferUsage::kDispatch, 8);
  // The size and host visibility would do; the missing kDispatch is what makes the device refuse
  // this buffer.
  EXPECT_EQ(deferred.BindAllocation(*Buffer::Allocate(MemoryType::kHostLocal,
                                                      BufferUsage::kTransfer |
                                                          BufferUsage::kMapping,
                                                      8),
                                    0, kWholeBuffer),
            absl::InvalidArgumentError(
                "Allocation is not compatible with the allocator specified for the deferred "
                "buffer"));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
