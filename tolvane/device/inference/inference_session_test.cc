// Session state and session creation over pipelines for the fake driver.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/inference_session_encoder.h"
#include "tolvane/device/inference/inference_session_state.h"
#include "tolvane/device/inference/ir/block.h"
#include "tolvane/device/inference/ir/command.h"
#include "tolvane/device/inference/ir/command_encoder.h"
#include "tolvane/device/inference/scheduler.h"
#include "tolvane/device/mt/embedded/pipeline_ref.pb.h"
#include "tools/pipeline/fake_device_driver.h"
#include "tools/pipeline/pipeline_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint8_t kFloat32 = 8;
constexpr uint8_t kInt32 = 6;

tools::PipelineEdge Edge(std::string name, uint8_t type, std::vector<int32_t> shape) {
  return tools::PipelineEdge(std::move(name), tools::PipelineTensorAttr::Of(type, std::move(shape)));
}

// A pipeline of one executable for `device_type`.
tools::Pipeline OnePipeline(const std::string& name, const std::string& device_type,
                            std::vector<tools::PipelineEdge> inputs,
                            std::vector<tools::PipelineEdge> outputs,
                            std::vector<tools::PipelineStateEdge> state_edges = {}) {
  tools::Pipeline pipeline;
  pipeline.name = name;
  tools::PipelineExecutable& executable = pipeline.executables.emplace_back();
  executable.name = name + "_exe";
  executable.target = tools::PipelineTarget{device_type, "cpu", 0};
  executable.variants.push_back(
      tools::FakeVariant("fake_identity", 1, std::move(inputs), std::move(outputs)));
  executable.variants.back().state_edges = std::move(state_edges);
  return pipeline;
}

std::unique_ptr<PipelineFile> File(const tools::Pipeline& pipeline) {
  const std::vector<uint8_t> bytes = tools::WritePipeline(pipeline);
  return *PipelineFile::FromString(kPipelineFileIdentifier,
                                   std::string(bytes.begin(), bytes.end()));
}

// Three feeds and two fetches on the host-visible fake device.
tools::Pipeline EncoderPipeline(const std::string& name = "enc",
                                const std::string& device_type = "fake") {
  return OnePipeline(name, device_type,
                     {Edge("ids", kInt32, {1, 4}), Edge("state_in", kFloat32, {2}),
                      Edge("scale", kFloat32, {})},
                     {Edge("out", kFloat32, {1, 4}), Edge("state_out", kFloat32, {2})},
                     {{"state_in", "state_out"}});
}

class InferenceSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process-wide registry keeps its entries; register once. "fake"
    // memory is host-visible, "devonly" memory is not.
    tools::FakeDriverOptions options;
    options.host_visible_memory = true;
    (void)tools::RegisterFakeDriver(DeviceDriverRegistry::Get(), options);
    options.name = "devonly";
    options.host_visible_memory = false;
    (void)tools::RegisterFakeDriver(DeviceDriverRegistry::Get(), options);
  }

  absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> Create(const tools::Pipeline& pipeline) {
    return InferenceSessionEncoder::CreateDefaultSession(manager_, File(pipeline));
  }

  std::shared_ptr<DeviceManager> manager_ = std::make_shared<DeviceManager>();
};

std::vector<std::string> Names(const std::vector<std::unique_ptr<Tensor>>& tensors) {
  std::vector<std::string> names;
  for (const auto& tensor : tensors) {
    names.push_back(tensor->name);
    EXPECT_EQ(tensor->buffer->debug_name(), tensor->name) << "the buffer carries the name";
  }
  return names;
}

// ------------------------------------------------------------------- state

TEST_F(InferenceSessionTest, FeedsAndFetchesFollowTheEdges) {
  auto session = Create(EncoderPipeline());
  ASSERT_TRUE(session.ok()) << session.status();
  InferenceSessionEncoder& s = **session;
  EXPECT_EQ(s.name(), "enc");
  EXPECT_THAT(Names(s.feeds()), ElementsAre("ids", "state_in", "scale"));
  EXPECT_THAT(Names(s.fetches()), ElementsAre("out", "state_out"));
  ASSERT_EQ(s.placements().size(), 1u);
  EXPECT_EQ(s.placements()[0].device, "fake") << "the default placement names its driver";
  EXPECT_EQ(s.placements()[0].queue_index, DevicePlacement::kAnyQueue);
  for (const auto& tensor : s.feeds()) {
    EXPECT_TRUE(AllBitsSet(tensor->buffer->memory_type(),
                           MemoryType::kHostLocal | MemoryType::kDeviceVisible));
    EXPECT_EQ(tensor->buffer->byte_length(), tensor->element_count() * tensor->element_size());
  }
  EXPECT_EQ(s.feeds()[0]->attr.shape.DebugString(), "[1,4]");
  EXPECT_EQ(s.Initialize(s.executable_set()).code(), absl::StatusCode::kFailedPrecondition);
}

