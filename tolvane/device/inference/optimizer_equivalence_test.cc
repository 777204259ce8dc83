// The optimizer must never change what a block computes. Each program here is
// recorded afresh for every run and evaluated without any pass (placed and
// bound by hand) and through the command buffer at every optimization level,
// with validation after every pass; every output buffer must hold the same
// bytes. Programs run on the host device and on the fake driver, whose
// transfers and dispatches use separate queues (so the block crosses queues
// and its memory is device memory).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/command_buffer.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/ir/ir_test_util.h"
#include "tolvane/device/inference/test_helpers.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Row width of the inputs and of the sets' edges. Values in the random pool keep it too, so a
// value's row count alone decides which commands it fits.
constexpr int kColumns = 3;

tools::PipelineEdge Edge(const char* name, std::vector<int32_t> shape, int32_t stride_axis = -1) {
  tools::PipelineEdge edge(name, tools::PipelineTensorAttr::Of(
                                     static_cast<uint8_t>(DataType::kFloat32), std::move(shape)));
  // Axis 0 marks an edge whose rows grow with the stride; the default of -1 leaves an edge, such
  // as the state, at one size for all strides.
  edge.dispatch_stride_axis = stride_axis;
  return edge;
}

// What a program sees while it records: the device's input tensors, the
// executable sets and a way to make output tensors (the same ones, in the
// same order, for every run of the program).
struct Recording {
  // The encoder and the input tensors belong to the run that is recording, so a program must not
  // keep these pointers after it returns.
  CommandEncoder* encoder;
  std::string device;
  const std::vector<std::unique_ptr<Tensor>>* inputs;
  // Copies rows of [r, 3] (r = 1..4).
  const std::vector<std::shared_ptr<DeviceExecutableSet>>* copy_sets;
  // "step": x [1, 3] strided, state s [1, 3] -> y [1, 3] strided, s' [1, 3];
  // strides 1, 2 and 4.
  std::shared_ptr<DeviceExecutableSet> step_set;
  // The tensors made here are owned by the run. The order of the calls sets the position of each
  // tensor's bytes in the result that runs are compared by.
  std::function<Tensor*(const TensorAttr&)> make_output;
};

using Program = std::function<absl::Status(Recording*)>;

