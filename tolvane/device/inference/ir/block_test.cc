/*
 * Exercises a block's ordering, editing, value queries, text output and evaluation on commands
 * recorded through a CommandEncoder. The fixture records a load and two chained reshapes, whose
 * outputs print as %v0, %v1 and %v2 and whose ordinals start as 0, 1 and 2. Tests edit that list
 * and read it back through Names or the ordinals. Steps within a test build on each other, because
 * each edit changes the order and numbering that later expectations see.
 */
#include "tolvane/device/inference/ir/block.h"

#include <sstream>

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
using ::testing::StartsWith;

// The commands of a block, by the short text of their first output (or the
// type name).
std::vector<std::string> Names(const Block& block) {
  std::vector<std::string> names;
  for (Command* c : block.commands()) {
    names.push_back(c->outputs().empty() ? Command::TypeToString(c->type())
                                         : c->outputs()[0]->DebugStringShort());
  }
  return names;
}

class BlockTest : public ::testing::Test {
 protected:
  // x = load; a = reshape(x); b = reshape(a)
  void SetUp() override {
    // 16 bytes hold exactly the four 32-bit floats that the load reads from offset 0. Both
    // reshapes keep four elements, as 2x2 and 4x1.
    buffer_ = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
    x_ = (*encoder_.Load(F32({4}), buffer_, 0)).value;
    a_ = (*encoder_.Reshape(TensorRef(x_), {2, 2})).value;
    b_ = (*encoder_.Reshape(TensorRef(a_), {4, 1})).value;
  }
  Block* block() { return encoder_.block(); }

  CommandEncoder merged_;  // destroyed after encoder_, whose block it merged into
  CommandEncoder encoder_;
  std::shared_ptr<Buffer> buffer_;
  Value* x_;
  Value* a_;
  Value* b_;
};

TEST_F(BlockTest, OrderAndMoves) {
  Command* load = x_->definition();
  Command* first = a_->definition();
  Command* second = b_->definition();
  EXPECT_EQ(load->ordinal(), 0);
  EXPECT_EQ(second->ordinal(), 2);
  EXPECT_EQ(block()->CompareCommandOrder(load, second), -1);
  EXPECT_EQ(block()->CompareCommandOrder(second, load), 1);
  EXPECT_EQ(block()->CompareCommandOrder(first, first), 0);

  EXPECT_EQ(block()->MoveCommandBefore(first, first),
            absl::InvalidArgumentError("Attempting to insert a command before itself"));
  // A command of another encoder lives in another block, so it cannot serve as a position here.
  // The refused move must leave the list unchanged, which the orders checked below depend on.
  CommandEncoder other;
  TensorRef elsewhere = *other.Zeros(F32({1}));
  EXPECT_EQ(block()->MoveCommandBefore(elsewhere->definition(), first),
            absl::InvalidArgumentError("position is not within the block"));

  // Nothing follows the second reshape, so the load goes to the end: a, b, x.
  ASSERT_TRUE(block()->MoveCommandAfter(second, load).ok());
  EXPECT_THAT(Names(*block()), ElementsAre("%v1.f32", "%v2.f32", "%v0.f32"));
  EXPECT_TRUE(block()->order_stale());
  // The comparison numbers the list a=0, b=1, x=2 and clears the stale flag.
  EXPECT_EQ(block()->CompareCommandOrder(second, load), -1) << "renumbered on demand";
  // A null position also means the end, giving b, x, a.
  ASSERT_TRUE(block()->MoveCommandAfter(nullptr, first).ok());
  EXPECT_THAT(Names(*block()), ElementsAre("%v2.f32", "%v0.f32", "%v1.f32"));

  // The reshape that makes b is now first but reads a, which is defined last, so validation stops
  // at the first command.
  absl::Status invalid = block()->Validate();
  EXPECT_EQ(invalid.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(invalid.message()),
              StartsWith("Command input is used before it is defined; input: %v1.f32, command:\n"
                         "(    ) %v2.f32 = reshape(%v1.f32)\n"));
  // Two moves restore a valid order: the load goes to the front for x, b, a, and then the first
  // reshape goes behind it for x, a, b.
  ASSERT_TRUE(block()->MoveCommandBefore(block()->front(), load).ok());
  ASSERT_TRUE(block()->MoveCommandAfter(load, first).ok());
  EXPECT_TRUE(block()->Validate().ok()) << block()->Validate();
  EXPECT_THAT(Names(*block()), ElementsAre("%v0.f32", "%v1.f32", "%v2.f32"));
}