TEST_F(InferenceSessionTest, DeviceWithoutHostMemoryUsesTheHeap) {
  auto session = Create(EncoderPipeline("dev", "devonly"));
  ASSERT_TRUE(session.ok()) << session.status();
  for (const auto* list : {&(*session)->feeds(), &(*session)->fetches()}) {
    for (const auto& tensor : *list) {
      EXPECT_EQ(tensor->buffer->allocated_buffer()->allocator(), Allocator::host_local());
      EXPECT_EQ(tensor->buffer->memory_type(), MemoryType::kHostLocal);
    }
  }
}

TEST_F(InferenceSessionTest, LookupsTakeTheFirstMatch) {
  auto session = Create(OnePipeline("dup", "fake", {Edge("x", kFloat32, {2}), Edge("x", kInt32, {3})},
                                    {Edge("y", kFloat32, {2})}));
  ASSERT_TRUE(session.ok()) << session.status();
  InferenceSessionEncoder& s = **session;
  EXPECT_EQ(*s.LookupFeed("x"), s.feeds()[0].get());
  EXPECT_EQ(InferenceSessionState::FindTensorIndex(s.feeds(), "x"), 0u);
  EXPECT_EQ(InferenceSessionState::FindTensorIndex(s.feeds(), "z"), std::nullopt);
  EXPECT_EQ(InferenceSessionState::FindTensor(s.fetches(), "x"), nullptr);
  EXPECT_TRUE(s.HasFetch("y"));
  EXPECT_FALSE(s.HasFeed("y"));
  EXPECT_EQ(s.LookupFeed("y").status(),
            absl::NotFoundError("Feed tensor 'y' not found on pipeline dup"));
  const InferenceSessionState& const_state = s;
  EXPECT_EQ(const_state.LookupFetch("x").status(),
            absl::NotFoundError("Fetch tensor 'x' not found on pipeline dup"));
  EXPECT_EQ(*const_state.LookupFetch("y"), s.fetches()[0].get());
}

