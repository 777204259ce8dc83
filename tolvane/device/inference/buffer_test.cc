/*
 * Tests Buffer through its host implementation: flag text, range arithmetic, permission checks,
 * fills, copies, subspans, overlap and debug output, and then the lifetime of mapped views. Heap
 * allocates host memory, Over wraps a test's own bytes with chosen properties, and Read copies the
 * contents back for comparison. Many error cases compare the whole status, so the wording of those
 * messages is under test as well.
 */
#include "tolvane/device/inference/buffer.h"

#include <cstring>
#include <numeric>
#include <sstream>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/allocator.h"
#include "tolvane/device/inference/test_helpers.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;

// The default usage lets tests fill, copy and map the buffer without naming usages.
std::shared_ptr<Buffer> Heap(size_t size, BufferUsage usage = BufferUsage::kAll) {
  return *Buffer::Allocate(MemoryType::kHostLocal, usage, size);
}

// A host buffer over `bytes` with the given properties.
std::shared_ptr<Buffer> Over(std::vector<uint8_t>* bytes, MemoryType type, MemoryAccess access,
                             BufferUsage usage) {
  // The buffer works directly on the vector's storage, so the vector must outlive it and must not
  // be resized meanwhile.
  return *Buffer::WrapMutable(type, access, usage, bytes->data(), bytes->size());
}

// Passes the explicit length because ReadData refuses kWholeBuffer. On a subspan, offset 0 is the
// start of the view, so only the view's bytes come back. The buffer must allow reading and
// mapping.
std::vector<uint8_t> Read(Buffer* buffer) {
  std::vector<uint8_t> bytes(buffer->byte_length());
  EXPECT_TRUE(buffer->ReadData(0, bytes.data(), bytes.size()).ok());
  return bytes;
}

TEST(BufferTest, BitfieldText) {
  // 50 is 32 + 16 + 2. Bit 32 has no name of its own, as the next check shows, so the text must
  // match the combined flag kDeviceLocal as a unit.
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(50)), "kDeviceLocal|kHostVisible");
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(32)), "20h");
  EXPECT_EQ(MemoryTypeString(MemoryType::kHostVisible | MemoryType::kHostCached),
            "kHostVisible|kHostCached");
  // No bits set gives an empty string, not a hex zero.
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(0)), "");
  // The named part, 6, is printed first and the leftover bit 64 follows in hex.
  EXPECT_EQ(MemoryTypeString(static_cast<MemoryType>(6 | 64)), "kHostLocal|40h");
  // The usage kAll does not include kConstant, so a value with all four low bits set needs both
  // names.
  EXPECT_EQ(BufferUsageString(static_cast<BufferUsage>(15)), "kAll|kConstant");
  EXPECT_EQ(MemoryAccessString(MemoryAccess::kAll), "kAll");
  EXPECT_EQ(MemoryAccessString(MemoryAccess::kRead | MemoryAccess::kDiscard), "kRead|kDiscard");
}

TEST(BufferTest, Ranges) {
  // 2^64 - 4, chosen so that adding an offset overflows. With offset 8 the last byte wraps to 3,
  // which lies below 16, so a check of the end alone would accept the range.
  const uint64_t kHuge = ~uint64_t{0} - 3;
  const struct {
    uint64_t offset, length;
    bool external;  // no length output: kWholeBuffer refused
    absl::Status status;
    uint64_t out_offset, out_length;
  } kCases[] = {
      {16, 0, false, absl::OkStatus(), 116, 0},
      {8, 8, false, absl::OkStatus(), 108, 8},
      {4, kWholeBuffer, false, absl::OkStatus(), 104, 12},
      {16, 1, false,
       absl::OutOfRangeError("Attempted to access an address outside of the valid buffer range "
                             "(offset=16, adjusted_length=1, end=16, buffer byte_length=16)"),
       0, 0},
      {17, 0, false,
       absl::OutOfRangeError("Attempted to access an address off the end of the valid buffer "
                             "range (offset=17, length=0, buffer byte_length=16)"),
       0, 0},
      {8, kHuge, false,
       absl::OutOfRangeError(absl::StrCat(
           "Attempted to access an address outside of the valid buffer range (offset=8, "
           "adjusted_length=",
           kHuge, ", end=", 8 + kHuge - 1, ", buffer byte_length=16)")),
       0, 0},
      {0, kWholeBuffer, true,
       absl::InvalidArgumentError(
           "kWholeBuffer may only be used with buffer ranges, not external pointer ranges"),
       0, 0},
  };
  for (const auto& c : kCases) {
    // 99 is a value no case expects, so an output that the call leaves untouched shows up. Refused
    // ranges must set the outputs to 0.
    uint64_t out_offset = 99, out_length = 99;
    // The view starts at byte 100 of its allocation and is 16 bytes long. Offset 4 with
    // kWholeBuffer therefore gives 104 and the remaining 12 bytes.
    EXPECT_EQ(Buffer::CalculateRange(100, 16, c.offset, c.length, &out_offset,
                                     c.external ? nullptr : &out_length),
              c.status)
        << c.offset << "+" << c.length;
    EXPECT_EQ(out_offset, c.out_offset);
    // External cases pass null for the length output, so there is no length to compare.
    if (!c.external) {
      EXPECT_EQ(out_length, c.out_length);
    }
  }
}

