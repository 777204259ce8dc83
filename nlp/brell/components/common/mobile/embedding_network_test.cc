/*
 * Runs the embedding network on matrices small enough to work out by hand, and checks how the
 * extractor reads its embedding settings. Each network test builds a message, turns it into
 * parameters through Params(), and gives the network a raw pointer to them, keeping them in scope
 * beside it. Features then select embedding rows, which are summed per slot and joined into one
 * input vector. ComputeFinalScores() takes the same features on through the hidden layers, if
 * there are any, to the output layer.
 */
#include "nlp/brell/components/common/mobile/embedding_network.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;

// `values` is listed row by row and must hold rows * cols entries. That is not checked here; a
// mismatch shows up when Params() expects valid parameters.
MatrixParams Matrix(int rows, int cols, const std::vector<float>& values) {
  MatrixParams m;
  m.set_rows(rows);
  m.set_cols(cols);
  for (float v : values) m.add_value(v);
  return m;
}

// Identity-like output layer over `size` inputs and 2 classes.
void AddSoftmax(EmbeddingNetworkProto* proto, int size,
                const std::vector<float>& bias = {0.0f, 0.0f}) {
  // With two columns per row, index 3 is row 1, column 1. Inputs from 2 upwards keep zero weights
  // and do not reach the scores.
  std::vector<float> weights(size * 2, 0.0f);
  weights[0] = 1.0f;           // input 0 -> class 0
  if (size > 1) weights[3] = 1.0f;  // input 1 -> class 1
  *proto->mutable_softmax() = Matrix(size, 2, weights);
  *proto->mutable_softmax_bias() = Matrix(2, 1, bias);
}

std::unique_ptr<EmbeddingNetworkParamsFromProto> Params(
    std::unique_ptr<EmbeddingNetworkProto> proto) {
  auto params = std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  // This check does not stop the test; it is marked as failed and goes on with the parameters.
  EXPECT_TRUE(params->is_valid());
  return params;
}

// One space of 6 rows x 2 columns, row r = (r, 10 r), 2 feature slots.
std::unique_ptr<EmbeddingNetworkProto> FloatEmbeddingNetwork() {
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  std::vector<float> rows;
  for (int r = 0; r < 6; ++r) {
    rows.push_back(r);
    rows.push_back(10.0f * r);
  }
  *proto->add_embeddings() = Matrix(6, 2, rows);
  proto->add_embedding_num_features(2);
  // Two slots of 2 columns make 4 inputs.
  AddSoftmax(proto.get(), 4);
  return proto;
}

TEST(EmbeddingNetworkTest, SumsRowsOfOneSlotAndPlacesSlotsByBase) {
  auto params = Params(FloatEmbeddingNetwork());
  EmbeddingNetwork network(params.get());
  EXPECT_EQ(network.concat_layer_size(), 4);
  NumericFeatureType first("first", 6), second("second", 6);
  // The base is a slot number, so `second` starts at 1 * 2 = 2 in the concatenated vector, while
  // `first` keeps base 0.
  second.set_base(1);
  // One feature vector per embedding space, and this network has one space.
  std::vector<FeatureVector> features(1);
  features[0].add(&first, 3);
  features[0].add(&first, 5);
  features[0].add(&second, 1);
  EmbeddingNetwork::Vector concat;
  // Rows 3 and 5 share slot 0 and add up: (3, 30) + (5, 50) = (8, 80). Slot 1 gets row 1 alone,
  // (1, 10).
  network.ConcatEmbeddings(features, &concat);
  EXPECT_THAT(concat, ElementsAre(8.0f, 80.0f, 1.0f, 10.0f));
  // A reused vector is overwritten, not added to.
  network.ConcatEmbeddings(features, &concat);
  EXPECT_THAT(concat, ElementsAre(8.0f, 80.0f, 1.0f, 10.0f));
  // Without hidden layers the scores are the output layer over the input.
  EmbeddingNetwork::Vector scores;
  network.ComputeFinalScores(features, &scores);
  EXPECT_THAT(scores, ElementsAre(8.0f, 80.0f));
}