TEST_F(InferenceSessionTest, WriteFeedAndReadFetchCopyOnTheHost) {
  auto session = Create(EncoderPipeline());
  ASSERT_TRUE(session.ok()) << session.status();
  InferenceSessionEncoder& s = **session;
  // Fewer elements than the feed: only the leading ones change; int32 values
  // land in a float feed converted.
  auto two = *Tensor::Allocate(DataType::kInt32, Shape{2});
  ASSERT_TRUE(two->WriteQuantized(std::vector<float>{7, 9}).ok());
  ASSERT_TRUE(s.WriteFeedTensor("state_in", *two).ok());
  std::vector<float> values;
  ASSERT_TRUE(s.feeds()[1]->ReadDequantized(&values).ok());
  EXPECT_THAT(values, ElementsAre(7, 9));

  auto five = *Tensor::Allocate(DataType::kFloat32, Shape{5});
  const absl::Status too_many = s.WriteFeedTensor("ids", *five);
  EXPECT_EQ(too_many.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(too_many.message(), HasSubstr("out of bounds"));
  EXPECT_EQ(s.WriteFeedTensor("out", *two).code(), absl::StatusCode::kNotFound);

  ASSERT_TRUE(s.fetches()[1]->WriteQuantized(std::vector<float>{1.5, -2}).ok());
  auto target = *Tensor::Allocate(DataType::kFloat32, Shape{2});
  ASSERT_TRUE(s.ReadFetchTensor("state_out", target.get()).ok());
  ASSERT_TRUE(target->ReadDequantized(&values).ok());
  EXPECT_THAT(values, ElementsAre(1.5, -2));
  EXPECT_EQ(s.ReadFetchTensor("ids", target.get()).code(), absl::StatusCode::kNotFound);
}

TEST_F(InferenceSessionTest, EdgeOfUnknownSizeIsRefused) {
  auto session =
      Create(OnePipeline("open", "fake", {Edge("x", kFloat32, {-1, 4})}, {Edge("y", kFloat32, {4})}));
  EXPECT_EQ(session.status(),
            absl::InvalidArgumentError(
                "Edge 'x' of pipeline open has an unknown dimension: [-1,4]"));
  InferenceSessionState state(manager_, "bare", {});
  EXPECT_EQ(state.AllocateTensor(TensorAttr(DataType::kFloat32, Shape{2, -1})).status().code(),
            absl::StatusCode::kInvalidArgument);
  auto heap = state.AllocateTensor(TensorAttr(DataType::kInt32, Shape{3}));
  ASSERT_TRUE(heap.ok()) << heap.status();
  EXPECT_EQ((*heap)->buffer->byte_length(), 12u);
  EXPECT_EQ((*heap)->name, "wrapped");
}

// ---------------------------------------------------------------- factories

TEST_F(InferenceSessionTest, FactoryErrors) {
  EXPECT_EQ(Create(EncoderPipeline("nodriver", "absent")).status(),
            absl::NotFoundError("No compatible targets found for pipeline nodriver based on "
                                "current --inference_* flags"));

  // One executable on its own is named after the executable.
  std::shared_ptr<PipelineFile> shared(File(EncoderPipeline()));
  const ExecutableDef* def = shared->root()->executables()->Get(0);
  const DevicePlacement placement = DevicePlacement::FromString("fake");
  auto single = InferenceSessionEncoder::CreateSessionWithExecutable(
      manager_, ExecutableFile::Create(def, [shared] {}), absl::MakeConstSpan(&placement, 1));
  ASSERT_TRUE(single.ok()) << single.status();
  EXPECT_EQ((*single)->name(), "enc_exe");
  EXPECT_THAT(Names((*single)->feeds()), ElementsAre("ids", "state_in", "scale"));

  tools::Pipeline untargeted = EncoderPipeline("untargeted");
  untargeted.executables[0].target.reset();
  std::shared_ptr<PipelineFile> bare(File(untargeted));
  EXPECT_FALSE(InferenceSessionEncoder::CreateSessionWithExecutable(
                   manager_, ExecutableFile::Create(bare->root()->executables()->Get(0), [bare] {}),
                   absl::MakeConstSpan(&placement, 1))
                   .ok());
}

// ------------------------------------------------------- model's pipelines

TEST(JoinPipelinePathTest, OneSlashBetween) {
  const struct {
    const char* directory;
    const char* file;
    const char* path;
  } cases[] = {{"", "a.tvp", "a.tvp"},     {"dir", "", "dir"},           {"dir", "a", "dir/a"},
               {"dir/", "a", "dir/a"},     {"dir", "/a", "dir/a"},       {"dir/", "/a", "dir/a"},
               {"/m/dir", "sub/a", "/m/dir/sub/a"}};
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPipelinePath(c.directory, c.file), c.path) << c.directory << " + " << c.file;
  }
}

class PipelineSessionsTest : public InferenceSessionTest {
 protected:
  PipelineSessionsTest() {
    for (const char* name : {"encoder_embed_ids_0", "decoder_step_0"}) {
      PipelineRef& ref = refs_.emplace_back();
      ref.set_name(name);
      ref.set_file(std::string(name) + ".tvp");
      bytes_[ref.file()] = tools::WritePipeline(EncoderPipeline(name));
    }
    PipelineRef& broken = refs_.emplace_back();
    broken.set_name("broken");
    broken.set_file("broken.tvp");
    bytes_["broken.tvp"] = {1, 2, 3, 4, 5, 6, 7, 8, 'T', 'V', 'P', 'X'};
    PipelineRef& absent = refs_.emplace_back();
    absent.set_name("absent");
    absent.set_file("absent.tvp");
    for (const PipelineRef& ref : refs_) ref_pointers_.push_back(&ref);
    for (const auto& [file, bytes] : bytes_) {
      tools::WriteFile(dir_.path() / file, std::string(bytes.begin(), bytes.end()));
      spans_[file] = absl::MakeConstSpan(bytes);
    }
  }

  // Both forms of the batch entry over the same files.
  absl::Status CreateBoth(const std::vector<SessionRequest>& requests, bool from_directory) {
    return from_directory
               ? CreatePipelineSessionEncoders(manager_, dir_.path().string(), ref_pointers_,
                                               requests)
               : CreatePipelineSessionEncoders(manager_, spans_, ref_pointers_, requests);
  }