TEST(BufferTest, OperationsCheckTypeAccessAndUsage) {
  std::vector<uint8_t> bytes(16);
  // The buffers may share one vector because the cases compare statuses, never contents. The first
  // three each lack one thing: host visibility, write access or transfer usage.
  auto device_only = Over(&bytes, MemoryType::kDeviceLocal, MemoryAccess::kAll, BufferUsage::kAll);
  auto read_only = Over(&bytes, MemoryType::kHostLocal, MemoryAccess::kRead, BufferUsage::kAll);
  auto no_transfer = Over(&bytes, MemoryType::kHostLocal, MemoryAccess::kAll,
                          BufferUsage::kMapping | BufferUsage::kDispatch);
  auto host = Over(&bytes, MemoryType::kHostLocal, MemoryAccess::kAll, BufferUsage::kAll);
  uint8_t out[4];
  // MapMemory takes the offset and length by pointer, so they need valid starting values.
  uint64_t offset = 0, length = 4;
  void* data;
  // The operations run in the order written, while the table is initialized; the loop afterwards
  // only compares their statuses.
  const struct {
    const char* name;
    absl::Status actual;
    absl::Status expected;
  } kCases[] = {
      {"read device-only", device_only->ReadData(0, out, 4),
       absl::PermissionDeniedError("Buffer memory type is not compatible with the requested "
                                   "operation; buffer has kDeviceLocal, operation requires "
                                   "kHostVisible")},
      {"write read-only", read_only->WriteData(0, out, 4),
       absl::PermissionDeniedError("The buffer does not support the requested access type; "
                                   "buffer allows kRead, operation requires kWrite")},
      {"fill without transfer", no_transfer->Fill(0, 4, ScalarValue::Of(uint8_t{1})),
       absl::PermissionDeniedError("Requested usage was not specified when the buffer was "
                                   "allocated; buffer allows kMapping|kDispatch, operation "
                                   "requires kTransfer")},
      {"map for discard only", host->MapMemory(MappingMode::kScoped, MemoryAccess::kDiscard,
                                               &offset, &length, &data),
       absl::InvalidArgumentError("Memory access must specify one or more of kRead or kWrite")},
      {"read whole buffer", host->ReadData(0, out, kWholeBuffer),
       absl::InvalidArgumentError(
           "kWholeBuffer may only be used with buffer ranges, not external pointer ranges")},
      {"invalidate coherent", host->InvalidateMappedMemory(0, 4),
       absl::PermissionDeniedError(
           "Buffer memory type is coherent and invalidation is not required")},
      {"flush uncached", host->FlushMappedMemory(0, 4),
       absl::PermissionDeniedError("Buffer memory type is not compatible with the requested "
                                   "operation; buffer has kHostLocal, operation requires "
                                   "kHostVisible|kHostCached")},
      {"read at the end", host->ReadData(16, out, 0), absl::OkStatus()},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(BufferTest, Fills) {
  auto buffer = Heap(16);
  // Offset and length must both be multiples of the value size. Here the length 4 is fine and the
  // offset 2 is not.
  EXPECT_EQ(buffer->Fill(2, 4, ScalarValue::Of(1.0f)),
            absl::InvalidArgumentError("Attempting to fill a range with 4 byte values that is "
                                       "not aligned (offset=2, length=4)"));
  ASSERT_TRUE(buffer->Fill(0, kWholeBuffer, ScalarValue::Of(1.0f)).ok());
  std::vector<uint8_t> bytes = Read(buffer.get());
  float values[4];
  std::memcpy(values, bytes.data(), sizeof(values));
  EXPECT_THAT(values, Each(1.0f));

  // Negative zero has its sign bit set, so its bytes are not all 0, yet the fill is expected to
  // write zero bytes. Bytes 4 to 11 held 1.0f before, so the change is visible.
  ASSERT_TRUE(buffer->Fill(4, 8, ScalarValue::Of(-0.0f)).ok());
  bytes = Read(buffer.get());
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 12), Each(0));
  // The two-byte value repeats to fill four bytes, with its low byte first: 2, 1, 2, 1.
  ASSERT_TRUE(buffer->Fill(12, 4, ScalarValue::Of(int16_t{0x0102})).ok());
  bytes = Read(buffer.get());
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 12, bytes.end()), ElementsAre(2, 1, 2, 1));
  // An empty range that starts exactly at the end of the buffer is valid.
  EXPECT_TRUE(buffer->Fill(16, 0, ScalarValue::Of(1.0f)).ok());
}