TEST(EmbeddingNetworkTest, ContinuousTypesWeighTheirRow) {
  auto params = Params(FloatEmbeddingNetwork());
  EmbeddingNetwork network(params.get());
  const float half = 0.5f;
  uint32_t bits;
  std::memcpy(&bits, &half, sizeof(bits));
  // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined. The
  // low half holds row 4 and the high half the bits of 0.5, so the expected slot is 0.5 * (4, 40)
  // = (2, 20).
  const FeatureValue weighted = (static_cast<FeatureValue>(bits) << 32) | 4;
  NumericFeatureType continuous("weight-continuous", 6), plain("plain", 6);
  EXPECT_TRUE(continuous.is_continuous());
  EXPECT_FALSE(plain.is_continuous());
  // The casts give both entries the same type, without which the list's element type could not be
  // deduced.
  for (const FeatureType* type : {static_cast<FeatureType*>(&continuous),
                                  static_cast<FeatureType*>(&plain)}) {
    std::vector<FeatureVector> features(1);
    // A plain type has no weight in its upper bits, so it gets the bare row 4 instead of the
    // packed value.
    features[0].add(type, type == &plain ? 4 : weighted);
    EmbeddingNetwork::Vector concat;
    network.ConcatEmbeddings(features, &concat);
    const float scale = type == &plain ? 1.0f : 0.5f;
    EXPECT_THAT(concat, ElementsAre(4.0f * scale, 40.0f * scale, 0.0f, 0.0f));
  }
}

TEST(EmbeddingNetworkTest, DequantizesUint8AndUint4Rows) {
  struct Case {
    QuantizationType type;
    std::string row;
    std::vector<float> expected;
  };
  // With a scale of 1.0 the results show the offsets. A UINT8 byte b gives b - 128, so 0x00 is
  // -128 and 0xFF is 127. The UINT4 byte 0xF0 splits into 15 and 0, and the expected 120 and -120
  // fit 16 * n - 120, which is not exactly zero for any nibble.
  const Case kCases[] = {
      {QuantizationType::UINT8, std::string("\x80\x80", 2), {0.0f, 0.0f}},
      {QuantizationType::UINT8, std::string("\x00\xFF", 2), {-128.0f, 127.0f}},
      {QuantizationType::UINT4, std::string("\xF0", 1), {120.0f, -120.0f}},
  };
  for (const Case& c : kCases) {
    auto proto = std::make_unique<EmbeddingNetworkProto>();
    MatrixParams* m = proto->add_embeddings();
    m->set_rows(1);
    m->set_cols(2);
    m->set_quant_type(static_cast<int32_t>(c.type));
    m->set_quant_weights(c.row);
    m->set_col_scales(std::string("\x80\x3F", 2));  // 1.0
    proto->add_embedding_num_features(1);
    AddSoftmax(proto.get(), 2);
    auto params = Params(std::move(proto));
    EmbeddingNetwork network(params.get());
    NumericFeatureType type("t", 1);
    std::vector<FeatureVector> features(1);
    features[0].add(&type, 0);
    EmbeddingNetwork::Vector concat;
    network.ConcatEmbeddings(features, &concat);
    EXPECT_EQ(concat, c.expected);
  }
}