  tools::TempDir dir_{"sessions"};
  std::vector<PipelineRef> refs_;  // not grown once pointed to
  std::vector<const PipelineRef*> ref_pointers_;
  std::map<std::string, std::vector<uint8_t>> bytes_;
  absl::flat_hash_map<std::string, absl::Span<const uint8_t>> spans_;
};

TEST_F(PipelineSessionsTest, CreatesTheRequestedSessionsInOrder) {
  for (bool from_directory : {true, false}) {
    SCOPED_TRACE(from_directory ? "directory" : "bytes");
    std::unique_ptr<InferenceSessionEncoder> step;
    std::unique_ptr<InferenceSessionEncoder> embed;
    tools::LogCapture log;
    ASSERT_TRUE(CreateBoth({{"decoder_step_0", &step}, {"encoder_embed_ids_0", &embed}},
                           from_directory)
                    .ok());
    EXPECT_EQ(log.Count(google::GLOG_INFO, "Creating sessions for 2 pipelines..."), 1);
    EXPECT_EQ(log.Count(google::GLOG_INFO, "Creating session for pipeline 'decoder_step_0'..."), 1);
    ASSERT_NE(step, nullptr);
    ASSERT_NE(embed, nullptr);
    EXPECT_EQ(step->name(), "decoder_step_0");
    EXPECT_EQ(embed->name(), "encoder_embed_ids_0");
    EXPECT_TRUE(embed->HasFeed("ids"));

    tools::LogCapture empty_log;
    EXPECT_TRUE(CreateBoth({}, from_directory).ok());
    EXPECT_EQ(empty_log.Count(google::GLOG_INFO, "Creating sessions for 0 pipelines..."), 1);
  }
}

TEST_F(PipelineSessionsTest, ErrorsKeepEarlierSessions) {
  for (bool from_directory : {true, false}) {
    SCOPED_TRACE(from_directory ? "directory" : "bytes");
    std::unique_ptr<InferenceSessionEncoder> first;
    std::unique_ptr<InferenceSessionEncoder> never;
    EXPECT_EQ(CreateBoth({{"encoder_embed_ids_0", &first}, {"missing", &never}, {"decoder_step_0", &never}},
                         from_directory),
              absl::NotFoundError("Unable to find a pipeline ref for 'missing'"));
    EXPECT_NE(first, nullptr) << "sessions made before the error stay";
    EXPECT_EQ(never, nullptr) << "later requests are not attempted";

    // A reference whose file is absent, and a file that is not a pipeline.
    const absl::Status absent = CreateBoth({{"absent", &never}}, from_directory);
    if (from_directory) {
      EXPECT_FALSE(absent.ok());
    } else {
      EXPECT_EQ(absent, absl::NotFoundError("Unable to find a pipeline ref for 'absent'"));
    }
    const absl::Status broken = CreateBoth({{"broken", &never}}, from_directory);
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(never, nullptr);
  }
  // A directory that does not exist is an error, not a crash.
  std::unique_ptr<InferenceSessionEncoder> place;
  EXPECT_FALSE(CreatePipelineSessionEncoders(manager_, "/nonexistent/models", ref_pointers_,
                                             {{"encoder_embed_ids_0", &place}})
                   .ok());
  EXPECT_FALSE(CreatePipelineSessionEncoders(manager_, dir_.path().string(), ref_pointers_,
                                             {{"encoder_embed_ids_0", nullptr}})
                   .ok());
}

TEST_F(PipelineSessionsTest, PlaceIsReplaced) {
  std::unique_ptr<InferenceSessionEncoder> place;
  ASSERT_TRUE(CreateBoth({{"encoder_embed_ids_0", &place}}, false).ok());
  InferenceSessionEncoder* old = place.get();
  ASSERT_TRUE(CreateBoth({{"decoder_step_0", &place}}, false).ok());
  EXPECT_NE(place.get(), old);
  EXPECT_EQ(place->name(), "decoder_step_0");
}

// ------------------------------------------------------------ recording

// The recorded commands' short texts, one per command.
std::vector<std::string> Commands(const CommandEncoder& encoder) {
  std::vector<std::string> texts;
  for (const Command* command : encoder.block()->commands()) {
    texts.push_back(command->DebugStringShort());
  }
  return texts;
}

