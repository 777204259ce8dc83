// The transient allocators and what the allocation passes bind, by level.
#include "tolvane/device/inference/optimizer/allocation_passes.h"

#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/test_helpers.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// 100 bytes take block 0 and 300 bytes take blocks 1-2. Releasing `a` lets `c` reuse block 0, and
// the empty reservation gets block 3, at 3 * 256 = 768.
TEST(ArenaBufferAllocatorTest, FirstFitIn256ByteBlocksWithReuse) {
  testing::HostTestDriver driver;
  ArenaBufferAllocator arenas;
  auto reserve = [&](uint64_t size) {
    return *arenas.Reserve(driver.allocator(), kDeviceTransientMemory, BufferUsage::kAll,
                           MemoryAccess::kAll, size);
  };
  auto a = reserve(100);
  auto b = reserve(300);
  arenas.Discard(a.get());
  auto c = reserve(100);
  auto empty = reserve(0);
  EXPECT_EQ(a->byte_offset(), 0u);
  EXPECT_EQ(b->byte_offset(), 256u);
  EXPECT_EQ(c->byte_offset(), 0u) << "the first block was released";
  EXPECT_EQ(empty->byte_offset(), 768u) << "0 bytes still take one block";
  // Blocks 0-3 are taken, so 512 more need bits up to 516, past the initial 512. The map grows to
  // max(1024, 512 + 1024) = 1536 bits and the range starts at block 4.
  auto big = reserve(512 * 256);
  EXPECT_EQ(big->byte_offset(), 1024u) << "the bitmap grows instead of failing";
  // This type lacks the device-local bit that the first arena was requested with, so the search
  // passes that arena over.
  ASSERT_TRUE(arenas
                  .Reserve(driver.allocator(), kHostFallbackMemory & ~MemoryType::kDeviceVisible,
                           BufferUsage::kAll, MemoryAccess::kAll, 4)
                  .ok());
  EXPECT_EQ(arenas.allocations().size(), 2u) << "other device bits open a new arena";
  auto deferred = arenas.Finalize();
  ASSERT_TRUE(deferred.ok());
  ASSERT_EQ(deferred->size(), 2u);
  // Peak use is 516 blocks, or 132096 bytes; block 0 counts once although two reservations used it
  // in turn.
  EXPECT_EQ((*deferred)[0]->byte_length(), 1024u + 512 * 256);
}

class TransientAllocationTest : public ::testing::Test {
 protected:
  // load -> reshape -> store, placed on the host queue and allocated with
  // `strategy`.
  void Record(int32_t strategy) {
    source_ = Allocate(16);
    target_ = Allocate(16);
    auto loaded = encoder_.Load(F32({4}), source_, 0);
    reshaped_ = *encoder_.Reshape(*loaded, Shape{2, 2});
    // A failing ASSERT leaves only Record, not the test that called it, so the test's own checks
    // still run afterwards.
    ASSERT_TRUE(encoder_.Store(reshaped_, target_, 0).ok());
    loaded_ = *loaded;
    // Placement has to come before Run, which refuses a command without a queue.
    for (Command* c : encoder_.block()->commands()) c->set_target_queue(driver_.queue());
    ASSERT_TRUE(TransientAllocationPass(strategy).Run(encoder_.block()).ok());
  }
  std::shared_ptr<Buffer> Allocate(uint64_t length) {
    return *driver_.allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
  }

  testing::HostTestDriver driver_;
  CommandEncoder encoder_;
  std::shared_ptr<Buffer> source_, target_;
  TensorRef loaded_, reshaped_;
};

// With strategy 0 the loaded and the reshaped value each reserve a deferred buffer, hence two.
TEST_F(TransientAllocationTest, WithoutAliasingEveryValueGetsItsOwnBuffer) {
  Record(0);
  EXPECT_FALSE(Value::AreBuffersIdentical(loaded_.value->buffer().get(), source_.get()));
  EXPECT_FALSE(Value::AreBuffersIdentical(loaded_.value, reshaped_.value));
  EXPECT_EQ(encoder_.block()->deferred_buffers().size(), 2u);
}

// No later store writes source_, so the load binds to it, and the reshape, being the loaded
// value's last use, takes it over. The reshaped value is then already bound, so the store's target
// is not considered for it and nothing is reserved.
TEST_F(TransientAllocationTest, WithAliasingLoadsReshapesAndStoresShareMemory) {
  Record(3);
  EXPECT_TRUE(Value::AreBuffersIdentical(loaded_.value->buffer().get(), source_.get()));
  EXPECT_TRUE(Value::AreBuffersIdentical(loaded_.value, reshaped_.value));
  EXPECT_TRUE(encoder_.block()->deferred_buffers().empty());
}

// The constant pass checks placement only on constant commands, so the block needs one for the
// refusal to show; the transient pass checks every command it reaches.
TEST(ConstantAllocationTest, UnplacedCommandsAreRefused) {
  CommandEncoder encoder;
  ASSERT_TRUE(encoder.Zeros(F32({2})).ok());
  absl::Status status = BlockPass::Apply<ConstantAllocationPass>(encoder.block());
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  status = BlockPass::Apply<TransientAllocationPass>(encoder.block());
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
