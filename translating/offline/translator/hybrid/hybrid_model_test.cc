/*
 * Runs the encoder, init and step runners on small models built in memory, whose decoded output
 * can be worked out by hand. TestModel, Params and Handles give a model, a spec and a set of files
 * that fit together; tests change a part of these, load it through Model, Encoder or Decoder, and
 * decode a Batch. The interpreter tests go one level lower: they damage a flatbuffer or let a fill
 * operator size a tensor, then check what BuildModel and AllocateTensors refuse. The allocation
 * budget is shared by the whole process, so tests that lower it put it back. Errors are pinned by
 * code and message text, so rewording a message breaks tests.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "glog/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/tflite/nmt_test_models.h"
#include "tools/tflite/quantization_damage.h"
#include "tools/tflite/signature_writer.h"
#include "tools/tflite/tflite_model_writer.h"
#include "translating/offline/translator/hybrid/decoder.h"
#include "translating/offline/translator/hybrid/encoder.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/model.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::StringFileHandle;

// The end word is part of a decoded row, so expected ids finish with kEos, while the start word
// does not appear in them.
constexpr int kEos = 0;
constexpr int kStart = 3;

// Source words 1 and 2 are encoded (and attended to) as 0.2 and 0.3.
tools::HybridTestModel TestModel(bool batch_major, bool hybridv2 = false) {
  // The weights are indexed by source word id, so id 0 has weight 0 and ids 1 and 2 have 0.2 and
  // 0.3. The two hypotheses per beam must agree with the beam size of 2 in Params, because the
  // state tensors hold one row per batch row and hypothesis: 3 rows give 6 slots.
  tools::HybridTestModel m;
  m.batch_major = batch_major;
  m.hybridv2 = hybridv2;
  m.num_hyps_per_beam = 2;
  m.source_weights = {0.0f, 0.2f, 0.3f};
  m.bigram = tools::WorkedExampleBigram();
  return m;
}

// The spec that goes with TestModel of the same layout. Passing the other layout gives a spec
// whose expected tensors the model files do not have, which LoadFailures uses on purpose.
HybridModelParams Params(bool batch_major) {
  HybridModelParams p;
  InferenceParams* inference = p.mutable_inference_params();
  // A batch-major encoder has no paddings output, so the decoder is given the batch's own
  // paddings. A time-major spec makes loading look for that output.
  inference->set_encoder_without_output_paddings(batch_major);
  // Has to follow the changes to the inference parameters it works on. StepBoundAndShapeSupport
  // calls it again after adding its lists of shapes.
  ProcessInferenceParams(inference);
  (*p.mutable_method_files())["encoder_0"] = "enc.tflite";
  (*p.mutable_method_files())["decoder_init_0"] = "init.tflite";
  (*p.mutable_method_files())["decoder_step_0"] = "step.tflite";
  DecoderParams* decoder = p.mutable_decoder_params();
  // Ten steps leave room for the longest expected output, which is three words with its end word.
  decoder->set_target_seq_len_fixed(10);
  tolvane::device::ops::BeamSearchParams* beam = decoder->mutable_beam_search_params();
  beam->set_beam_size(2);
  beam->set_start_id(kStart);
  beam->set_eos_id(kEos);
  beam->set_second_eos_id(-1);
  beam->set_eos_margin(10.0f);
  beam->set_prune_margin(1.0f);
  // The same 0.2 appears as the factor of the logarithms in the expected scores of the worked
  // example, so the two must change together.
  beam->set_coverage_weight(0.2f);
  return p;
}

// The bytes are copied into a string the handle owns, so the vector passed in may be a temporary.
std::shared_ptr<const StringFileHandle> Handle(const std::vector<uint8_t>& bytes) {
  return std::make_shared<StringFileHandle>(std::string(bytes.begin(), bytes.end()));
}

// The keys must equal the file names Params puts in method_files, since a method is found by its
// name first and its file by that name second. A test replaces or erases an entry here to break a
// single file.
ResourceMap Handles(const tools::HybridTestModel& m) {
  return {{"enc.tflite", Handle(m.Encoder())},
          {"init.tflite", Handle(m.DecoderInit())},
          {"step.tflite", Handle(m.DecoderStep())}};
}

// Rows [1 2] and [2] in a batch of bound 3 and length 2.
Batch TwoSentences() {
  // The first argument is the length and the second the bound on rows, so the third row stays
  // empty and the second row is padded by one position. EXPECT is used because gtest's ASSERT
  // macros cannot return from a function that gives back a value.
  Batch batch(2, 3, /*reverse_source=*/false, /*time_major=*/false);
  EXPECT_TRUE(batch.AddSequence({"a", "b"}, {1, 2}));
  EXPECT_TRUE(batch.AddSequence({"b"}, {2}));
  return batch;
}

// The divisor of a hypothesis's summed log probability, its end word counted in the length. For
// two words it is 1.4 to the power 0.2, about 1.0696, and for three words 1.6 to the power 0.2,
// about 1.0986.
float LengthPenalty(int len) { return std::pow((len + 5.0f) / 5.0f, 0.2f); }