std::vector<std::string> Types(const CommandEncoder& encoder) {
  std::vector<std::string> types;
  for (const Command* command : encoder.block()->commands()) {
    types.push_back(Command::TypeToString(command->type()));
  }
  return types;
}

std::vector<const PrintCommand*> Prints(const CommandEncoder& encoder) {
  std::vector<const PrintCommand*> prints;
  for (const Command* command : encoder.block()->commands()) {
    if (command->type() == Command::Type::kPrint) {
      prints.push_back(static_cast<const PrintCommand*>(command));
    }
  }
  return prints;
}

// Feeds f1, f2; fetches s, r; s carries over into f2.
tools::Pipeline StepPipeline(const std::string& name = "step") {
  tools::PipelineEdge f1 = Edge("f1", kFloat32, {2});
  f1.graph_node_name = "node_f1";
  tools::PipelineEdge r = Edge("r", kFloat32, {2});
  r.graph_node_name = "node_r";
  return OnePipeline(name, "fake", {f1, Edge("f2", kFloat32, {2})},
                     {Edge("s", kFloat32, {2}), r}, {{"f2", "s"}});
}

class SessionRecordingTest : public InferenceSessionTest {
 protected:
  std::unique_ptr<InferenceSessionEncoder> Session(const tools::Pipeline& pipeline) {
    auto session = Create(pipeline);
    EXPECT_TRUE(session.ok()) << session.status();
    return session.ok() ? *std::move(session) : nullptr;
  }
};

TEST_F(SessionRecordingTest, RunOfAStatefulSession) {
  auto session = Session(StepPipeline());
  ASSERT_NE(session, nullptr);
  CommandEncoder encoder;
  ASSERT_TRUE(session->EncodeRun(&encoder).ok());
  EXPECT_THAT(Commands(encoder),
              ElementsAre("(    ) %c0.f32 = constant(0) //NO-OP//",
                          "(    ) store_broadcast(%c0.f32, f2[8])",
                          "(    ) store_broadcast(%c0.f32, s[8])",  // begin: zero the state
                          "(    ) %v1.f32 = load(s[8])",            // step: carry s into f2
                          "(    ) store(%v1.f32, f2[8])", "(    ) discard(s[8]) //NO-OP//",
                          "(    ) %v2.f32 = load(f1[8])", "(    ) %v3.f32 = load(f2[8])",
                          "[fake0] (%v5.f32, %v6.f32) = dispatch(step_exe.0, %v2.f32, %v3.f32)",
                          "(    ) discard(f2[8]) //NO-OP//", "(    ) store(%v5.f32, s[8])",
                          "(    ) store(%v6.f32, r[8])"));
  const size_t recorded = encoder.block()->commands().size();
  EXPECT_TRUE(session->EncodeEnd(&encoder).ok());
  EXPECT_TRUE(session->EncodeEnd(&encoder).ok());
  EXPECT_EQ(encoder.block()->commands().size(), recorded);
}

TEST_F(SessionRecordingTest, StatelessSessionAndStateCopies) {
  auto stateless = Session(OnePipeline("plain", "fake", {Edge("f2", kFloat32, {2})},
                                       {Edge("out", kFloat32, {2})}));
  auto step = Session(StepPipeline());
  ASSERT_NE(stateless, nullptr);
  ASSERT_NE(step, nullptr);
  CommandEncoder begin;
  ASSERT_TRUE(stateless->EncodeBegin(&begin).ok());
  EXPECT_TRUE(Commands(begin).empty()) << "nothing to zero";
  CommandEncoder run;
  ASSERT_TRUE(stateless->EncodeRun(&run).ok());
  EXPECT_THAT(Types(run), ElementsAre("load", "dispatch", "store"));

  // No fetch of `stateless` names an input of `step`: only the zeroing.
  CommandEncoder unrelated;
  ASSERT_TRUE(step->EncodeBeginWithStateCopy(&unrelated, *stateless).ok());
  EXPECT_THAT(Types(unrelated), ElementsAre("constant", "store", "store"));

  // A session whose fetch "f2" names step's state input: zeroed, then
  // overwritten by the copy; its fetch "s" names no input of step.
  auto init = Session(OnePipeline("init", "fake", {Edge("x", kFloat32, {2})},
                                  {Edge("f2", kFloat32, {2}), Edge("s", kFloat32, {2})}));
  ASSERT_NE(init, nullptr);
  CommandEncoder copied;
  ASSERT_TRUE(step->EncodeBeginWithStateCopy(&copied, *init).ok());
  EXPECT_THAT(Commands(copied),
              ElementsAre("(    ) %c0.f32 = constant(0) //NO-OP//",
                          "(    ) store_broadcast(%c0.f32, f2[8])",
                          "(    ) store_broadcast(%c0.f32, s[8])", "(    ) %v1.f32 = load(f2[8])",
                          "(    ) store(%v1.f32, f2[8])"));
}