// The parameter is the name of the device, "host" or "fake", and also the driver name the
// executables are built for. The tensors in inputs_ are masters that programs do not touch; every
// run works on copies.
class OptimizerEquivalenceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::unique_ptr<DeviceDriver> driver;
    if (GetParam() == "host") {
      driver = std::make_unique<testing::HostTestDriver>();
    } else {
      tools::FakeDriverOptions options;
      options.dispatch_queue_count = 2;
      // The tests fill and read device buffers directly with WriteData and ReadData.
      options.host_visible_memory = true;
      driver = std::make_unique<tools::FakeDeviceDriver>(options);
    }
    driver_ = driver.get();
    ASSERT_TRUE(manager_.RegisterDevice(std::move(driver)).ok());
    // The set for r rows ends up at index r - 1, which is how the programs look it up.
    for (int rows = 1; rows <= 4; ++rows) {
      auto set = Load(testing::OneExecutable(
          "copy" + std::to_string(rows), GetParam(),
          {tools::FakeVariant("fake_identity", 1, {Edge("x", {rows, kColumns})},
                              {Edge("y", {rows, kColumns})})}));
      ASSERT_NE(set, nullptr);
      copy_sets_.push_back(set);
    }
    std::vector<tools::PipelineVariant> variants;
    // Stride n takes n rows of x and gives n rows of y, while the state stays one row. With
    // strides 1, 2 and 4, four chained steps fit one dispatch, or two of two.
    for (int stride : {1, 2, 4}) {
      tools::PipelineVariant variant = tools::FakeVariant(
          "fake_identity", stride, {Edge("x", {stride, kColumns}, 0), Edge("s", {1, kColumns})},
          {Edge("y", {stride, kColumns}, 0), Edge("s_out", {1, kColumns})});
      variant.state_edges.push_back({"s", "s_out"});
      variants.push_back(variant);
    }
    step_set_ = Load(testing::OneExecutable("step", GetParam(), variants));
    ASSERT_NE(step_set_, nullptr);
    for (int i = 0; i < 3; ++i) {
      std::vector<float> data(4 * kColumns);
      // Input i holds 100 * i to 100 * i + 11: input 0 has 0 to 11, input 1 has 100 to 111 and
      // input 2 has 200 to 211. A value in the wrong place shows which tensor and row it came
      // from.
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<float>(100 * i + k);
      auto tensor = DeviceTensor(F32({4, kColumns}));
      ASSERT_TRUE(tensor->buffer->WriteData(0, data.data(), data.size() * sizeof(float)).ok());
      inputs_.push_back(std::move(tensor));
    }
  }

  std::shared_ptr<DeviceExecutableSet> Load(const tools::Pipeline& pipeline) {
    auto set =
        manager_.LoadPipeline(testing::PipelineFileOf(pipeline), {DevicePlacement()}, nullptr);
    // ASSERT macros need a void function, so a failure is recorded here and passed on as null for
    // SetUp to stop at.
    EXPECT_TRUE(set.ok()) << set.status();
    return set.ok() ? *set : nullptr;
  }

  std::unique_ptr<Tensor> DeviceTensor(const TensorAttr& attr) {
    auto buffer = driver_->allocator()->Allocate(MemoryType::kDeviceLocal, BufferUsage::kAll,
                                                 AttrByteLength(attr));
    EXPECT_TRUE(buffer.ok()) << buffer.status();
    return Tensor::Wrap(attr, *buffer);
  }

  // Records the program and evaluates it: level -1 without any pass, else
  // through a command buffer at that level. Returns every output's bytes and
  // the inputs' bytes (programs may write them too).
  absl::StatusOr<std::vector<std::vector<uint8_t>>> RunAt(const Program& program, int level) {
    std::vector<std::unique_ptr<Tensor>> outputs;
    auto encoder = std::make_unique<CommandEncoder>();
    // Inputs are restored for every run.
    std::vector<std::unique_ptr<Tensor>> inputs;
    // Copies are needed because programs may store into their inputs. Without them, one run's
    // writes would change what the next run reads.
    for (const auto& input : inputs_) {
      auto copy = DeviceTensor(input->attr);
      std::vector<uint8_t> bytes(input->buffer->byte_length());
      TOLVANE_RETURN_IF_ERROR(input->buffer->ReadData(0, bytes.data(), bytes.size()));
      TOLVANE_RETURN_IF_ERROR(copy->buffer->WriteData(0, bytes.data(), bytes.size()));
      inputs.push_back(std::move(copy));
    }
    Recording recording{
        encoder.get(), GetParam(), &inputs, &copy_sets_, step_set_, [&](const TensorAttr& attr) {
          // The list holds pointers, so a tensor handed to the program stays where it is when
          // later outputs make the list grow.
          outputs.push_back(DeviceTensor(attr));
          return outputs.back().get();
        }};
    TOLVANE_RETURN_IF_ERROR(program(&recording));
    if (level < 0) {
      // Constants are host memory; the device gets its own copies.
      for (Command* command : encoder->block()->commands()) {
        // The new buffer has to be in place before the commands run, as no allocation pass does it
        // on this path.
        if (command->type() != Command::Type::kConstant) continue;
        Value* value = command->outputs()[0];
        TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> copy,
                                 driver_->allocator()->AllocateConstant(
                                     BufferUsage::kAll | BufferUsage::kConstant, value->buffer()));
        TOLVANE_RETURN_IF_ERROR(value->MakeBuffer(std::move(copy)));
      }
      // All commands go to the first dispatch queue of the driver, so this path needs one that can
      // execute every kind of command recorded.
      TOLVANE_RETURN_IF_ERROR(testing::Run(encoder.get(), driver_, driver_->dispatch_queues()[0]));
    } else {
      // Both flags are global to the process and outlive the run; TearDown sets them back for
      // other tests.
      absl::SetFlag(&FLAGS_command_buffer_opt, level);
      absl::SetFlag(&FLAGS_command_buffer_validation, true);
      CommandBuffer buffer(&manager_.resolver());
      // The encoder moves into the command buffer here, so its pointer in the recording must not
      // be used from this point on.
      TOLVANE_RETURN_IF_ERROR(buffer.Merge(std::move(encoder)));
      ref_ptr<Fence> fence = make_ref<Fence>("run");
      TOLVANE_RETURN_IF_ERROR(buffer.Evaluate(fence.get()));
      // The buffers are read after the fence is reached, since Evaluate can return before the
      // queues have finished.
      WaitHandle handle = fence->OnNotify();
      WaitHandle* handles[] = {&handle};
      TOLVANE_RETURN_IF_ERROR(WaitHandle::WaitAll(handles, absl::InfiniteFuture()));
    }
    std::vector<std::vector<uint8_t>> bytes;
    // Outputs come first and the three inputs last. For a program with one output, buffer 0 in a
    // failure message is that output and buffers 1 to 3 are the inputs.
    for (const auto* list : {&outputs, &inputs}) {
      for (const auto& tensor : *list) {
        std::vector<uint8_t> data(tensor->buffer->byte_length());
        TOLVANE_RETURN_IF_ERROR(tensor->buffer->ReadData(0, data.data(), data.size()));
        bytes.push_back(std::move(data));
      }
    }
    return bytes;
  }

  void TearDown() override {
    absl::SetFlag(&FLAGS_command_buffer_opt, 3);
    absl::SetFlag(&FLAGS_command_buffer_validation, false);
  }

  // The reference runs without any pass on the host device; the fake
  // device's queues need placement (level 0 places and allocates only).
  void ExpectSameAtEveryLevel(const Program& program, const std::string& what) {
    // On the fake device, level 0 is compared with a second run of itself, which also shows that
    // the program records and evaluates the same way twice.
    auto reference = RunAt(program, GetParam() == "host" ? -1 : 0);
    ASSERT_TRUE(reference.ok()) << what << ": " << reference.status();
    for (int level = 0; level <= 3; ++level) {
      auto result = RunAt(program, level);
      ASSERT_TRUE(result.ok()) << what << " at level " << level << ": " << result.status();
      // Equal counts are required before the loop below indexes both lists.
      ASSERT_EQ(result->size(), reference->size());
      for (size_t i = 0; i < reference->size(); ++i) {
        // A mismatch does not stop the loop, so a failure lists all the buffers that differ at
        // this level.
        EXPECT_EQ((*result)[i], (*reference)[i])
            << what << ": buffer " << i << " differs at level " << level;
      }
    }
  }

  // Declared first so that it is destroyed last: the executable sets and input tensors below go
  // before the driver they came from.
  DeviceManager manager_;
  DeviceDriver* driver_ = nullptr;
  std::vector<std::shared_ptr<DeviceExecutableSet>> copy_sets_;
  std::shared_ptr<DeviceExecutableSet> step_set_;
  std::vector<std::unique_ptr<Tensor>> inputs_;
};