// Every layout decodes the worked example (tools::WorkedExampleBigram) the
// same way: per row, [1 end] (-0.5 -0.2) and [2 1 end] (-1.0 -0.3 -0.2)
// are kept, and every output position attends to the row's source
// weights, which decide the coverage term:
//   row 0, weights 0.2 0.3: coverage 0.4 0.6 after two words, 0.6 0.9
//     after three (capped at 0.5);
//   row 1, weight 0.3: 0.6 and 0.9, both capped.
TEST(HybridModelTest, DecodesTheWorkedExampleInEveryLayout) {
  struct Layout {
    const char* name;
    bool batch_major;
    bool hybridv2;
  };
  const Layout layouts[] = {{"batch-major", true, false},
                            {"time-major", false, false},
                            {"hybridv2 batch-major", true, true},
                            {"hybridv2 time-major", false, true}};
  // Row 0 after two words has -0.7 / 1.0696 = -0.65444 from the words. The coverages 0.4 and 0.6
  // become 0.4 and the cap 0.5, and 0.2 * (ln 0.4 + ln 0.5) adds -0.32189, giving -0.97633. The
  // long form has both positions at the cap, hence the factor 2. Row 1 has a single source word,
  // so a single logarithm; its padded position adds nothing.
  const float row0_short = -0.7f / LengthPenalty(2) + 0.2f * (std::log(0.4f) + std::log(0.5f));
  const float row0_long = -1.5f / LengthPenalty(3) + 0.2f * 2 * std::log(0.5f);
  const float row1_short = -0.7f / LengthPenalty(2) + 0.2f * std::log(0.5f);
  const float row1_long = -1.5f / LengthPenalty(3) + 0.2f * std::log(0.5f);
  // The same, worked out by hand.
  EXPECT_NEAR(row0_short, -0.976332f, 1e-5);
  // These literals guard the formulas above, so that a slip in LengthPenalty or in a coverage term
  // cannot move the expected values along with it.
  EXPECT_NEAR(row0_long, -1.642686f, 1e-5);
  EXPECT_NEAR(row1_short, -0.793073f, 1e-5);
  EXPECT_NEAR(row1_long, -1.504056f, 1e-5);

  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const tools::HybridTestModel m = TestModel(layout.batch_major, layout.hybridv2);
    // Declared before the model, so the directory is removed only after the model loaded from it
    // is gone. This test uses the directory form of Create; the later tests of Model pass handles.
    tools::TempDir dir("hybrid_model_test");
    for (const auto& [name, handle] : Handles(m)) {
      tools::WriteFile(dir.path() / name, std::string(handle->data(), handle->length()));
    }
    absl::StatusOr<std::unique_ptr<base::MTModel>> model =
        Model::Create(dir.path().string(), Params(layout.batch_major));
    ASSERT_TRUE(model.ok()) << model.status();

    DecodedRows out;
    ASSERT_TRUE((*model)->Run(TwoSentences(), &out).ok());
    // Two filled rows of three.
    ASSERT_THAT(out, SizeIs(2));
    ASSERT_THAT(out[0], SizeIs(2));
    // The shorter hypothesis comes first because its score is higher, -0.976 against -1.643, even
    // though both end with the same word.
    EXPECT_THAT(out[0][0].ids, ElementsAre(1, kEos));
    EXPECT_NEAR(out[0][0].score, row0_short, 1e-5);
    // One list per output word, the end word included, with one weight per source word. For row 1
    // the padded position is cut off, so its lists hold just 0.3.
    EXPECT_THAT(out[0][0].atten_probs,
                ElementsAre(ElementsAre(0.2f, 0.3f), ElementsAre(0.2f, 0.3f)));
    EXPECT_THAT(out[0][1].ids, ElementsAre(2, 1, kEos));
    EXPECT_NEAR(out[0][1].score, row0_long, 1e-5);
    ASSERT_THAT(out[1], SizeIs(2));
    EXPECT_THAT(out[1][0].ids, ElementsAre(1, kEos));
    EXPECT_NEAR(out[1][0].score, row1_short, 1e-5);
    EXPECT_THAT(out[1][0].atten_probs, ElementsAre(ElementsAre(0.3f), ElementsAre(0.3f)));
    EXPECT_THAT(out[1][1].ids, ElementsAre(2, 1, kEos));
    EXPECT_NEAR(out[1][1].score, row1_long, 1e-5);

    // The runner is reused: a batch of another shape, then the first again.
    Batch one(3, 1, false, false);
    ASSERT_TRUE(one.AddSequence({"a"}, {1}));
    DecodedRows again;
    ASSERT_TRUE((*model)->Run(one, &again).ok());
    ASSERT_THAT(again, SizeIs(1));
    EXPECT_THAT(again[0][0].ids, ElementsAre(1, kEos));
    // Run appends its rows to the output it is given. `again` already holds the one row of the
    // previous batch, so this batch makes three and its first row is again[1].
    ASSERT_TRUE((*model)->Run(TwoSentences(), &again).ok());
    ASSERT_THAT(again, SizeIs(3));
    EXPECT_NEAR(again[1][0].score, row0_short, 1e-5);
  }
}