TEST_F(SessionRecordingTest, TraceLevelsAddPrints) {
  auto session = Session(StepPipeline());
  ASSERT_NE(session, nullptr);
  const int32_t saved = absl::GetFlag(FLAGS_trace_inference);
  const struct {
    int32_t trace;
    size_t prints;
    int32_t value_mode;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 5, 3}, {3, 5, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    absl::SetFlag(&FLAGS_trace_inference, c.trace);
    CommandEncoder encoder;
    ASSERT_TRUE(session->EncodeStep(&encoder).ok());
    const std::vector<const PrintCommand*> prints = Prints(encoder);
    ASSERT_EQ(prints.size(), c.prints);
    if (c.prints == 0) continue;
    EXPECT_EQ(prints[0]->message(), "Stepping inference: step");
    EXPECT_EQ(prints[0]->print_display_mode(), PrintDisplayMode::kMessage);
    if (c.prints == 1) continue;
    EXPECT_EQ(prints[1]->message(), "FEED f1 (node_f1)");
    EXPECT_EQ(prints[2]->message(), "FEED f2 ()");
    EXPECT_EQ(prints[3]->message(), "FETCH s ()");
    EXPECT_EQ(prints[4]->message(), "FETCH r (node_r)");
    for (size_t i = 1; i < prints.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(prints[i]->print_display_mode()), c.value_mode);
    }
  }
  absl::SetFlag(&FLAGS_trace_inference, saved);
}