// Two hidden layers of identity weights over a 2-wide float embedding; the
// embedding row is the test's input.
TEST(EmbeddingNetworkTest, HiddenLayersSkipNonPositiveInputsAfterTheFirst) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first case layer 0 turns (2, 3) into (3, 4), and layer 1 sums that to 7 for both
  // outputs. The row (-2, 3) becomes (-1, 4); adding the -1 would give 3, so the expected 4 shows
  // that it was left out. The row (-5, -5) becomes (-4, -4), which leaves nothing to sum. Had
  // layer 0 skipped its negative inputs, the biases alone would give (1, 1) and scores of 2.
  struct Case {
    std::vector<float> row;
    float bias;  // of the first unit of layer 0
    std::vector<float> expected;
  };
  // Layer 0 is the identity plus bias (bias, 1); layer 1 maps each input to
  // both outputs; the output layer is the identity.
  const Case kCases[] = {
      {{2.0f, 3.0f}, 1.0f, {3.0f + 4.0f, 3.0f + 4.0f}},
      {{-1.0f, 3.0f}, 1.0f, {4.0f, 4.0f}},   // 0 after layer 0: skipped
      {{-2.0f, 3.0f}, 1.0f, {4.0f, 4.0f}},   // -1 after layer 0: skipped
      {{2.0f, 3.0f}, nan, {4.0f, 4.0f}},     // NaN after layer 0: skipped
      {{-5.0f, -5.0f}, 1.0f, {0.0f, 0.0f}},  // layer 0 takes negatives
  };
  for (const Case& c : kCases) {
    auto proto = std::make_unique<EmbeddingNetworkProto>();
    *proto->add_embeddings() = Matrix(1, 2, c.row);
    proto->add_embedding_num_features(1);
    *proto->add_hidden() = Matrix(2, 2, {1, 0, 0, 1});
    *proto->add_hidden_bias() = Matrix(2, 1, {c.bias, 1});
    *proto->add_hidden() = Matrix(2, 2, {1, 1, 1, 1});
    *proto->add_hidden_bias() = Matrix(2, 1, {0, 0});
    AddSoftmax(proto.get(), 2);
    auto params = Params(std::move(proto));
    EmbeddingNetwork network(params.get());
    NumericFeatureType type("t", 1);
    std::vector<FeatureVector> features(1);
    features[0].add(&type, 0);
    EmbeddingNetwork::Vector scores;
    network.ComputeFinalScores(features, &scores);
    EXPECT_EQ(scores, c.expected) << c.row[0];
  }
}

TEST(EmbeddingNetworkTest, FeatureIdsOutsideTheMatrixAddNothing) {
  // Values come from features over model data (a feature's "outside" value
  // may lie one past its declared domain): a value without a row is
  // skipped, the others still count.
  auto params = Params(FloatEmbeddingNetwork());
  EmbeddingNetwork network(params.get());
  NumericFeatureType type("t", 6);
  std::vector<FeatureVector> features(1);
  // Rows run from 0 to 5, so 6 is one past the end and -1 lies before the start. Only row 2, (2,
  // 20), is left to count.
  features[0].add(&type, 6);
  features[0].add(&type, -1);
  features[0].add(&type, 2);
  EmbeddingNetwork::Vector concat;
  testing::internal::CaptureStderr();
  network.ConcatEmbeddings(features, &concat);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Feature value 6 of t outside its embedding "
                                 "of 6 rows; ignored"));
  EXPECT_THAT(concat, ElementsAre(2.0f, 20.0f, 0.0f, 0.0f));
}

TEST(GenericEmbeddingFeatureExtractorTest, ReadsSpacesFromTheContext) {
  TaskContext context;
  context.SetParameter("model_features", "a;b");
  context.SetParameter("model_embedding_names", "x;y");
  context.SetParameter("model_embedding_dims", "16;32");
  // The prefix is joined to each setting name with an underscore, so "model" finds model_features.
  // The context must be filled before Setup(), which splits the lists at semicolons and keeps
  // their order.
  GenericEmbeddingFeatureExtractor extractor("model");
  ASSERT_TRUE(extractor.Setup(&context));
  EXPECT_EQ(extractor.GetParamName("features"), "model_features");
  EXPECT_THAT(extractor.embedding_fml(), ElementsAre("a", "b"));
  EXPECT_THAT(extractor.embedding_names(), ElementsAre("x", "y"));
  EXPECT_THAT(extractor.embedding_dims(), ElementsAre(16, 32));
  EXPECT_EQ(extractor.NumEmbeddings(), 2);
}

TEST(GenericEmbeddingFeatureExtractorTest, StopsAtADimensionThatDoesNotParse) {
  TaskContext context;
  context.SetParameter("model_features", "a;b");
  context.SetParameter("model_embedding_dims", "16;x2");
  GenericEmbeddingFeatureExtractor extractor("model");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(extractor.Setup(&context));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Unable to parse x2"));
  // The dimension read before the failure is kept. The count below is still 2, so it does not come
  // from the dimensions, and after a failed Setup() the two can differ.
  EXPECT_THAT(extractor.embedding_dims(), ElementsAre(16));
  EXPECT_EQ(extractor.NumEmbeddings(), 2);
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
