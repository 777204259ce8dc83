// Structural checks of the simplification passes on small recorded blocks;
// optimizer_equivalence_test.cc checks that they keep results.
#include "tolvane/device/inference/optimizer/simplification_passes.h"

#include <algorithm>
#include <memory>
#include <string>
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

using ::testing::ElementsAre;

// "load store ..." for the block's commands.
std::vector<std::string> Kinds(const Block* block) {
  std::vector<std::string> kinds;
  for (Command* c : block->commands()) kinds.push_back(Command::TypeToString(c->type()));
  return kinds;
}

// Device-visible host memory of one test driver that lives for the process.
std::shared_ptr<Buffer> HostBuffer(uint64_t length) {
  // The driver is created once and deliberately not deleted, so buffers stay backed by a live
  // allocator whatever the order of teardown. Each call returns a new allocation.
  static testing::HostTestDriver* driver = new testing::HostTestDriver();
  return *driver->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll, length);
}

TEST(DeadCommandEliminationTest, KeepsEffectsAndRemovesUnusedChains) {
  CommandEncoder encoder;
  auto target = HostBuffer(16);
  auto loaded = encoder.Load(F32({4}), target, 0);
  auto cast = encoder.Cast(*loaded, DataType::kInt32);
  // Nothing uses this reshape, so it goes first, then the cast and then the first load as each
  // loses its last user.
  ASSERT_TRUE(encoder.Reshape(*cast, Shape{2, 2}).ok());
  // A discard has no results, so the pass removes it. The second load survives through the store
  // that reads it, and the two event commands stay although nothing uses them.
  ASSERT_TRUE(encoder.Discard(target).ok());
  auto kept = encoder.Load(F32({4}), target, 0);
  ASSERT_TRUE(encoder.Store(*kept, target, 0).ok());
  ref_ptr<Event> event = make_ref<Event>("e");
  ASSERT_TRUE(SignalEventsCommand::Append(encoder.block(), {event}).ok());
  ASSERT_TRUE(WaitEventsCommand::Append(encoder.block(), {event}, absl::InfiniteDuration()).ok());
  ASSERT_TRUE(BlockPass::Apply<DeadCommandEliminationPass>(encoder.block()).ok());
  EXPECT_THAT(Kinds(encoder.block()), ElementsAre("load", "store", "signal_events", "wait_events"));
}

TEST(ConstantPropagationTest, RowGathersBecomeLoadsAndAConcatenation) {
  CommandEncoder encoder;
  // Four rows of three float32 values make 48 bytes, 12 per row.
  auto source = HostBuffer(4 * 3 * 4);
  auto params = encoder.Load(F32({4, 3}), source, 0);
  auto rows = encoder.Gather(*params, std::vector<int>{2, 0}, 0);
  auto columns = encoder.Gather(*params, std::vector<int>{1}, 1);
  // Rows {2, 0} give a [2, 3] result of 24 bytes, and column {1} gives a [4, 1] result of 16
  // bytes.
  ASSERT_TRUE(encoder.Store(*rows, HostBuffer(24), 0).ok());
  ASSERT_TRUE(encoder.Store(*columns, HostBuffer(16), 0).ok());
  ASSERT_TRUE(BlockPass::Apply<ConstantPropagationPass>(encoder.block()).ok());
  // The constants of the indices come first; the loads follow the params'
  // load, the column gather stays.
  std::vector<std::string> kinds = Kinds(encoder.block());
  // Constants are filtered out so that the check covers just the order of the loads, the
  // concatenation and the remaining commands.
  kinds.erase(std::remove(kinds.begin(), kinds.end(), "constant"), kinds.end());
  EXPECT_THAT(kinds, ElementsAre("load", "load", "load", "concat", "gather", "store", "store"));
  std::vector<uint64_t> offsets;
  for (Command* c : encoder.block()->commands()) {
    if (c->type() == Command::Type::kLoad) {
      offsets.push_back(static_cast<LoadCommand*>(c)->buffer()->byte_offset());
    }
  }
  // The first offset is the load of the params, followed by row 2 at byte 24 and row 0 at byte 0.
  // The two new loads follow the order of the indices, not that of the rows in memory.
  EXPECT_THAT(offsets, ElementsAre(0, 2 * 3 * 4, 0));
}