TEST_F(BlockTest, RenumberingARange) {
  Command* load = x_->definition();
  Command* first = a_->definition();
  Command* second = b_->definition();
  // Move the last command to the front without renumbering: 2, 0, 1.
  ASSERT_TRUE(block()->MoveCommandBeforeAndDirty(load, second).ok());
  // The range covers the first two commands, which get 5 and 6. The remaining one still has
  // ordinal 1, not above 7, so the numbering runs on.
  block()->RenumberCommandsInRange(5, second, load);
  EXPECT_EQ(second->ordinal(), 5);
  EXPECT_EQ(load->ordinal(), 6);
  EXPECT_EQ(first->ordinal(), 7) << "the numbering after the range disagreed and was continued";
}

TEST_F(BlockTest, MergeEraseAndReplace) {
  // The merged commands stay in the other encoder's arena: it outlives the
  // receiving block.
  CommandEncoder& other = merged_;
  TensorRef zeros = *other.Zeros(F32({1}));
  ASSERT_TRUE(other.Store(zeros, buffer_, 0).ok());
  // Three commands of the fixture plus a constant and a store make five. Linking also sets each
  // command's block pointer, which the loop below checks.
  ASSERT_TRUE(block()->MergeFrom(other.block()).ok());
  EXPECT_EQ(block()->size(), 5);
  EXPECT_TRUE(other.block()->empty());
  for (Command* c : block()->commands()) EXPECT_EQ(c->block(), block());
  EXPECT_THAT(Names(*block()), ElementsAre("%v0.f32", "%v1.f32", "%v2.f32", "%c0.f32", "store"));
  EXPECT_TRUE(block()->Validate().ok());

  // The store is kept because of its type, and the load because the first reshape still reads x.
  Command* store = block()->back();
  ASSERT_TRUE(block()->EraseCommandIfUnused(store).ok());
  ASSERT_TRUE(block()->EraseCommandIfUnused(x_->definition()).ok());
  EXPECT_EQ(block()->size(), 5) << "a store and a command with a used output stay";
  TensorRef cast = *encoder_.Cast(TensorRef(b_), DataType::kInt32);
  // Nothing reads the cast, so it is erased. Its destructor clears the definition of its output
  // and gives up its use of b, which the last two expectations of this step observe.
  ASSERT_TRUE(block()->EraseCommandIfUnused(cast->definition()).ok());
  EXPECT_EQ(block()->size(), 5);
  EXPECT_EQ(cast->definition(), nullptr);
  EXPECT_FALSE(b_->has_uses());

  // Replace b = reshape(a) by b' = identity(x) wired to b's users.
  TensorRef copy = *encoder_.Identity(TensorRef(x_));
  Command* replacement = copy->definition();
  Command* old = b_->definition();
  // Users are rewired before the old command goes away, so that no user is left with a value that
  // lost its definition.
  ASSERT_TRUE(block()->ReplaceValueUsage(b_, copy.value).ok());
  ASSERT_TRUE(block()->ReplaceCommand(old, replacement).ok());
  // The identity was appended at the end but takes over the ordinal of the reshape it replaces.
  // Its output prints as %v4 because the erased cast had already taken %v3.
  EXPECT_EQ(replacement->ordinal(), 2);
  EXPECT_THAT(Names(*block()), ElementsAre("%v0.f32", "%v1.f32", "%v4.f32", "%c0.f32", "store"));
  EXPECT_EQ(b_->definition(), nullptr);
}

TEST_F(BlockTest, ValueQueries) {
  TensorRef copy = *encoder_.Identity(TensorRef(a_));
  // The chain is copy2 = identity(copy) and copy = identity(a), while b = reshape(a) gives a its
  // second use.
  TensorRef copy2 = *encoder_.Identity(copy);
  EXPECT_TRUE(block()->AreValuesConnected(a_, copy2.value));
  EXPECT_TRUE(block()->AreValuesConnected(a_, a_));
  EXPECT_FALSE(block()->AreValuesConnected(x_, copy2.value)) << "a reshape ends the chain";
  EXPECT_FALSE(block()->AreValuesTriviallyConnected(a_, copy2.value)) << "a has two uses";
  EXPECT_TRUE(block()->AreValuesTriviallyConnected(copy.value, copy2.value));

  // The search goes from copy2 over copy and a to x.
  EXPECT_TRUE(block()->HasDependency(x_, copy2->definition()));
  EXPECT_FALSE(block()->HasDependency(b_, copy2->definition()));
  // A command does not depend on its own output, and the load below comes before the definition of
  // copy2, so both answers are false without looking at inputs.
  EXPECT_FALSE(block()->HasDependency(a_, a_->definition()));
  EXPECT_FALSE(block()->HasDependency(copy2.value, x_->definition()));
}