TEST(BufferTest, CopiesWithinAndBetweenViewsOfOneAllocation) {
  auto buffer = Heap(32);
  const std::vector<uint8_t> iota = Iota(32);
  ASSERT_TRUE(buffer->WriteData(0, iota.data(), 32).ok());
  // Source bytes 0..15 and target bytes 16..31 touch but do not overlap, so a copy within one
  // buffer is allowed.
  ASSERT_TRUE(buffer->CopyData(16, buffer.get(), 0, 16).ok());
  std::vector<uint8_t> bytes = Read(buffer.get());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()),
            std::vector<uint8_t>(iota.begin(), iota.begin() + 16));
  // Here 0..15 and 8..23 share bytes 8..15, which is refused when source and target are the same
  // Buffer.
  EXPECT_EQ(buffer->CopyData(8, buffer.get(), 0, 16),
            absl::InvalidArgumentError("Source and target ranges overlap within the same buffer"));

  // Two views that share bytes 8..15 of one allocation: the copy moves bytes
  // as if through a temporary.
  ASSERT_TRUE(buffer->WriteData(0, iota.data(), 32).ok());
  auto low = *Buffer::Subspan(buffer, 0, 16);
  auto high = *Buffer::Subspan(buffer, 8, 16);
  // The views are different Buffer objects, so this overlap is not refused. A plain forward copy
  // would read bytes 8..15 after overwriting them and repeat the first eight.
  ASSERT_TRUE(high->CopyData(0, low.get(), 0, 16).ok());
  bytes = Read(buffer.get());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 24),
            std::vector<uint8_t>(iota.begin(), iota.begin() + 16));

  // kWholeBuffer copies the smaller of the two ranges.
  auto small = Heap(8);
  // From offset 4 the source has 28 bytes left and the target holds 8, so 8 are copied.
  ASSERT_TRUE(small->CopyData(0, buffer.get(), 4, kWholeBuffer).ok());
  EXPECT_EQ(Read(small.get()), std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 12));

  // A host buffer maps its source to copy it.
  std::vector<uint8_t> unmappable_bytes(8);
  // Access and memory type allow everything; only the missing kMapping usage makes the copy fail.
  auto unmappable = Over(&unmappable_bytes, MemoryType::kHostLocal, MemoryAccess::kAll,
                         BufferUsage::kTransfer);
  EXPECT_EQ(small->CopyData(0, unmappable.get(), 0, 8),
            absl::PermissionDeniedError("Requested usage was not specified when the buffer was "
                                        "allocated; buffer allows kTransfer, operation requires "
                                        "kMapping"));
}

