/*
 * Checks how the segmenter's parameters are read from a block, using both the compiled-in model
 * and small blocks made by the writer. The compiled-in model is held to its exact shapes, size and
 * task settings. The small blocks are read aligned and unaligned, cut at every length, and changed
 * one field at a time so that each case reaches one particular check. Refusals are observed
 * through is_valid(), error() and the message logged to stderr.
 */
#include "nlp/brell/components/segmentation/mobile/segmenter_params.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_model_data.h"
#include "tools/segmenter_model/segmenter_model_writer.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::HasSubstr;

// Builds parameters while capturing stderr, so expected errors do not clutter the test output. The
// result may point into `block`, which callers often pass as a temporary; afterwards they ask only
// for validity, error, sizes and task settings, never for weights.
std::unique_ptr<SegmenterParams> Load(const std::string& block,
                                      std::string* log = nullptr) {
  testing::internal::CaptureStderr();
  auto params = std::make_unique<SegmenterParams>(block);
  const std::string captured = testing::internal::GetCapturedStderr();
  if (log != nullptr) *log = captured;
  return params;
}

TEST(SegmenterParamsTest, CompiledInModelAnswersTheFixedShape) {
  SegmenterParams params(CompiledInSegmenterModel().block);
  ASSERT_TRUE(params.is_valid()) << params.error();
  // The embeddings end at byte 474154, so 2 bytes of padding follow. The hidden layers, softmax,
  // feature counts and 488 bytes of settings with their length make up the rest.
  EXPECT_EQ(CompiledInSegmenterModel().block.size(), 1035864u);
  EXPECT_EQ(params.embeddings_size(), 2);
  // Space 0 holds bigrams and space 1 characters. Their features need M + 2 and N + 3 rows, which
  // here means 15000 bigrams and 6000 characters.
  EXPECT_EQ(params.embeddings_num_rows(0), 15002);
  EXPECT_EQ(params.embeddings_num_cols(0), 16);
  EXPECT_EQ(params.embeddings_num_rows(1), 6003);
  EXPECT_EQ(params.embeddings_num_cols(1), 32);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(params.embeddings_quant_type(i), QuantizationType::UINT8);
    EXPECT_NE(params.embeddings_quant_scales(i), nullptr);
  }
  EXPECT_EQ(params.hidden_size(), 2);
  // 16 columns x 4 bigram slots + 32 columns x 7 character slots = 288.
  EXPECT_EQ(params.hidden_num_rows(0), 288);
  EXPECT_EQ(params.hidden_num_cols(0), 256);
  EXPECT_EQ(params.hidden_num_rows(1), 256);
  EXPECT_EQ(params.hidden_num_cols(1), 256);
  EXPECT_EQ(params.hidden_weights_quant_type(0), QuantizationType::NONE);
  EXPECT_EQ(params.hidden_bias_size(), 2);
  EXPECT_EQ(params.hidden_bias_num_rows(1), 256);
  EXPECT_EQ(params.hidden_bias_num_cols(1), 1);
  EXPECT_EQ(params.softmax_size(), 1);
  EXPECT_EQ(params.softmax_num_rows(0), 256);
  EXPECT_EQ(params.softmax_num_cols(0), 2);
  EXPECT_EQ(params.softmax_weights_quant_type(0), QuantizationType::NONE);
  EXPECT_EQ(params.softmax_bias_num_rows(0), 2);
  EXPECT_EQ(params.softmax_bias_num_cols(0), 1);
  EXPECT_EQ(params.embedding_num_features_size(), 2);
  EXPECT_EQ(params.embedding_num_features(0), 4);
  EXPECT_EQ(params.embedding_num_features(1), 7);
  EXPECT_FALSE(params.has_is_precomputed());
  EXPECT_FALSE(params.is_precomputed());
  EXPECT_TRUE(ValidateEmbeddingNetworkShape(params).ok());
}