// Each test body runs once per device, with a fresh fixture and driver.
INSTANTIATE_TEST_SUITE_P(Devices, OptimizerEquivalenceTest, ::testing::Values("host", "fake"));

template <typename T>
ArrayValue Array(const std::vector<T>& values) {
  return ArrayValue(absl::MakeConstSpan(values));
}

// Hand-made blocks, one per rewrite that can go wrong.
TEST_P(OptimizerEquivalenceTest, HandMadeBlocks) {
  struct Case {
    const char* what;
    Program program;
  };
  const std::vector<Case> cases = {
      {"row gather of a loaded tensor, then the tensor is overwritten",
       [](Recording* r) -> absl::Status {
         const Tensor& in = *(*r->inputs)[0];
         TOLVANE_ASSIGN_OR_RETURN(TensorRef params, r->encoder->Load(in));
         TOLVANE_ASSIGN_OR_RETURN(TensorRef zero,
                                  r->encoder->Constant(F32({}), ScalarValue::Of(0.f)));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(zero, in.buffer, 0));
         // Input 0 has 3, 4, 5 in row 1 and 9, 10, 11 in row 3, so the result is 9, 10, 11 and
         // then 3, 4, 5 twice. Loads placed at the gather instead of right after the params' load
         // would read what the store wrote.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef rows, r->encoder->Gather(params, {3, 1, 1}, 0));
         return r->encoder->Store(rows, *r->make_output(rows->attr()));
       }},
      {"column gather of a constant (not a row gather)",
       [](Recording* r) -> absl::Status {
         TOLVANE_ASSIGN_OR_RETURN(
             TensorRef params, r->encoder->Constant(F32({2, 3}), Array<float>({1, 2, 3, 4, 5, 6})));
         // Columns {2, 0, 1} turn the rows 1, 2, 3 and 4, 5, 6 into 3, 1, 2 and 6, 4, 5. The
         // params do hold a buffer, so the axis is what keeps this from becoming row loads.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef columns, r->encoder->Gather(params, {2, 0, 1}, 1));
         return r->encoder->Store(columns, *r->make_output(columns->attr()));
       }},
      {"scatter into a loaded feed leaves the feed alone",
       [](Recording* r) -> absl::Status {
         const Tensor& in = *(*r->inputs)[1];
         TOLVANE_ASSIGN_OR_RETURN(TensorRef value, r->encoder->Load(in));
         TOLVANE_ASSIGN_OR_RETURN(TensorRef update,
                                  r->encoder->Constant(F32({1, 3}), Array<float>({-1, -2, -3})));
         // Row 2 of the result becomes -1, -2, -3 while the feed keeps 106, 107, 108. Updating in
         // place memory shared with the feed would show, since input bytes are compared too.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef scattered,
                                  r->encoder->ScatterUpdate(value, {2}, update));
         return r->encoder->Store(scattered, *r->make_output(scattered->attr()));
       }},
      {"store, load back, store a broadcast, load back",
       [](Recording* r) -> absl::Status {
         Tensor* out = r->make_output(F32({4, 3}));
         TOLVANE_ASSIGN_OR_RETURN(TensorRef value, r->encoder->Load(*(*r->inputs)[0]));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(value, *out));
         // This load can take the stored value directly, after which the broadcast makes the first
         // store redundant. The value has to survive the loss of that store.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef first, r->encoder->Load(*out));
         TOLVANE_RETURN_IF_ERROR(r->encoder->StoreConstant(ScalarValue::Of(7.f), out->buffer, 0,
                                                           out->buffer->byte_length()));
         // The range now comes from a scalar, so this has to stay a real load and see 7 in all
         // twelve elements.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef second, r->encoder->Load(*out));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(first, *r->make_output(F32({4, 3}))));
         return r->encoder->Store(second, *r->make_output(F32({4, 3})));
       }},
      {"a loaded feed is used after the feed is overwritten",
       [](Recording* r) -> absl::Status {
         const Tensor& in = *(*r->inputs)[2];
         TOLVANE_ASSIGN_OR_RETURN(TensorRef before, r->encoder->Load(in));
         TOLVANE_ASSIGN_OR_RETURN(TensorRef other, r->encoder->Load(*(*r->inputs)[0]));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(other, in));
         // The identity runs after the feed received 0 to 11 but must still give 200 to 211. A
         // loaded value that shared the feed's memory past the store would give the new contents.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef copied, r->encoder->Identity(before));
         return r->encoder->Store(copied, *r->make_output(F32({4, 3})));
       }},
      {"a dispatch result stored into a tensor that a later dispatch reads",
       [](Recording* r) -> absl::Status {
         const Tensor& state = *(*r->inputs)[0];
         TOLVANE_ASSIGN_OR_RETURN(TensorRef loaded, r->encoder->Load(state));
         TOLVANE_ASSIGN_OR_RETURN(
             auto first, r->encoder->Dispatch((*r->copy_sets)[3], {loaded}, DevicePlacement()));
         // This repeats the first load with no write in between, so both can share one value. It
         // comes before the store, and the second dispatch must see the contents from then.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef reread, r->encoder->Load(state));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(first[0], state));
         TOLVANE_ASSIGN_OR_RETURN(
             auto second, r->encoder->Dispatch((*r->copy_sets)[3], {reread}, DevicePlacement()));
         return r->encoder->Store(second[0], *r->make_output(F32({4, 3})));
       }},
      {"four steps with state coalesce",
       [](Recording* r) -> absl::Status {
         TOLVANE_ASSIGN_OR_RETURN(TensorRef all, r->encoder->Load(*(*r->inputs)[1]));
         TOLVANE_ASSIGN_OR_RETURN(auto rows, r->encoder->Split(all, 4, 0));
         // The state starts as row 3 of input 2, which is 209, 210, 211.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef state, r->encoder->Load(*(*r->inputs)[2], {3}));
         Tensor* out = r->make_output(F32({4, 3}));
         for (int i = 0; i < 4; ++i) {
           TOLVANE_ASSIGN_OR_RETURN(
               auto step, r->encoder->Dispatch(r->step_set, std::vector<TensorRef>{rows[i], state},
                                               DevicePlacement()));
           TOLVANE_RETURN_IF_ERROR(r->encoder->Store(step[0], *out, {i}));
           // Handing the state result to the next step makes the chain that a larger stride
           // carries inside one dispatch. The rows in and the rows stored also run in order, as
           // the strided edges need.
           state = step[1];
         }
         return r->encoder->Store(state, *r->make_output(F32({1, 3})));
       }},
      {"a step reads the result of a step two before it",
       [](Recording* r) -> absl::Status {
         TOLVANE_ASSIGN_OR_RETURN(TensorRef all, r->encoder->Load(*(*r->inputs)[1]));
         TOLVANE_ASSIGN_OR_RETURN(auto rows, r->encoder->Split(all, 4, 0));
         TOLVANE_ASSIGN_OR_RETURN(TensorRef state, r->encoder->Load(*(*r->inputs)[2], {0}));
         std::vector<TensorRef> results;
         for (int i = 0; i < 4; ++i) {
           // Step 2 takes the result of step 0 instead of row 2. A stride of 4 over all steps
           // would need its own output as input, so they must not be merged that far.
           TensorRef x = i == 2 ? results[0] : rows[i];
           TOLVANE_ASSIGN_OR_RETURN(
               auto step, r->encoder->Dispatch(r->step_set, std::vector<TensorRef>{x, state},
                                               DevicePlacement()));
           results.push_back(step[0]);
           state = step[1];
         }
         TOLVANE_ASSIGN_OR_RETURN(TensorRef joined, r->encoder->Concat(results, 0));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(joined, *r->make_output(joined->attr())));
         return r->encoder->Store(state, *r->make_output(state->attr()));
       }},
      {"splits of splits and concatenations of concatenations",
       [](Recording* r) -> absl::Status {
         TOLVANE_ASSIGN_OR_RETURN(TensorRef all, r->encoder->Load(*(*r->inputs)[0]));
         TOLVANE_ASSIGN_OR_RETURN(auto halves, r->encoder->Split(all, std::vector<int>{1, 3}, 0));
         // The first split leaves row 0 and rows 1 to 3. This one cuts the latter into rows 1 to 2
         // and row 3, and the prefix split takes row 1 from the same value.
         TOLVANE_ASSIGN_OR_RETURN(auto parts,
                                  r->encoder->Split(halves[1], std::vector<int>{2, 1}, 0));
         TOLVANE_ASSIGN_OR_RETURN(auto prefix,
                                  r->encoder->Split(halves[1], std::vector<int>{1}, 0));
         TOLVANE_ASSIGN_OR_RETURN(TensorRef ab, r->encoder->Concat({parts[1], halves[0]}, 0));
         // ab is rows 3, 0, so the result is rows 3, 0, 1, 2, 3, 0 with shape [6, 3]. Using ab
         // twice checks that flattening copies its parts to both places.
         TOLVANE_ASSIGN_OR_RETURN(TensorRef abc, r->encoder->Concat({ab, parts[0], ab}, 0));
         TOLVANE_RETURN_IF_ERROR(r->encoder->Store(prefix[0], *r->make_output(F32({1, 3}))));
         return r->encoder->Store(abc, *r->make_output(abc->attr()));
       }},
  };
  for (const Case& c : cases) ExpectSameAtEveryLevel(c.program, c.what);
}