TEST_F(SessionRecordingTest, FeedAndFetchTransfers) {
  auto session = Session(EncoderPipeline());
  ASSERT_NE(session, nullptr);
  CommandEncoder encoder;
  auto same = *Tensor::Allocate(DataType::kFloat32, Shape{1, 4});
  auto ints = *Tensor::Allocate(DataType::kInt32, Shape{1, 4});
  auto flat = *Tensor::Allocate(DataType::kFloat32, Shape{4});
  ASSERT_TRUE(session->EncodeReadFetchTensor(&encoder, "out", same.get()).ok());
  EXPECT_THAT(Types(encoder), ElementsAre("load", "store")) << "a whole copy";
  CommandEncoder cast;
  ASSERT_TRUE(session->EncodeReadFetchTensor(&cast, "out", ints.get()).ok());
  EXPECT_THAT(Types(cast), ElementsAre("load", "cast", "store"));
  EXPECT_EQ(session->EncodeReadFetchTensor(&cast, "out", flat.get()),
            absl::InvalidArgumentError("Source and target tensors don't have matching shapes; "
                                       "source=out float32 [1,4], target=(heap) float32 [4]"));
  EXPECT_EQ(session->EncodeWriteFeedTensor(&cast, "nope", *same).code(),
            absl::StatusCode::kNotFound);

  CommandEncoder constants;
  const int32_t ids[] = {3, 1, 4, 1};
  ASSERT_TRUE(session
                  ->EncodeWriteFeedTensor(&constants, "ids", Shape{1, 4},
                                          absl::Span<const int32_t>(ids))
                  .ok());
  EXPECT_THAT(Types(constants), ElementsAre("constant", "store"));
  // A count that does not match the shape, or more than the feed holds.
  EXPECT_EQ(session
                ->EncodeWriteFeedTensor(&constants, "ids", Shape{1, 3},
                                        absl::Span<const int32_t>(ids))
                .code(),
            absl::StatusCode::kInvalidArgument);
  const int32_t eight[8] = {};
  EXPECT_EQ(session
                ->EncodeWriteFeedTensor(&constants, "ids", Shape{2, 4},
                                        absl::Span<const int32_t>(eight))
                .code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(encoder.block()->commands().size(), 2u);
}

std::vector<float> Values(const Tensor& tensor) {
  std::vector<float> values;
  EXPECT_TRUE(tensor.ReadDequantized(&values).ok());
  return values;
}

TEST_F(SessionRecordingTest, StepsRunAndStatePacksAndUnpacks) {
  auto first = Session(StepPipeline());
  auto second = Session(StepPipeline());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Scheduler scheduler(manager_);

  // Begin, then one step: the identity executable passes f1 to s and the
  // zeroed state f2 to r.
  auto input = *Tensor::Allocate(DataType::kFloat32, Shape{2});
  ASSERT_TRUE(input->WriteQuantized(std::vector<float>{1.5, -2}).ok());
  auto encoder = std::make_unique<CommandEncoder>();
  ASSERT_TRUE(first->EncodeBegin(encoder.get()).ok());
  ASSERT_TRUE(first->EncodeWriteFeedTensor(encoder.get(), "f1", *input).ok());
  ASSERT_TRUE(first->EncodeStep(encoder.get()).ok());
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  EXPECT_THAT(Values(**first->LookupFetch("s")), ElementsAre(1.5, -2));
  EXPECT_THAT(Values(**first->LookupFetch("r")), ElementsAre(0, 0));
  // The next step carries s into f2, so r shows the previous step's state.
  encoder = std::make_unique<CommandEncoder>();
  ASSERT_TRUE(first->EncodeStep(encoder.get()).ok());
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  EXPECT_THAT(Values(**first->LookupFetch("r")), ElementsAre(1.5, -2));

  EXPECT_EQ(first->CalculatePackedStateSize(), 8u);
  encoder = std::make_unique<CommandEncoder>();
  auto packed = first->EncodePackState(encoder.get());
  ASSERT_TRUE(packed.ok()) << packed.status();
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  encoder = std::make_unique<CommandEncoder>();
  ASSERT_TRUE(second->EncodeBeginWithPackedState(encoder.get(), *packed).ok());
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  EXPECT_THAT(Values(**second->LookupFeed("f2")), ElementsAre(1.5, -2));

  // A buffer too small for the state is refused before anything is recorded.
  auto small = *Allocator::host_local()->Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 4);
  CommandEncoder refused;
  EXPECT_EQ(second->EncodeUnpackState(&refused, small).code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(second->EncodePackState(&refused, nullptr).code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(Commands(refused).empty());
  CommandEncoder no_buffer;
  EXPECT_TRUE(second->EncodeBeginWithPackedState(&no_buffer, nullptr).ok());
}

TEST_F(SessionRecordingTest, UnsoundStateIsRefused) {
  // A state edge joining tensors of different sizes cannot be packed.
  auto uneven = Session(OnePipeline("uneven", "fake", {Edge("in", kFloat32, {2})},
                                    {Edge("out", kFloat32, {3})}, {{"in", "out"}}));
  ASSERT_NE(uneven, nullptr);
  CommandEncoder encoder;
  EXPECT_EQ(uneven->EncodePackState(&encoder).status().code(), absl::StatusCode::kInvalidArgument);

  // No placement to dispatch at, and a session never initialized.
  InferenceSessionEncoder unplaced(manager_, "unplaced", {});
  ASSERT_TRUE(unplaced.Initialize(uneven->executable_set()).ok());
  EXPECT_EQ(unplaced.EncodeStep(&encoder).code(), absl::StatusCode::kFailedPrecondition);
  InferenceSessionEncoder bare(manager_, "bare", {});
  EXPECT_EQ(bare.EncodeRun(&encoder).code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(bare.CalculatePackedStateSize(), 0u);

  // The state fetch missing from the source session.
  auto other = Session(OnePipeline("other", "fake", {Edge("x", kFloat32, {2})},
                                   {Edge("y", kFloat32, {2})}));
  ASSERT_NE(other, nullptr);
  const absl::Status missing = uneven->CopyStateEdge(
      &encoder, *other, uneven->executable_set()->state_edges()[0],
      [](CommandEncoder*, const ExecutableStateEdge&, const Tensor&, Tensor*) {
        return absl::OkStatus();
      });
  EXPECT_EQ(missing.code(), absl::StatusCode::kNotFound);
  EXPECT_THAT(missing.message(), HasSubstr("Fetch tensor 'out' not found on pipeline other"));
  EXPECT_THAT(missing.message(), HasSubstr("Unable to find state edge"));
}
}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