TEST(BufferTest, SubspansHangOffTheAllocation) {
  auto buffer = Heap(64);
  // A range that covers the whole buffer returns the buffer itself rather than a new view.
  EXPECT_EQ(*Buffer::Subspan(buffer, 0, kWholeBuffer), buffer);
  auto outer = *Buffer::Subspan(buffer, 16, 32);
  auto inner = *Buffer::Subspan(outer, 4, 8);
  // A subspan of a subspan is attached to the allocation, not to outer, and its offset is
  // absolute: 16 + 4 = 20.
  EXPECT_EQ(inner->parent_buffer(), buffer);
  EXPECT_EQ(inner->byte_offset(), 20u);
  EXPECT_EQ(inner->allocated_buffer(), buffer.get());
  // Bytes 30..33 of outer exist in the allocation but run past outer's own 32 bytes, so the check
  // uses the view's length.
  EXPECT_EQ(Buffer::Subspan(outer, 30, 4).status().code(), absl::StatusCode::kOutOfRange);

  const std::vector<uint8_t> iota = Iota(64);
  ASSERT_TRUE(buffer->WriteData(0, iota.data(), 64).ok());
  EXPECT_EQ(Read(inner.get()), std::vector<uint8_t>(iota.begin() + 20, iota.begin() + 28));
}

TEST(BufferTest, Overlaps) {
  auto buffer = Heap(64);
  auto other = Heap(64);
  // The view covers bytes 16..31 of buffer. Its ranges below are relative to the view, so offset 0
  // there means byte 16.
  auto view = *Buffer::Subspan(buffer, 16, 16);
  // Partial compares bytes 8..23 with 16..19. The empty range starts inside the view, but having
  // no bytes it overlaps nothing.
  const struct {
    const char* name;
    Overlap overlap;
  } kCases[] = {
      {"identical", Buffer::TestOverlap(buffer.get(), 16, 16, view.get(), 0, kWholeBuffer)},
      {"adjacent", Buffer::TestOverlap(buffer.get(), 0, 16, view.get(), 0, 16)},
      {"partial", Buffer::TestOverlap(buffer.get(), 8, 16, view.get(), 0, 4)},
      {"other allocation", Buffer::TestOverlap(buffer.get(), 0, 64, other.get(), 0, 64)},
      {"empty", Buffer::TestOverlap(buffer.get(), 16, 0, view.get(), 0, 16)},
  };
  // Matched to kCases by position, so a new case needs its entry at the same index here.
  const Overlap kExpected[] = {Overlap::kComplete, Overlap::kNone, Overlap::kPartial,
                               Overlap::kNone, Overlap::kNone};
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(kCases[i].overlap, kExpected[i]) << kCases[i].name;
  }
  EXPECT_TRUE(Buffer::DoesOverlap(buffer.get(), 8, 16, view.get(), 0, 4));
}

TEST(BufferTest, DebugText) {
  auto first = Heap(1024);
  auto second = Heap(8);
  const std::string name = first->debug_name();
  // The prefix is 12 characters long, which is where substr below starts to read the number.
  ASSERT_EQ(name.rfind("host_buffer_", 0), 0u);
  const int id = std::stoi(name.substr(12));
  // The number grows with each buffer and earlier tests may have taken some, so only the
  // difference is checked. No other buffer may be created between these two.
  EXPECT_EQ(second->debug_name(), absl::StrCat("host_buffer_", id + 1));

  auto view = *Buffer::Subspan(first, 16, 16);
  EXPECT_EQ(first->DebugString(), absl::StrCat(name, "[1024].h.tmd"));
  // The brackets show the size of the allocation, not of the view. The range is inclusive: 16
  // bytes from 16 end at 31.
  EXPECT_EQ(view->DebugString(), absl::StrCat(name, "[1024].h.tmd(16-31)"));
  EXPECT_EQ(view->DebugStringShort(), absl::StrCat(name, "[1024](16-31)"));

  std::vector<uint8_t> bytes = {7, 8, 9};
  auto constant = Over(&bytes, MemoryType::kTransient | MemoryType::kHostVisible |
                                   MemoryType::kHostCached | MemoryType::kDeviceVisible,
                       MemoryAccess::kRead, BufferUsage::kConstant | BufferUsage::kMapping);
  // Combined flags print one letter each, and case matters: v stands for kHostVisible and V for
  // kDeviceVisible.
  EXPECT_EQ(constant->DebugString().substr(constant->debug_name().size()), "[3].ZvcV.cm");
  std::ostringstream json;
  constant->SerializeDebugJson(json);
  // Flags appear as numbers here, 27 and 5, and the buffer is identified by its address. The full
  // string is compared, so field order and spacing count.
  EXPECT_EQ(json.str(), absl::StrCat("{\"allocatedBuffer\": \"",
                                     absl::StrFormat("%p", constant.get()),
                                     "\", \"debugName\": \"", constant->debug_name(),
                                     "\", \"memoryType\": 27, \"usage\": 5, \"allocationSize\": 3, "
                                     "\"byteOffset\": 0, \"byteLength\": 3, \"value\": [7, 8, 9]}"));
}