// A random program over [r, 3] float values: loads (whole and rows), loads
// back of outputs, constants, identities, reshapes, casts, gathers along
// either axis, scatters, concatenations, splits, copy dispatches, steps of
// a strided set with state and stores (whole, rows, broadcasts), then stores
// of the final state and the last values. The same seed
// records the same program.
absl::Status RandomProgram(uint32_t seed, Recording* r) {
  // The standard fixes the output of mt19937 for a seed, and taking a remainder avoids the
  // standard distributions, whose results differ between libraries.
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  CommandEncoder* e = r->encoder;
  // Values are added and not removed, and one load goes in before the loop, so any_value has
  // something to pick from.
  std::vector<TensorRef> pool;
  std::vector<Tensor*> outputs;
  for (int i = 0; i < 2; ++i) outputs.push_back(r->make_output(F32({4, kColumns})));
  auto rows_of = [](TensorRef v) { return v->attr().shape[0]; };
  auto any_value = [&]() { return pool[pick(static_cast<int>(pool.size()))]; };
  auto any_tensor = [&]() -> const Tensor& {
    // 0 to 2 select an input, 3 and 4 one of the two outputs, so loads can also read back what an
    // earlier store wrote.
    const int k = pick(5);
    return k < 3 ? *(*r->inputs)[k] : *outputs[k - 3];
  };
  auto add = [&](absl::StatusOr<TensorRef> value) -> absl::Status {
    if (!value.ok()) return value.status();
    pool.push_back(*value);
    return absl::OkStatus();
  };
  TOLVANE_RETURN_IF_ERROR(add(e->Load(*(*r->inputs)[0])));
  TOLVANE_ASSIGN_OR_RETURN(TensorRef step_state, e->Load(*(*r->inputs)[1], {0}));
  // Between 8 and 27 steps. A step whose chosen value does not fit its case records nothing.
  const int steps = 8 + pick(20);
  for (int step = 0; step < steps; ++step) {
    // Drawn before the case is chosen, even for cases that ignore it, so it is part of the random
    // sequence. Changing the number or order of draws changes the program behind every seed.
    TensorRef v = any_value();
    const int rows = rows_of(v);
    switch (pick(16)) {
      case 0:
        TOLVANE_RETURN_IF_ERROR(add(e->Load(any_tensor())));
        break;
      case 1:
        TOLVANE_RETURN_IF_ERROR(add(e->Load(any_tensor(), {pick(4)})));
        break;
      case 2: {
        const int n = 1 + pick(4);
        std::vector<float> data(n * kColumns);
        for (float& x : data) x = static_cast<float>(pick(50));
        TOLVANE_RETURN_IF_ERROR(add(e->Constant(F32({n, kColumns}), Array(data))));
        break;
      }
      case 3:
        TOLVANE_RETURN_IF_ERROR(add(e->Identity(v)));
        break;
      case 4: {
        // The pair cancels out, but neither reshape keeps its dimensions, so neither can be
        // dropped as a pass-through by itself.
        TOLVANE_ASSIGN_OR_RETURN(TensorRef flat, e->Reshape(v, Shape{rows * kColumns}));
        TOLVANE_RETURN_IF_ERROR(add(e->Reshape(flat, Shape{rows, kColumns})));
        break;
      }
      case 5:
        TOLVANE_RETURN_IF_ERROR(add(e->Cast(v, DataType::kFloat32)));
        break;
      case 6: {
        // Inputs and constants hold whole numbers, so the way through int32 and back does not lose
        // a fraction.
        TOLVANE_ASSIGN_OR_RETURN(TensorRef ints, e->Cast(v, DataType::kInt32));
        TOLVANE_RETURN_IF_ERROR(add(e->Cast(ints, DataType::kFloat32)));
        break;
      }
      case 7: {
        std::vector<int> index(1 + pick(3));
        // Indices stay within the rows of v but may repeat, up to three of them.
        for (int& i : index) i = pick(rows);
        TOLVANE_RETURN_IF_ERROR(add(e->Gather(v, index, 0)));
        break;
      }
      case 8: {
        // Three picks keep the width at three columns, so the result fits the other commands.
        std::vector<int> index = {pick(kColumns), pick(kColumns), pick(kColumns)};
        TOLVANE_RETURN_IF_ERROR(add(e->Gather(v, index, 1)));
        break;
      }
      case 9: {
        TensorRef update = any_value();
        // The update may have at most as many rows as its target. The indices drawn for it can
        // still repeat, so updates of one row may follow each other.
        if (rows_of(update) > rows) break;
        std::vector<int> index(rows_of(update));
        for (int& i : index) i = pick(rows);
        TOLVANE_RETURN_IF_ERROR(add(e->ScatterUpdate(v, index, update)));
        break;
      }
      case 10:
        // Keeps values at eight rows or fewer. Without the limit, repeated concatenation could
        // double the size at each step.
        if (rows + rows_of(pool.back()) > 8) break;
        TOLVANE_RETURN_IF_ERROR(add(e->Concat({v, pool.back()}, 0)));
        break;
      case 11: {
        if (rows < 2) break;
        // The first piece gets 1 to rows - 1 rows, so both pieces have at least one. Four rows
        // split as 1 + 3, 2 + 2 or 3 + 1.
        const int first = 1 + pick(rows - 1);
        TOLVANE_ASSIGN_OR_RETURN(auto pieces,
                                 e->Split(v, std::vector<int>{first, rows - first}, 0));
        pool.insert(pool.end(), pieces.begin(), pieces.end());
        break;
      }
      case 12: {
        // Copy sets exist for one to four rows. On the fake device the queue is drawn at random so
        // that blocks cross queues; this extra draw means a seed gives different programs on the
        // two devices.
        if (rows > 4) break;
        const std::string placement =
            r->device == "fake" ? absl::StrCat("fake:", pick(2)) : std::string("host:0");
        TOLVANE_ASSIGN_OR_RETURN(auto results, e->Dispatch((*r->copy_sets)[rows - 1], {v},
                                                           DevicePlacement::FromString(placement)));
        pool.push_back(results[0]);
        break;
      }
      case 13: {
        Tensor* out = outputs[pick(2)];
        // Four rows replace a whole output and one row goes to a random row of it. Values of other
        // sizes are not stored here.
        if (rows == 4) {
          TOLVANE_RETURN_IF_ERROR(e->Store(v, *out));
        } else if (rows == 1) {
          TOLVANE_RETURN_IF_ERROR(e->Store(v, *out, {pick(4)}));
        }
        break;
      }
      case 14: {
        Tensor* out = outputs[pick(2)];
        const uint64_t row = kColumns * sizeof(float);
        // Fills one row of 12 bytes, at offset 0, 12, 24 or 36, so it partly overlaps stores and
        // loads of the whole tensor.
        TOLVANE_RETURN_IF_ERROR(e->StoreConstant(ScalarValue::Of(static_cast<float>(pick(9))),
                                                 out->buffer, pick(4) * row, row));
        break;
      }
      case 15: {
        // A step of the strided set; consecutive steps pass their state on
        // and may coalesce.
        if (rows != 1) break;
        TOLVANE_ASSIGN_OR_RETURN(
            auto results,
            e->Dispatch(r->step_set, std::vector<TensorRef>{v, step_state}, DevicePlacement()));
        pool.push_back(results[0]);
        // The next step depends on this one through the state, whatever commands are recorded
        // between them.
        step_state = results[1];
        break;
      }
    }
  }
  TOLVANE_RETURN_IF_ERROR(e->Store(step_state, *r->make_output(step_state->attr())));
  // Stores the last four values, or all of them if there are fewer: with ten in the pool, those at
  // 6 to 9. Earlier values without another use stay dead, which gives the removal pass something
  // to do.
  for (size_t i = pool.size() > 4 ? pool.size() - 4 : 0; i < pool.size(); ++i) {
    TOLVANE_RETURN_IF_ERROR(e->Store(pool[i], *r->make_output(pool[i]->attr())));
  }
  return absl::OkStatus();
}

TEST_P(OptimizerEquivalenceTest, RandomPrograms) {
  // OPTIMIZER_TEST_SEED=<n> runs one seed alone (with --v=2 to see the passes).
  const char* only = std::getenv("OPTIMIZER_TEST_SEED");
  const uint32_t first = only != nullptr ? static_cast<uint32_t>(std::atoi(only)) : 1;
  // A seed given in the environment runs alone; otherwise seeds 1 to 400 run.
  const uint32_t last = only != nullptr ? first : 400;
  for (uint32_t seed = first; seed <= last; ++seed) {
    // The seed is captured by value and the generator is created inside the program, so the
    // reference run and the four levels all record the same commands.
    ExpectSameAtEveryLevel([seed](Recording* r) { return RandomProgram(seed, r); },
                           absl::StrCat("seed ", seed));
    // Stops at the first seed that fails, which the message names, so it can be run alone.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