TEST_F(BlockTest, MoveUsageTreeAfter) {
  // x's users a and b (which reads a) move after a later load y, users
  // before the users of their outputs.
  Value* y = (*encoder_.Load(F32({4}), buffer_, 0)).value;
  EXPECT_THAT(Names(*block()), ElementsAre("%v0.f32", "%v1.f32", "%v2.f32", "%v3.f32"));
  // b is moved behind y first, giving x, a, y, b, and then a goes directly behind y.
  ASSERT_TRUE(block()->MoveUsageTreeAfter(y->definition(), x_).ok());
  EXPECT_THAT(Names(*block()), ElementsAre("%v0.f32", "%v3.f32", "%v1.f32", "%v2.f32"));
  std::vector<int> ordinals;
  for (Command* c : block()->commands()) ordinals.push_back(c->ordinal());
  // x lies before y and keeps 0; y keeps its ordinal 3, and the moved commands continue with 4 and
  // 5.
  EXPECT_THAT(ordinals, ElementsAre(0, 3, 4, 5)) << "renumbered from the command on";
  EXPECT_TRUE(block()->Validate().ok());
}

TEST_F(BlockTest, TextAndJson) {
  auto target = Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  ASSERT_TRUE(encoder_.Store(TensorRef(b_), *target, 0).ok());
  // Share one buffer between the reshapes' inputs and outputs: they become
  // no-ops.
  auto shared = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 16);
  // The load still copies, since its source is a different buffer, and so does the store into its
  // own target. The two reshapes have nothing left to do and print as the two dots expected below.
  for (Value* value : {x_, a_, b_}) ASSERT_TRUE(value->MakeBuffer(shared).ok());
  const std::string text = block()->DebugStringShort();
  EXPECT_EQ(text, "block0:\n  " + x_->definition()->DebugStringShort() + "..\n  " +
                      block()->back()->DebugStringShort());
  EXPECT_THAT(block()->DebugString(), StartsWith("block0:\n(    ) %v0.f32 = load("));
  std::ostringstream json;
  block()->SerializeDebugJson(json);
  // A load has no inputs, so "outputs" is its first member.
  EXPECT_THAT(json.str(), StartsWith("{\"commands\": [\n{\"outputs\": [{\"ordinal\": 0, "));
  EXPECT_THAT(json.str(), ::testing::EndsWith("}]}"));
  const std::string json_text = json.str();
  // One line break follows the header and three separate the four commands.
  EXPECT_EQ(std::count(json_text.begin(), json_text.end(), '\n'), 4);
}

TEST_F(BlockTest, EvaluationBindsTransientBuffersAndAnnotatesFailures) {
  testing::HostTestDriver driver;
  auto deferred = std::make_shared<DeferredBuffer>(driver.allocator(), MemoryType::kDeviceLocal,
                                                   MemoryAccess::kAll, BufferUsage::kAll, 16);
  ASSERT_TRUE(block()->AttachDeferredBuffers({deferred}).ok());
  // The values share a buffer that has no memory yet; evaluation has to bind it before the load
  // can write to it.
  for (Value* value : {x_, a_, b_}) ASSERT_TRUE(value->MakeBuffer(deferred).ok());
  ASSERT_TRUE(testing::PlaceAndBind(block(), driver.allocator(), driver.queue()).ok());
  // The reshapes share the deferred buffer: only the load copies.
  ResourceSet resources;
  EvaluationContext context{&resources};
  ASSERT_TRUE(block()->Evaluate(&context).ok()) << block()->Evaluate(&context);
  EXPECT_TRUE(deferred->is_bound());

  // A second command that fails: a stack.
  CommandEncoder failing;
  TensorRef row = *failing.Zeros(F32({2}));
  // The same value fills both input slots, each with its own use. Recording and placing the stack
  // succeed; the error comes from evaluating it.
  TensorRef stacked = *failing.Stack({row, row}, 0);
  ASSERT_TRUE(testing::PlaceAndBind(failing.block(), driver.allocator(), driver.queue()).ok());
  ResourceSet more;
  EvaluationContext more_context{&more};
  // The status keeps its code, and the text of the failing command follows the original message.
  EXPECT_EQ(
      failing.block()->Evaluate(&more_context),
      absl::UnimplementedError("Not yet implemented; \n" + stacked->definition()->DebugString()));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