// Covers the limits a spec puts on a run: the number of decoding steps, the batch shapes it lists,
// and the batch-major order of the input. Loading succeeds in each case, and the refusals come
// from Run.
TEST(HybridModelTest, StepBoundAndShapeSupport) {
  const tools::HybridTestModel m = TestModel(true);
  // No step bound: no step runs and every filled row comes back empty.
  HybridModelParams params = Params(true);
  // The model still loads without the bound. The two results are the two filled rows, so the empty
  // third row is left out here as well.
  params.mutable_decoder_params()->clear_target_seq_len_param();
  absl::StatusOr<std::unique_ptr<base::MTModel>> model = Model::Create(Handles(m), params);
  ASSERT_TRUE(model.ok()) << model.status();
  DecodedRows out;
  ASSERT_TRUE((*model)->Run(TwoSentences(), &out).ok());
  EXPECT_THAT(out, ElementsAre(IsEmpty(), IsEmpty()));

  // Listed shapes only; a refused batch changes nothing.
  params = Params(true);
  // Both lists are given out of order. The batch of TwoSentences has length 2, which is listed,
  // but a bound of 3, which is not, so it is the batch size that gets it refused.
  for (int b : {8, 1, 4}) params.mutable_inference_params()->add_supported_batch_sizes(b);
  for (int l : {2, 32}) params.mutable_inference_params()->add_supported_sequence_lengths(l);
  ProcessInferenceParams(params.mutable_inference_params());
  model = Model::Create(Handles(m), params);
  ASSERT_TRUE(model.ok()) << model.status();
  // Run appends, so the rows of the earlier run must go before IsEmpty below can show that the
  // refused run added nothing.
  out.clear();
  const absl::Status refused = (*model)->Run(TwoSentences(), &out);
  EXPECT_EQ(refused.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(refused.message(),
              HasSubstr("IsSupportedBatchAndSeqLen(batch_size, sequence_length) Batch size of 3 "
                        "and sequence length of 2is not supported by this model."));
  EXPECT_THAT(out, IsEmpty());
  // Four rows and length 2 are both listed. The shape check counts the row bound, not the filled
  // rows, while the output has only the one filled row.
  Batch four(2, 4, false, false);
  ASSERT_TRUE(four.AddSequence({"a"}, {1}));
  ASSERT_TRUE((*model)->Run(four, &out).ok());
  EXPECT_THAT(out, SizeIs(1));

  // A time-major batch is refused before anything runs.
  Batch time_major(2, 4, false, /*time_major=*/true);
  ASSERT_TRUE(time_major.AddSequence({"a"}, {1}));
  const absl::Status status = (*model)->Run(time_major, &out);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(status.message(), "The batches should be batch major for hybrid models");
}

// `model` with the first output of its first operator retyped to strings.
std::vector<uint8_t> FirstOutputRetyped(const std::vector<uint8_t>& model) {
  // Reads the flatbuffer in place and without verifying it, so `model` must be well formed and its
  // first subgraph must have an operator with an output. The braces below name subgraph 0, that
  // output's tensor index and the new type.
  const tflite::SubGraph& graph = *tflite::GetModel(model.data())->subgraphs()->Get(0);
  std::string what;
  return tools::WithRetype(
      model, {0, graph.operators()->Get(0)->outputs()->Get(0), tflite::TensorType_STRING}, &what);
}

// Each case starts from a spec and files that load, changes what its name says, and expects Create
// to fail with the given code and a part of the message. The code tells the kinds of failure
// apart: a missing or unreadable piece is internal, a delegate not built in is unavailable, and a
// model or setting with bad contents is an invalid argument.
TEST(HybridModelTest, LoadFailures) {
  const tools::HybridTestModel batch_major = TestModel(true);
  const tools::HybridTestModel time_major = TestModel(false);
  struct Case {
    const char* name;
    std::function<void(HybridModelParams*, ResourceMap*)> change;
    absl::StatusCode code;
    std::string message;  // a part of it
  };
  // The message also shows which file was at fault. The unreadable encoder and init models give
  // different texts, and for the tensors of strings the message starts with the file's name. The
  // init model in the step's place is a readable model, so it fails only when its signature is
  // looked up.
  const Case cases[] = {
      {"no step method",
       [](HybridModelParams* p, ResourceMap*) {
         p->mutable_method_files()->erase("decoder_step_0");
       },
       absl::StatusCode::kInternal, "Could not find the path to decoder_step_0"},
      {"no step file", [](HybridModelParams*, ResourceMap* h) { h->erase("step.tflite"); },
       absl::StatusCode::kInternal, "Could not find the uri of step.tflite"},
      {"no encoder file", [](HybridModelParams*, ResourceMap* h) { h->erase("enc.tflite"); },
       absl::StatusCode::kInternal, "Could not find uri corresponding to file enc.tflite"},
      {"encoder not a model",
       [](HybridModelParams*, ResourceMap* h) {
         (*h)["enc.tflite"] = Handle({1, 2, 3});
       },
       absl::StatusCode::kInternal,
       "enc_model != nullptr Could not read the FlatBufferModel from buffer."},
      {"init not a model",
       [](HybridModelParams*, ResourceMap* h) {
         (*h)["init.tflite"] = Handle({1, 2, 3});
       },
       absl::StatusCode::kInternal,
       "model_fb != nullptr Could not read the FlatBufferModel from buffer"},
      {"init model in the step's place",
       [](HybridModelParams*, ResourceMap* h) { (*h)["step.tflite"] = (*h)["init.tflite"]; },
       absl::StatusCode::kInternal,
       "The interpreter does not have a signature definition named: decoder_step_0"},
      {"time-major without source contexts",
       [&](HybridModelParams* p, ResourceMap* h) {
         // The encoder is swapped together with the spec so that loading gets past the encoder and
         // stops at the decoder files, which are still batch-major. The next case leaves the
         // encoder alone and so stops earlier, at the missing paddings output.
         p->mutable_inference_params()->set_encoder_without_output_paddings(false);
         (*h)["enc.tflite"] = Handle(time_major.Encoder());
       },
       absl::StatusCode::kInternal, "Could not find atten_init:source_contexts:00. in map: "},
      {"batch-major encoder for a time-major spec",
       [&](HybridModelParams* p, ResourceMap*) {
         p->mutable_inference_params()->set_encoder_without_output_paddings(false);
       },
       absl::StatusCode::kInternal,
       "Could not find fetches:src_enc_paddings:00. in map: fetches:src_encs:00="},
      {"CoreML",
       [](HybridModelParams* p, ResourceMap*) {
         // Calling the mutable accessor is enough to make the sub-message present, and its
         // presence alone asks for the delegate. None of its fields need to be set. The Quillon
         // case works the same way.
         p->mutable_inference_params()->mutable_coreml_params();
       },
       absl::StatusCode::kUnavailable, "Binary built without CoreML delegate"},
      {"Quillon",
       [](HybridModelParams* p, ResourceMap*) {
         p->mutable_inference_params()->mutable_quillon_params();
       },
       absl::StatusCode::kUnavailable, "Binary built without Quillon delegate."},
      {"too many threads",
       [](HybridModelParams* p, ResourceMap*) {
         p->mutable_inference_params()->set_num_threads(500);
       },
       absl::StatusCode::kInvalidArgument, "500 threads"},
      {"encoder with a tensor of strings",
       [](HybridModelParams*, ResourceMap* h) {
         (*h)["enc.tflite"] = Handle(FirstOutputRetyped(TestModel(true).Encoder()));
       },
       absl::StatusCode::kInvalidArgument, "enc.tflite: Malformed model: the tensor \""},
      {"init with a tensor of strings",
       [](HybridModelParams*, ResourceMap* h) {
         (*h)["init.tflite"] = Handle(FirstOutputRetyped(TestModel(true).DecoderInit()));
       },
       absl::StatusCode::kInvalidArgument, "init.tflite: Malformed model: the tensor \""},
      {"step with a tensor of strings",
       [](HybridModelParams*, ResourceMap* h) {
         (*h)["step.tflite"] = Handle(FirstOutputRetyped(TestModel(true).DecoderStep()));
       },
       absl::StatusCode::kInvalidArgument, "step.tflite: Malformed model: the tensor \""},
      {"int32 padding",
       [](HybridModelParams*, ResourceMap* h) {
         // Only the step file is replaced; the encoder and the init model keep their good padding
         // type, so the error has to come from the check on the step model's input.
         tools::HybridTestModel bad = TestModel(true);
         bad.int32_padding = true;
         (*h)["step.tflite"] = Handle(bad.DecoderStep());
       },
       absl::StatusCode::kInvalidArgument, "atten_init:source_padding:00 has type INT32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Params and handles are built anew for each case, so a change made by one case cannot reach
    // the next.
    HybridModelParams params = Params(true);
    ResourceMap handles = Handles(batch_major);
    c.change(&params, &handles);
    const absl::Status status = Model::Create(handles, params).status();
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_THAT(status.message(), HasSubstr(c.message));
  }
}

// The directory form reads the encoder from its file and names that file
// where the handle form speaks of a buffer.
TEST(HybridModelTest, EncoderDirectoryFormNamesTheModelFile) {
  const tools::HybridTestModel m = TestModel(true);
  const std::vector<uint8_t> model_bytes = m.Encoder();
  const std::string model(model_bytes.begin(), model_bytes.end());
  const std::string garbage = "\x01\x02\x03";
  tools::TempDir dir("hybrid_encoder_dir");
  const std::string path = (dir.path() / "enc.tflite").string();
  // One status stands for two cases, since the directory form reports a file that is missing and a
  // file that is not a model with the same text.
  const absl::Status not_read = absl::InternalError(
      "Check failed: enc_model != nullptr Could not read the FlatBufferModel at " + path);
  const struct {
    const char* name;
    const std::string* bytes;  // of enc.tflite; null: no such file
    const char* method_file;   // null: no encoder method
    absl::StatusCode code;
    std::string message;
  } cases[] = {
      {"model", &model, "enc.tflite", absl::StatusCode::kOk, ""},
      {"not a model", &garbage, "enc.tflite", not_read.code(), std::string(not_read.message())},
      {"no file", nullptr, "enc.tflite", not_read.code(), std::string(not_read.message())},
      {"no method", &model, nullptr, absl::StatusCode::kInternal,
       "Could not find the path to encoder_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the "no file" case would find the file the case before it wrote. Removing a
    // path that does not exist is not an error, so the first round passes too.
    std::filesystem::remove(path);
    if (c.bytes != nullptr) tools::WriteFile(path, *c.bytes);
    HybridModelParams params = Params(true);
    if (c.method_file == nullptr) params.mutable_method_files()->erase("encoder_0");
    const absl::StatusOr<std::unique_ptr<Encoder>> encoder =
        Encoder::Create(dir.path().string(), params, nullptr);
    EXPECT_EQ(encoder.status().code(), c.code) << encoder.status();
    if (!encoder.ok()) {
      // Compares the whole message, where LoadFailures looks for a part, because the path at its
      // end is what sets the directory form apart.
      EXPECT_EQ(encoder.status().message(), c.message);
    }
  }

  // The handle form over the same bytes.
  ResourceMap handles = Handles(m);
  // Replaces only the encoder file, and the message ends in "from buffer." because a handle has no
  // path to name.
  handles["enc.tflite"] = std::make_shared<StringFileHandle>(garbage);
  EXPECT_EQ(Encoder::Create(handles, Params(true), nullptr).status(),
            absl::InternalError("Check failed: enc_model != nullptr Could not read the "
                                "FlatBufferModel from buffer."));
}

// What a loaded model gives at run time is checked before it is used.
TEST(HybridModelTest, RunFailuresFromTheModel) {
  struct Case {
    const char* name;
    tools::HybridTestModel model;
    absl::StatusCode code;
    std::string message;
  };
  // The batch has 3 rows and 2 hypotheses, so 6 slots. With a state width of 1 the state input
  // takes 6 elements, and the widened output of 12 must not be copied into it. Attention needs one
  // weight per slot and source position, 6 * 2 = 12, but the short form has one per row and
  // position, 3 * 2 = 6.
  tools::HybridTestModel wide = TestModel(true);
  wide.wide_state_output = true;
  tools::HybridTestModel short_attention = TestModel(true);
  short_attention.short_attention = true;
  // A hybridv2 model feeds the encodings (width 1) where the step model
  // wants source vectors of the state width (2).
  tools::HybridTestModel mismatch = TestModel(true, /*hybridv2=*/true);
  mismatch.state_width = 2;
  const Case cases[] = {
      {"state output wider than its input", wide, absl::StatusCode::kInvalidArgument,
       "beam_state:rnn_state_0_c:00 has 12 elements, expected 6"},
      {"attention for rows, not slots", short_attention, absl::StatusCode::kInvalidArgument,
       "fetches:atten_probs:00 has 6 elements, expected 12"},
      {"encodings unlike source vectors", mismatch, absl::StatusCode::kInvalidArgument,
       "The src and dest tensor have different dimensions.\nsrc_tensor dim: [3, 2, 1]\n"
       "dest_tensor dim: [3, 2, 2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    absl::StatusOr<std::unique_ptr<base::MTModel>> model =
        Model::Create(Handles(c.model), Params(true));
    // Loading must succeed: these mismatches show only once the tensors have the shapes of a
    // batch, so Run is where they are caught.
    ASSERT_TRUE(model.ok()) << model.status();
    DecodedRows out;
    const absl::Status status = (*model)->Run(TwoSentences(), &out);
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_THAT(status.message(), HasSubstr(c.message));
    // A failed run leaves the output empty rather than holding rows of a decoding that was cut
    // short.
    EXPECT_THAT(out, IsEmpty());
  }
}

// Back-pointers [1, 1, 0] copy state row 1 into rows 0 and 1 and row 0
// into row 2, for every state.
TEST(HybridDecoderTest, ShuffleAndCopyStatesFollowsBackPointers) {
  // A state width of 2 shows that whole rows are moved and not single elements; the attention
  // context keeps width 1, so two widths are shuffled in one call.
  tools::HybridTestModel m = TestModel(true);
  m.state_width = 2;
  absl::StatusOr<std::unique_ptr<Decoder>> decoder =
      Decoder::Create(Handles(m), Params(true), nullptr);
  ASSERT_TRUE(decoder.ok()) << decoder.status();
  EXPECT_THAT((*decoder)->state_names(),
              ElementsAre("beam_state:atten_context:00", "beam_state:rnn_state_0_c:00"));
  EXPECT_EQ((*decoder)->encoder_model_dim(), 1);
  EXPECT_EQ((*decoder)->decoder_model_dim(), 2);
  ASSERT_TRUE((*decoder)->ResizeAndAllocateTensors(/*batch_size=*/3, 1, 1).ok());
  tflite::Interpreter* step = (*decoder)->step_interpreter();
  // A state has the same name among the inputs and the outputs of the step signature, so the flag
  // decides which of the two tensors is meant. A name the signature lacks makes `at` throw.
  auto tensor = [&](const char* name, bool input) {
    const auto& map =
        input ? step->signature_inputs(kStepMethod) : step->signature_outputs(kStepMethod);
    return step->tensor(map.at(name));
  };
  TfLiteTensor* state_out = tensor(kRnnCState0, false);
  TfLiteTensor* context_out = tensor(kAttenContext, false);
  // Three state rows of width 2 give 6 elements, and of width 1 give 3.
  ASSERT_EQ(NumElements(*state_out), 6);
  ASSERT_EQ(NumElements(*context_out), 3);
  // State rows become [10 11], [12 13], [14 15] and context rows 20, 21, 22. With back-pointers
  // [1, 1, 0] the inputs must then read [12 13], [12 13], [10 11] and 21, 21, 20. Row 2 has no
  // successor, so its values are dropped.
  for (int i = 0; i < 6; ++i) state_out->data.f[i] = 10.0f + i;
  for (int i = 0; i < 3; ++i) context_out->data.f[i] = 20.0f + i;
  ASSERT_TRUE((*decoder)->ShuffleAndCopyStates({1, 1, 0}).ok());
  const float* state_in = tensor(kRnnCState0, true)->data.f;
  EXPECT_THAT(std::vector<float>(state_in, state_in + 6), ElementsAre(12, 13, 12, 13, 10, 11));
  const float* context_in = tensor(kAttenContext, true)->data.f;
  EXPECT_THAT(std::vector<float>(context_in, context_in + 3), ElementsAre(21, 21, 20));

  // Three rows have the indices 0 to 2, so a back-pointer of 3 would read past the last state row.
  EXPECT_EQ((*decoder)->ShuffleAndCopyStates({0, 3, 0}).code(), absl::StatusCode::kInvalidArgument);
  (*decoder)->ResetStates();
  // `state_in` was taken before the reset, so this also relies on ResetStates clearing the input
  // tensors where they are, without allocating them again.
  EXPECT_THAT(std::vector<float>(state_in, state_in + 6), ElementsAre(0, 0, 0, 0, 0, 0));
}

// Batches of alternating shapes run on the pairs of interpreters prepared
// for their shapes: a shape met again decodes as it did the first time, on
// the same step interpreter, in either layout.
TEST(HybridDecoderTest, EachBatchShapeKeepsItsInterpreters) {
  const auto batch = [](int length, int rows) {
    Batch b(length, rows, false, false);
    // Rows alternate between the words [1 2] and [2 2], and all rows up to the bound are filled,
    // unlike in TwoSentences.
    for (int r = 0; r < rows; ++r) EXPECT_TRUE(b.AddSequence({"a", "b"}, {1 + r % 2, 2}));
    return b;
  };
  const Batch batches[] = {TwoSentences(), batch(4, 3), batch(2, 1)};
  // Each shape comes twice. Shape 0 returns after two other shapes and shape 1 after three runs,
  // so the pairs for all three shapes must be kept side by side for the pointer check below to
  // hold.
  const int order[] = {0, 1, 2, 0, 2, 1};
  for (bool batch_major : {true, false}) {
    SCOPED_TRACE(batch_major ? "batch-major" : "time-major");
    const tools::HybridTestModel m = TestModel(batch_major);
    absl::StatusOr<std::unique_ptr<Encoder>> encoder =
        Encoder::Create(Handles(m), Params(batch_major), nullptr);
    ASSERT_TRUE(encoder.ok()) << encoder.status();
    absl::StatusOr<std::unique_ptr<Decoder>> decoder =
        Decoder::Create(Handles(m), Params(batch_major), nullptr);
    ASSERT_TRUE(decoder.ok()) << decoder.status();
    std::vector<DecodedRows> first(std::size(batches));
    std::vector<tflite::Interpreter*> steps(std::size(batches), nullptr);
    for (int i : order) {
      SCOPED_TRACE(i);
      const Batch& b = batches[i];
      absl::StatusOr<EncoderOutput> encoded = (*encoder)->Run(b);
      ASSERT_TRUE(encoded.ok()) << encoded.status();
      const int entries = b.batch_size_ub() * b.sequence_length_ub();
      // An encoder without a paddings output leaves this null, and the batch's own paddings are
      // used. The span does not copy, so `encoded` and the batch must outlive the decoder's run,
      // as they do within one round of the loop.
      const absl::Span<const float> paddings =
          encoded->paddings == nullptr
              ? b.paddings()
              : absl::Span<const float>(encoded->paddings->data.f, entries);
      DecodedRows out;
      ASSERT_TRUE((*decoder)->Run(b, *encoded->encodings, paddings, &out).ok());
      ASSERT_THAT(out, SizeIs(b.size()));
      // The first meeting of a shape records its result and interpreter; the second one is
      // compared against them.
      if (steps[i] == nullptr) {
        first[i] = out;
        steps[i] = (*decoder)->step_interpreter();
        continue;
      }
      EXPECT_EQ((*decoder)->step_interpreter(), steps[i]);
      for (size_t r = 0; r < out.size(); ++r) {
        // The sizes are asserted before the loop indexes the recorded rows, which would otherwise
        // be read past their end. Scores are compared exactly, since the same interpreter given
        // the same input should repeat them to the bit; a state left over from another batch would
        // show here.
        ASSERT_THAT(out[r], SizeIs(first[i][r].size()));
        for (size_t h = 0; h < out[r].size(); ++h) {
          EXPECT_EQ(out[r][h].ids, first[i][r][h].ids);
          EXPECT_EQ(out[r][h].score, first[i][r][h].score);
          EXPECT_EQ(out[r][h].atten_probs, first[i][r][h].atten_probs);
        }
      }
    }
    // Shapes 0 and 1 share the row bound of 3 and differ only in length, 2 against 4, so a
    // different length alone calls for another interpreter.
    EXPECT_NE(steps[0], steps[1]);
    EXPECT_NE(steps[1], steps[2]);
  }
}

// What building the model `good` (a flatbuffer) gives once `damage` has
// changed it.
absl::Status BuildDamagedModel(const std::vector<uint8_t>& good,
                               const std::function<void(tflite::ModelT*)>& damage) {
  // Unpacking gives a separate tree of objects that can be edited freely, so `good` stays intact
  // and serves all cases of a test.
  std::unique_ptr<tflite::ModelT> m = tflite::UnPackModel(good.data());
  damage(m.get());
  flatbuffers::FlatBufferBuilder fbb;
  tflite::FinishModelBuffer(fbb, tflite::Model::Pack(fbb, m.get()));
  // The packed bytes belong to `fbb`. Only the status leaves this function, and the built model is
  // destroyed at the end of the statement, while the bytes are still there.
  return BuildModel(absl::Span<const char>(reinterpret_cast<const char*>(fbb.GetBufferPointer()),
                                           fbb.GetSize()),
                    "model", "")
      .status();
}

// Models that pass the flatbuffer verifier but lack what the interpreter
// builder reads unchecked are refused before it sees them.
TEST(InterpreterUtilTest, StructurallyBrokenModelsAreRefused) {
  const std::vector<uint8_t> good = TestModel(true).DecoderStep();
  struct Case {
    const char* name;
    std::function<void(tflite::ModelT*)> damage;
    std::string message;
  };
  // An index of -1 is how TensorFlow Lite marks an optional input left out, so a plain range check
  // would pass it. It is refused on its own, for an operator that needs the input, while -1 as an
  // output counts as out of range.
  const Case cases[] = {
      {"no subgraph", [](tflite::ModelT* m) { m->subgraphs.clear(); }, "no subgraph"},
      {"tensor buffer past the buffers",
       [](tflite::ModelT* m) { m->subgraphs[0]->tensors[0]->buffer = 999; },
       "a tensor without a valid buffer"},
      {"operator input past the tensors",
       [](tflite::ModelT* m) { m->subgraphs[0]->operators[0]->inputs[0] = 999; },
       "an operator with indices out of range"},
      {"operator writing a model input",
       [](tflite::ModelT* m) {
         // The operator would overwrite a value the caller supplies. The next case has two
         // operators share one output, and both fall under the same rule: a tensor has a single
         // source.
         m->subgraphs[0]->operators[0]->outputs[0] = m->subgraphs[0]->inputs[0];
       },
       "an operator output that is an input, a constant or written twice"},
      {"two operators writing one tensor",
       [](tflite::ModelT* m) {
         m->subgraphs[0]->operators[1]->outputs[0] = m->subgraphs[0]->operators[0]->outputs[0];
       },
       "an operator output that is an input, a constant or written twice"},
      {"operator reading a later operator's output",
       [](tflite::ModelT* m) {
         auto& ops = m->subgraphs[0]->operators;
         // Operators run in the order they are listed, so the first one would read a tensor that
         // nothing has filled yet.
         ops[0]->inputs[0] = ops.back()->outputs[0];
       },
       "an operator reading its own or a later operator's output"},
      {"operator input left out",
       [](tflite::ModelT* m) { m->subgraphs[0]->operators[0]->inputs[0] = -1; },
       "an operator without an input it needs"},
      {"operator writing no tensor",
       [](tflite::ModelT* m) { m->subgraphs[0]->operators[0]->outputs[0] = -1; },
       "an operator with indices out of range"},
      {"operator code past the codes",
       [](tflite::ModelT* m) { m->subgraphs[0]->operators[0]->opcode_index = 99; },
       "an operator with indices out of range"},
      {"signature tensor past the tensors",
       [](tflite::ModelT* m) { m->signature_defs[0]->inputs[0]->tensor_index = 999; },
       "a signature tensor out of range"},
      {"signature of a missing subgraph",
       [](tflite::ModelT* m) { m->signature_defs[0]->subgraph_index = 3; },
       "an incomplete signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const absl::Status status = BuildDamagedModel(good, c.damage);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
    EXPECT_EQ(status.message(), "Malformed model: " + c.message);
  }
}

// A cast operator that names its type of options but carries no table of
// them: the verifier lets it through, and copying the model (as
// float_weights.h does) would read the missing table.
TEST(InterpreterUtilTest, OperatorNamingOptionsItDoesNotCarryIsRefused) {
  // The model is written table by table, so that the type of the options and the table itself can
  // be set independently: CastOptions as the type and offset 0, meaning no table, as the value. A
  // flatbuffer needs its children finished before their parent, hence the order tensors,
  // operators, subgraph and model.
  flatbuffers::FlatBufferBuilder fbb;
  auto tensor = [&fbb](const char* name) {
    return tflite::CreateTensor(fbb, fbb.CreateVector(std::vector<int32_t>{1}),
                                tflite::TensorType_FLOAT32, 0, fbb.CreateString(name));
  };
  const std::vector<flatbuffers::Offset<tflite::Tensor>> tensors = {tensor("in"), tensor("out")};
  const std::vector<flatbuffers::Offset<tflite::Operator>> ops = {tflite::CreateOperator(
      fbb, 0, fbb.CreateVector(std::vector<int32_t>{0}), fbb.CreateVector(std::vector<int32_t>{1}),
      tflite::BuiltinOptions_CastOptions, 0)};
  const std::vector<flatbuffers::Offset<tflite::SubGraph>> graphs = {tflite::CreateSubGraph(
      fbb, fbb.CreateVector(tensors), fbb.CreateVector(std::vector<int32_t>{0}),
      fbb.CreateVector(std::vector<int32_t>{1}), fbb.CreateVector(ops))};
  const std::vector<flatbuffers::Offset<tflite::OperatorCode>> codes = {
      tflite::CreateOperatorCode(fbb, tflite::BuiltinOperator_CAST, 0, 1,
                                 tflite::BuiltinOperator_CAST)};
  // The one empty buffer is the buffer 0 both tensors refer to, which in this format means a
  // tensor without constant data. The model is therefore complete apart from the missing options.
  const std::vector<flatbuffers::Offset<tflite::Buffer>> buffers = {tflite::CreateBuffer(fbb)};
  tflite::FinishModelBuffer(
      fbb, tflite::CreateModel(fbb, 3, fbb.CreateVector(codes), fbb.CreateVector(graphs), 0,
                               fbb.CreateVector(buffers)));
  const absl::Status status =
      BuildModel(absl::Span<const char>(reinterpret_cast<const char*>(fbb.GetBufferPointer()),
                                        fbb.GetSize()),
                 "model", "")
          .status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
  EXPECT_EQ(status.message(), "Malformed model: an operator naming options it does not carry");
}

// A model's shapes are checked against what they need before any
// interpreter is built over it: a constant against the bytes its buffer
// holds, every shape against what 64 bits can count, and the working
// tensors of all subgraphs together against the budget in force.
TEST(InterpreterUtilTest, ShapesNeedingMoreThanTheModelHoldsOrTheBudgetAreRefused) {
  const std::vector<uint8_t> good = TestModel(true).DecoderStep();
  using Model = tflite::ModelT;
  // The first constant and the first graph input of the primary subgraph.
  const auto constant = [](Model* m) -> tflite::TensorT& {
    // Buffer 0 stands for no data, so a constant is a tensor with another buffer that really holds
    // bytes. If there is none the test is marked as failed, and the first tensor is returned only
    // because a reference is needed.
    for (auto& t : m->subgraphs[0]->tensors) {
      if (t->buffer != 0 && !m->buffers[t->buffer]->data.empty()) return *t;
    }
    ADD_FAILURE() << "no constant";
    return *m->subgraphs[0]->tensors[0];
  };
  const auto input = [](Model* m) -> tflite::TensorT& {
    return *m->subgraphs[0]->tensors[m->subgraphs[0]->inputs[0]];
  };
  constexpr int32_t kMax = INT32_MAX;
  struct Case {
    const char* name;
    std::function<void(Model*)> damage;
    int64_t budget;
    std::string message;  // after "Malformed model: "; empty when it loads
  };
  const Case cases[] = {
      {"the model as written", [](Model*) {}, kMaxAllocatedBytes, ""},
      {"a constant declaring a thousand times its values",
       [&](Model* m) {
         std::vector<int32_t>& shape = constant(m).shape;
         // A scalar has an empty shape, which has no first dimension to multiply. A shape of 1
         // holds the same single value and becomes 1000.
         if (shape.empty()) shape.push_back(1);
         shape[0] *= 1000;
       },
       kMaxAllocatedBytes, "a constant tensor whose shape needs more bytes than its buffer holds"},
      {"a constant read as a wider type",
       [&](Model* m) { constant(m).type = tflite::TensorType_COMPLEX128; }, kMaxAllocatedBytes,
       "a constant tensor whose shape needs more bytes than its buffer holds"},
      {"an input with a negative dimension", [&](Model* m) { input(m).shape = {1, -8}; },
       kMaxAllocatedBytes, "a tensor with a negative dimension"},
      {"an input whose elements overflow 64 bits",
       [&](Model* m) { input(m).shape = {kMax, kMax, kMax}; }, kMaxAllocatedBytes,
       "a tensor whose size overflows 64 bits"},
      {"an input whose bytes overflow 64 bits",
       [&](Model* m) {
         input(m).type = tflite::TensorType_FLOAT32;
         // The element count still fits: (2^31 - 1)^2 * 2 is just below 2^63. Only the 4 bytes per
         // float push it over, so this tests the multiplication by the element size, where the
         // case before tests the product of the dimensions.
         input(m).shape = {kMax, kMax, 2};
       },
       kMaxAllocatedBytes, "a tensor whose size overflows 64 bits"},
      {"an input of an unknown type",
       [&](Model* m) { input(m).type = static_cast<tflite::TensorType>(100); },
       kMaxAllocatedBytes, "a tensor of a type the runtime does not know"},
      {"an input of 2 GiB",
       [&](Model* m) {
         input(m).type = tflite::TensorType_FLOAT32;
         // 2^14 * 2^14 * 2 is 2^29 floats, or 2^31 bytes, twice the budget of 1 GiB.
         input(m).shape = {1 << 14, 1 << 14, 2};
       },
       kMaxAllocatedBytes, "tensors that need more than 1073741824 bytes together"},
      {"an input of 800 MiB within the app's budget",
       [&](Model* m) {
         input(m).type = tflite::TensorType_FLOAT32;
         // 200 * 2^20 floats of 4 bytes are 800 MiB, under the 1024 MiB allowed. The next case
         // declares the same shape and is refused only because its budget is 128 MiB.
         input(m).shape = {200 << 20};
       },
       kMaxAllocatedBytes, ""},
      {"an input of 800 MiB past a budget of 128 MiB",
       [&](Model* m) {
         input(m).type = tflite::TensorType_FLOAT32;
         input(m).shape = {200 << 20};
       },
       int64_t{128} << 20, "tensors that need more than 134217728 bytes together"},
      {"600 MiB in each of two subgraphs",
       [&](Model* m) {
         input(m).type = tflite::TensorType_FLOAT32;
         input(m).shape = {150 << 20};
         // The second subgraph comes from a fresh copy of the same model, so its operator codes
         // and buffer indices are valid in this model too. Each input takes 150 * 2^20 * 4 bytes =
         // 600 MiB, which would fit alone; the 1200 MiB together do not, so the sum must run over
         // all subgraphs.
         std::unique_ptr<Model> copy = tflite::UnPackModel(good.data());
         m->subgraphs.push_back(std::move(copy->subgraphs[0]));
         m->subgraphs[1]->tensors[m->subgraphs[1]->inputs[0]]->type = tflite::TensorType_FLOAT32;
         m->subgraphs[1]->tensors[m->subgraphs[1]->inputs[0]]->shape = {150 << 20};
       },
       kMaxAllocatedBytes, "tensors that need more than 1073741824 bytes together"},
  };
  // Puts the budget back when the test ends, by whichever way it leaves, so that later tests in
  // the process start from the usual value.
  struct RestoreBudget {
    ~RestoreBudget() { SetMaxAllocatedBytes(kMaxAllocatedBytes); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before the build, because BuildModel is what compares the declared shapes with the
    // budget.
    SetMaxAllocatedBytes(c.budget);
    const absl::Status status = BuildDamagedModel(good, c.damage);
    if (c.message.empty()) {
      EXPECT_TRUE(status.ok()) << status;
    } else {
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
      EXPECT_EQ(status.message(), "Malformed model: " + c.message);
    }
  }
}

// Element counts of shapes whose product passes 64 bits stay above every
// tensor's, never wrap to a count that a check would take for small.
TEST(InterpreterUtilTest, ElementCountsDoNotOverflow) {
  constexpr int kMax = INT32_MAX;
  // A shape without dimensions is a scalar with one element, and a zero or negative dimension
  // gives 0 even next to huge ones. 2^20 * 2^20 is exactly the largest count told; anything beyond
  // it gives that count plus one, whether it is twice as large or would wrap several times.
  const struct {
    std::vector<int> dims;
    int64_t elements;
  } cases[] = {
      {{}, 1},
      {{2, 3, 4}, 24},
      {{kMax, 0, kMax}, 0},
      {{4, -1}, 0},
      {{1 << 20, 1 << 20}, kMaxCountedElements},
      {{1 << 20, 1 << 20, 2}, kMaxCountedElements + 1},
      {{1 << 20, 1 << 20, kMax}, kMaxCountedElements + 1},
      {{kMax, kMax, kMax, kMax}, kMaxCountedElements + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.dims));
    TfLiteTensor tensor{};
    tensor.type = kTfLiteFloat32;
    // Only the type and dimensions are set, as counting needs no data. The array is allocated by
    // hand and so freed by hand, and EXPECT above the free lets a failed case still reach it.
    tensor.dims = TfLiteIntArrayCreate(static_cast<int>(c.dims.size()));
    std::copy(c.dims.begin(), c.dims.end(), tensor.dims->data);
    EXPECT_EQ(NumElements(tensor), c.elements);
    TfLiteIntArrayFree(tensor.dims);
  }
}

// A model whose one tensor, `rows` x 4096 floats, only allocation sizes: it
// declares a 1 x 1 output and fills it to the shape of a constant.
std::vector<uint8_t> FillModel(int32_t rows) {
  // One row is 4096 floats, or 16 KiB, so the caller picks the size through `rows`. Since the
  // declared output is a single float, the model passes the shape checks of BuildModel whatever
  // `rows` is.
  tools::TfliteModelWriter w;
  const int dims = w.AddConstTensor<int32_t>("dims", {2}, {rows, 4096});
  const int value = w.AddTensor("value", tools::TensorTypeOf<float>(), {});
  const int out = w.AddTensor("out", tools::TensorTypeOf<float>(), {1, 1});
  tools::AddFill(w, dims, value, out);
  w.SetInputs({value});
  w.SetOutputs({out});
  return w.Finish();
}

// Returns the model with its interpreter because an interpreter keeps pointing into the model it
// was built from. The callers also hold `bytes` in a variable declared before the result, so it is
// destroyed later. A failure here aborts, since these models are meant to build.
ModelAndInterpreter BuildFromBytes(const std::vector<uint8_t>& bytes) {
  absl::StatusOr<std::unique_ptr<tflite::FlatBufferModel>> model = BuildModel(
      absl::Span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "model",
      "");
  CHECK(model.ok()) << model.status();
  absl::StatusOr<std::unique_ptr<tflite::Interpreter>> interpreter =
      BuildInterpreter(**model, nullptr);
  CHECK(interpreter.ok()) << interpreter.status();
  ModelAndInterpreter built;
  // The moves pass on ownership only; the model stays at the same address, so what the interpreter
  // refers to remains valid.
  built.model = *std::move(model);
  built.interpreter = *std::move(interpreter);
  return built;
}

// A model may size a tensor from its constants far beyond what it
// declares; such a model is refused once allocated, before it runs, against
// the budget in force: the app's, or one a process lowers for itself.
TEST(InterpreterUtilTest, TensorsSizedPastTheBudgetAreRefused) {
  struct Case {
    int32_t rows;  // 16 KiB each
    int64_t budget;
    absl::StatusCode code;
    std::string message;
  };
  // At 16 KiB a row, 1024 rows are 16 MiB and pass under 1 GiB, but are refused under 8 MiB. 256
  // rows, 4 MiB, fit that lower budget, so it is the size that counts and not the lowered budget
  // as such.
  const std::vector<Case> cases = {
      {1024, kMaxAllocatedBytes, absl::StatusCode::kOk, ""},  // 16 MiB
      {98304, kMaxAllocatedBytes, absl::StatusCode::kResourceExhausted,
       "The model's tensors take more than 1073741824 bytes"},  // 1.5 GiB
      {256, int64_t{8} << 20, absl::StatusCode::kOk, ""},        // 4 MiB
      {1024, int64_t{8} << 20, absl::StatusCode::kResourceExhausted,
       "The model's tensors take more than 8388608 bytes"},
  };
  struct RestoreBudget {
    ~RestoreBudget() { SetMaxAllocatedBytes(kMaxAllocatedBytes); }
  } restore;
  // Checks the starting point: the budget in force is the default, which also shows that earlier
  // tests in the same process have put it back.
  EXPECT_EQ(MaxAllocatedBytes(), kMaxAllocatedBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, budget " << c.budget);
    SetMaxAllocatedBytes(c.budget);
    const std::vector<uint8_t> bytes = FillModel(c.rows);
    // Building succeeds for the oversized cases as well, so the refusal below can only come from
    // AllocateTensors.
    ModelAndInterpreter built = BuildFromBytes(bytes);
    const absl::Status status = AllocateTensors(built.interpreter.get(), "allocated");
    EXPECT_EQ(status.code(), c.code) << status;
    EXPECT_EQ(status.message(), c.message);
    // The refusal retires the interpreter, so a runner never runs it again.
    EXPECT_EQ(RetiresInterpreter(status), !status.ok());
  }
}

// Under a limit on the address space (256 MiB more than the process
// maps), tensors within the budget whose memory the system refuses are an
// error and the process goes on; tensors past the budget are refused
// before any of their memory is asked for.
TEST(InterpreterUtilDeathTest, RefusedReservationIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  // 512 MiB is within the budget of 1 GiB but more than the 256 MiB left under the limit, so the
  // system refuses it. 1.5 GiB breaks both, and the budget's message shows that this check comes
  // first.
  const struct {
    int32_t rows;
    const char* message;
  } kCases[] = {
      {32768, "The system refused the memory the model's tensors take"},  // 512 MiB
      {98304, "The model's tensors take more than 1073741824 bytes"},     // 1.5 GiB
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rows);
    const std::vector<uint8_t> bytes = FillModel(c.rows);
    // The statement runs in a child process, so the lowered limit does not touch the other tests.
    // The model is built before the limit is set, leaving only the allocation under it. The first
    // number in statm is the mapped size in pages. The child exits with 0 only if the call
    // returned with the expected code and message; an abort or a crash would end it differently.
    EXPECT_EXIT(
        {
          ModelAndInterpreter built = BuildFromBytes(bytes);
          long pages = 0;
          std::ifstream("/proc/self/statm") >> pages;
          rlimit limit;
          getrlimit(RLIMIT_AS, &limit);
          limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
          setrlimit(RLIMIT_AS, &limit);
          const absl::Status status = AllocateTensors(built.interpreter.get(), "allocated");
          std::exit(status.code() == absl::StatusCode::kResourceExhausted &&
                            status.message() == c.message
                        ? 0
                        : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The tensors have no data, so this covers only the refusals, which have to come before any byte
// is copied.
TEST(InterpreterUtilTest, CopyTensorRefusesOtherTypesAndShapes) {
  TfLiteTensor a{};
  a.type = kTfLiteFloat32;
  TfLiteTensor b = a;
  std::vector<int> a_dims = {2, 3}, b_dims = {3, 2};
  auto make = [](std::vector<int>* storage) {
    TfLiteIntArray* array = TfLiteIntArrayCreate(static_cast<int>(storage->size()));
    for (size_t i = 0; i < storage->size(); ++i) array->data[i] = (*storage)[i];
    return array;
  };
  a.dims = make(&a_dims);
  b.dims = make(&b_dims);
  // Type and dimensions both differ at this point, and the message speaks of the types, so they
  // are compared first. The 1 and 2 in it are the values of kTfLiteFloat32 and kTfLiteInt32.
  b.type = kTfLiteInt32;
  absl::Status status = CopyTensor(a, &b);
  EXPECT_EQ(status.message(),
            "The src and dest tensor have difference shapes. Source type: 1 Dest type: 2");
  // With the types equal the shapes decide. Both 2 x 3 and 3 x 2 hold 6 elements, so comparing
  // counts or byte sizes would let this copy through.
  b.type = kTfLiteFloat32;
  status = CopyTensor(a, &b);
  EXPECT_EQ(status.message(),
            "The src and dest tensor have different dimensions.\nsrc_tensor dim: [2, 3]\n"
            "dest_tensor dim: [3, 2]");
  // The old array is freed before its pointer is replaced. The new one has another number of
  // dimensions, and that case gives a shorter message that does not list them.
  TfLiteIntArrayFree(b.dims);
  std::vector<int> rank3 = {1, 2, 3};
  b.dims = make(&rank3);
  EXPECT_EQ(CopyTensor(a, &b).message(), "The src and dest tensor have different dimensions");
  TfLiteIntArrayFree(a.dims);
  TfLiteIntArrayFree(b.dims);

  // Inserted as b, a but reported as a, b: the error lists the entries in the map's sorted order,
  // so the text stays the same from run to run.
  std::map<std::string, uint32_t> map = {{"b", 2}, {"a", 1}};
  EXPECT_TRUE(ContainsOrError(map, "a").ok());
  EXPECT_EQ(ContainsOrError(map, "c").message(), "Could not find c. in map: a=1\nb=2");
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