// Counts the unmappings that reach the memory.
class CountingBuffer : public HostBuffer {
 public:
  // The test keeps ownership of the bytes and the counter; both must outlive the buffer.
  CountingBuffer(uint8_t* data, size_t size, int* unmaps)
      : HostBuffer(Allocator::host_local(), MemoryType::kHostLocal, MemoryAccess::kAll,
                   BufferUsage::kAll, size, data, false),
        unmaps_(unmaps) {}

 protected:
  // Only counts; there is no real mapping to undo, as the memory is the test's vector.
  absl::Status UnmapMemoryImpl(uint64_t, uint64_t, void*) override {
    ++*unmaps_;
    return absl::OkStatus();
  }

 private:
  // A pointer, so that the count can still be read after the buffer is destroyed.
  int* unmaps_;
};

TEST(MappedMemoryTest, ViewsUnmapOnceAndKeepTheBufferAlive) {
  std::vector<uint8_t> bytes = Iota(32);
  int unmaps = 0;
  std::weak_ptr<Buffer> weak;
  {
    // Declared outside the inner scope so that it takes over the mapping and outlives both the
    // original view and the buffer's shared_ptr.
    MappedMemory<uint8_t> target;
    {
      auto buffer = std::make_shared<CountingBuffer>(bytes.data(), bytes.size(), &unmaps);
      weak = buffer;
      // Without a length the mapping runs to the end of the buffer: 32 - 8 = 24 bytes.
      auto view = buffer->MapMemory<uint8_t>(MemoryAccess::kRead, 8);
      ASSERT_TRUE(view.ok()) << view.status();
      EXPECT_EQ(view->byte_offset(), 8u);
      EXPECT_EQ(view->byte_length(), 24u);
      EXPECT_EQ(view->data(), bytes.data() + 8);
      // The mapping and the hold on the buffer move to target. The emptied view must not unmap
      // when it is destroyed.
      target = std::move(*view);
      EXPECT_EQ(view->buffer(), nullptr);
    }
    // The emptied view has been destroyed by now, so a count above 0 would mean that it still
    // unmapped.
    EXPECT_EQ(unmaps, 0);
    EXPECT_FALSE(weak.expired()) << "the view keeps the buffer alive";
    // A second mapping while the first is still open. The length is given in bytes, so 16 bytes
    // are 4 uint32_t elements.
    auto words = target.buffer()->MapMemory<uint32_t>(MemoryAccess::kRead, 0, 16);
    EXPECT_EQ(words->element_count(), 4u);
  }
  // One unmapping for target and one for words, both at the end of the scope.
  EXPECT_EQ(unmaps, 2);
  // With both views gone, no owner is left and the buffer has been destroyed.
  EXPECT_TRUE(weak.expired());

  std::vector<uint8_t> device_bytes(4);
  auto device_only =
      Over(&device_bytes, MemoryType::kDeviceLocal, MemoryAccess::kAll, BufferUsage::kAll);
  // A mapping that is refused returns the error in place of a view.
  EXPECT_EQ(device_only->MapMemory<uint8_t>(MemoryAccess::kRead).status().code(),
            absl::StatusCode::kPermissionDenied);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