TEST(SegmenterParamsTest, TaskSpecIsTheNineParametersIn488Bytes) {
  SegmenterParams params(CompiledInSegmenterModel().block);
  const TaskSpec* spec = params.GetTaskSpec();
  ASSERT_NE(spec, nullptr);
  // The order matters, as parameters are compared by position. The dimensions, names and feature
  // groups each list bigrams before characters, matching embedding spaces 0 and 1, and the groups
  // hold 4 and 7 features like the slot counts above.
  const std::vector<std::pair<std::string, std::string>> kExpected = {
      {"bin_segmenter_embedding_dims", "16;32"},
      {"bin_segmenter_embedding_names", "bigrams;chars"},
      {"bin_segmenter_features",
       "offset(-2).char-bigram offset(-1).char-bigram char-bigram "
       "offset(1).char-bigram; offset(-3).char offset(-2).char "
       "offset(-1).char offset.char offset(1).char offset(2).char "
       "offset(3).char"},
      {"bin_segmenter_features_predicate_maps", "none;none"},
      {"language", "zh"},
      {"halvern_feature_syntax_version", "2"},
      {"space_as_unk", "false"},
      {"use_embedding_network", "true"},
      {"document_analyzer", "brell"},
  };
  ASSERT_EQ(spec->parameter_size(), 9);
  EXPECT_EQ(spec->input_size(), 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(spec->parameter(i).name(), kExpected[i].first);
    EXPECT_EQ(spec->parameter(i).value(), kExpected[i].second);
  }
  EXPECT_EQ(spec->SerializeAsString().size(), 488u);
  // The block stores the length before the bytes, at its end.
  const absl::string_view block = CompiledInSegmenterModel().block;
  uint32_t length;
  // The length sits in the 4 bytes before the settings, 492 bytes from the end. It is copied out
  // with memcpy, which needs no alignment.
  std::memcpy(&length, block.data() + block.size() - 488 - 4, 4);
  EXPECT_EQ(length, 488u);
  EXPECT_EQ(block.substr(block.size() - 488), spec->SerializeAsString());
}

// Weights for 3 characters and 2 bigrams, small enough that the offsets can be worked out by hand
// and every truncation tried.
segmenter_model::SegmenterWeights Tiny() {
  return segmenter_model::ConstantSegmenterWeights(3, 2, 1);
}

TEST(SegmenterParamsTest, ReadsAWriterMadeBlockInPlaceOrCopied) {
  const std::string block = segmenter_model::WriteSegmenterBlock(Tiny());
  // Aligned: read in place.
  std::vector<uint32_t> aligned((block.size() + 3) / 4);
  // A uint32_t vector is certain to be 4-byte aligned, which a view into some string need not be.
  std::memcpy(aligned.data(), block.data(), block.size());
  SegmenterParams params(absl::string_view(
      reinterpret_cast<const char*>(aligned.data()), block.size()));
  ASSERT_TRUE(params.is_valid()) << params.error();
  // 2 bigrams + 2 special rows, then 3 characters + 3 special rows.
  EXPECT_EQ(params.embeddings_num_rows(0), 4);
  EXPECT_EQ(params.embeddings_num_rows(1), 6);
  // Both spaces have 2 columns, so 2 x 4 + 2 x 7 = 22.
  EXPECT_EQ(params.hidden_num_rows(0), 22);
  // The distance from the start of the buffer proves that the weights were not copied. It adds up
  // the first header, scales and weights of both spaces, and the hidden header: 16 + 8 + 8 + 12 +
  // 12 + 16 = 72. The embeddings end at 56, so there is no padding.
  EXPECT_EQ(static_cast<const char*>(params.hidden_weights(0)) -
                reinterpret_cast<const char*>(aligned.data()),
            static_cast<long>(16 + 4 * 2 + 4 * 2 + 6 * 2 + 6 * 2 + 16));
  // Not aligned: copied.
  std::string shifted = "x" + block;
  // The extra leading byte moves the view off the 4-byte boundary. Reading the last float section
  // shows that the offsets still hold in the copy.
  SegmenterParams copied(absl::string_view(shifted).substr(1));
  ASSERT_TRUE(copied.is_valid()) << copied.error();
  EXPECT_EQ(static_cast<const float*>(copied.softmax_bias_weights(0))[1], 1.0f);
}