TEST(ConstantPropagationTest, NonConstantParamsStay) {
  CommandEncoder encoder;
  auto loaded = encoder.Load(F32({4, 3}), HostBuffer(48), 0);
  // The identity's result has no buffer yet and is not defined by a load. The pass does not look
  // through identities, so it finds no source for the rows.
  auto copy = encoder.Identity(*loaded);
  auto rows = encoder.Gather(*copy, std::vector<int>{1}, 0);
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(BlockPass::Apply<ConstantPropagationPass>(encoder.block()).ok());
  EXPECT_EQ(rows->value->definition()->type(), Command::Type::kGather);
}

// Store W1, load R1, broadcast store W2, load R2, all of one range: R1
// forwards W1's value, W2 then erases W1, R2 stays a load. A load of a range
// that only partly overlaps a store stays.
TEST(RedundantAccessEliminationTest, ForwardsAndErasesByOverlap) {
  CommandEncoder encoder;
  auto buffer = HostBuffer(16);
  auto value = encoder.Load(F32({4}), HostBuffer(16), 0);
  ASSERT_TRUE(encoder.Store(*value, buffer, 0).ok());
  auto r1 = encoder.Load(F32({4}), buffer, 0);
  ASSERT_TRUE(encoder.StoreConstant(ScalarValue::Of(1.f), buffer, 0, 16).ok());
  auto r2 = encoder.Load(F32({4}), buffer, 0);
  // This load covers bytes 4 to 11 of the 16 that the broadcast fills. That is a partial overlap
  // with a write, so the search stops there.
  auto partial = encoder.Load(F32({2}), buffer, 4);
  // Each result is stored to a fresh allocation, which gives the loads users without adding
  // accesses to the buffer under test.
  for (TensorRef v : {*r1, *r2, *partial}) ASSERT_TRUE(encoder.Store(v, HostBuffer(16), 0).ok());
  ASSERT_TRUE(BlockPass::Apply<RedundantAccessEliminationPass>(encoder.block()).ok());
  EXPECT_EQ(r1->value->definition()->type(), Command::Type::kIdentity);
  EXPECT_EQ(r1->value->definition()->inputs()[0], value->value);
  EXPECT_EQ(r2->value->definition()->type(), Command::Type::kLoad);
  EXPECT_EQ(partial->value->definition()->type(), Command::Type::kLoad);
  int stores_to_buffer = 0;
  for (Command* c : encoder.block()->commands()) {
    // Allocations are compared because a store may refer to a range of the buffer and not to the
    // buffer object itself. The one store left is the broadcast W2.
    if (c->type() == Command::Type::kStore &&
        static_cast<StoreCommand*>(c)->buffer()->allocated_buffer() == buffer.get()) {
      ++stores_to_buffer;
    }
  }
  EXPECT_EQ(stores_to_buffer, 1) << "W1 was overwritten before anyone read it";
}

// The first reshape keeps the dimensions and the first cast keeps type and quantization, so both
// are bypassed. The last cast changes a quantization parameter from 0 to 1 and has to stay, now
// reading the loaded value directly.
TEST(IdentitySimplificationTest, PassThroughsGoOthersStay) {
  CommandEncoder encoder;
  auto value = encoder.Load(TensorAttr(DataType::kUint8, {2, 2}, {0, 0.5}), HostBuffer(4), 0);
  auto same_shape = encoder.Reshape(*value, Shape{2, 2});
  auto same_cast = encoder.Cast(*same_shape, DataType::kUint8, QuantizationParams(0, 0.5));
  auto requantized = encoder.Cast(*same_cast, DataType::kUint8, QuantizationParams(1, 0.5));
  ASSERT_TRUE(encoder.Store(*requantized, HostBuffer(4), 0).ok());
  ASSERT_TRUE(BlockPass::Apply<IdentitySimplificationPass>(encoder.block()).ok());
  EXPECT_THAT(Kinds(encoder.block()), ElementsAre("load", "cast", "store"));
  EXPECT_EQ(requantized->value->definition()->inputs()[0], value->value);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