// A block that does not hold together is refused with a reason, never read
// past its end.
TEST(SegmenterParamsTest, EveryTruncationIsRefused) {
  const std::string block = segmenter_model::WriteSegmenterBlock(Tiny());
  // Starts at 0, so the empty block is covered, and stops one byte short of the full one.
  for (size_t size = 0; size < block.size(); ++size) {
    std::string log;
    auto params = Load(block.substr(0, size), &log);
    EXPECT_FALSE(params->is_valid()) << size;
    EXPECT_EQ(params->embeddings_size(), 0);
    EXPECT_THAT(log, HasSubstr("Invalid segmenter model: ")) << size;
  }
  std::string log;
  // The opposite case: a complete block with one byte too many is refused as well.
  EXPECT_FALSE(Load(block + "x", &log)->is_valid());
  EXPECT_THAT(log, HasSubstr("1 bytes after the task spec"));
}

TEST(SegmenterParamsTest, ShapesThatDoNotMakeANetworkAreRefused) {
  using segmenter_model::SegmenterWeights;
  struct Case {
    const char* name;
    void (*change)(SegmenterWeights*);
    const char* error;
  };
  // Each change breaks one rule and keeps the block readable up to the check it aims at. The exact
  // error text shows that this check, and not an earlier one, refused it.
  const Case kCases[] = {
      {"feature count",
       [](SegmenterWeights* w) { w->features[1] = 8; },
       "hidden layer 0 takes 22 inputs, the embeddings give 24"},
      {"hidden bias",
       [](SegmenterWeights* w) { w->hidden[0].bias.pop_back(); },
       "hidden bias 0 does not fit its layer"},
      {"second layer",
       [](SegmenterWeights* w) {
         w->hidden[1].rows = 3;
         // Resized along with the rows, 3 x 4 values, so that the block still reads to its end and
         // only the comparison with layer 0 fails.
         w->hidden[1].weights.resize(12);
       },
       "hidden layer 1 does not fit hidden layer 0"},
      {"softmax",
       [](SegmenterWeights* w) {
         w->softmax.rows = 2;
         // 2 rows x 2 columns, again keeping data and shape in step.
         w->softmax.weights.resize(4);
       },
       "softmax does not fit hidden layer 1"},
      {"softmax bias",
       [](SegmenterWeights* w) { w->softmax.bias.push_back(0.0f); },
       "softmax bias does not fit softmax"},
      {"huge embedding",
       [](SegmenterWeights* w) { w->spaces[0].rows = 0x7FFFFFFF; },
       "truncated scales of embedding space 0"},
      {"too large",
       [](SegmenterWeights* w) { w->spaces[1].cols = -1; },
       "embedding space 1 too large"},
      {"odd scale offset",
       [](SegmenterWeights* w) {
         // 3 rows of scales take 6 bytes and 3 x 3 weights take 9. After the 16-byte header, space
         // 1 would start at offset 31, which is odd.
         w->spaces[0].rows = 3;
         w->spaces[0].cols = 3;
         w->spaces[0].scales.resize(3);
         w->spaces[0].weights.resize(9);
       },
       "embedding space 1 scales misaligned"},
  };
  for (const Case& c : kCases) {
    // Fresh weights for each case, so that changes do not add up.
    SegmenterWeights weights = Tiny();
    c.change(&weights);
    auto params = Load(segmenter_model::WriteSegmenterBlock(weights));
    EXPECT_FALSE(params->is_valid()) << c.name;
    EXPECT_EQ(params->error(), c.error) << c.name;
  }
}

TEST(SegmenterParamsTest, UnparseableTaskSpecLeavesTheWeightsUsable) {
  segmenter_model::SegmenterWeights weights = Tiny();
  // Not a valid protocol buffer: both bytes have the continuation bit set, so the first tag never
  // ends.
  weights.task_spec = "\xFF\xFF";
  auto params = Load(segmenter_model::WriteSegmenterBlock(weights));
  EXPECT_TRUE(params->is_valid());
  EXPECT_EQ(params->GetTaskSpec(), nullptr);
  TaskContext context;
  testing::internal::CaptureStderr();
  // Without a TaskSpec there is nothing to copy into the context, and the call reports that by
  // returning false.
  EXPECT_FALSE(params->UpdateTaskContextParameters(&context));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Unable to get TaskSpec"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
