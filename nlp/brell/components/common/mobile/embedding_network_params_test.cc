/*
 * Checks how a model message becomes network parameters: which messages are accepted, what is
 * logged for the others, and what the accessors return afterwards. Whole-model tests build a small
 * consistent message with Network(), often alter it, and hand it to Build(), which constructs the
 * parameters and keeps the log output of that step. The message is moved into the parameters, so
 * alterations have to come before Build(). Rejected parameters can still be asked for sizes, and
 * the exit tests use this to reach the index checks.
 */
#include "nlp/brell/components/common/mobile/embedding_network_params.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::HasSubstr;

// The element count follows the shape, so a zero dimension gives a matrix without values, as in
// FloatMatrix(4, 0). No quantization field is set here.
MatrixParams FloatMatrix(int rows, int cols, float value = 0.5f) {
  MatrixParams m;
  m.set_rows(rows);
  m.set_cols(cols);
  for (int i = 0; i < rows * cols; ++i) m.add_value(value);
  return m;
}

// Storage is sized to fit the shape, so a test can then break one part at a time. UINT4 packs two
// elements into a byte: 100 x 8 takes 400 bytes, where UINT8 would take 800. The scales take two
// bytes per row.
MatrixParams QuantizedMatrix(int rows, int cols, QuantizationType type) {
  MatrixParams m;
  m.set_rows(rows);
  m.set_cols(cols);
  m.set_quant_type(static_cast<int32_t>(type));
  const int bytes = type == QuantizationType::UINT4 ? rows * cols / 2 : rows * cols;
  m.set_quant_weights(std::string(bytes, '\x80'));
  m.set_col_scales(std::string(2 * rows, '\0'));
  return m;
}

// A complete network: one embedding space of 3 x 2 with 2 features, a
// hidden layer of 3 units and 2 output classes.
std::unique_ptr<EmbeddingNetworkProto> Network(const MatrixParams& embedding) {
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  *proto->add_embeddings() = embedding;
  proto->add_embedding_num_features(2);
  // Each of the 2 features contributes one embedding row, so the hidden layer needs twice the
  // embedding width: 2 columns give 4 inputs, 8 columns give 16.
  const int inputs = embedding.cols() * 2;
  *proto->add_hidden() = FloatMatrix(inputs, 3);
  *proto->add_hidden_bias() = FloatMatrix(3, 1);
  *proto->mutable_softmax() = FloatMatrix(3, 2);
  *proto->mutable_softmax_bias() = FloatMatrix(2, 1);
  return proto;
}

struct Built {
  std::unique_ptr<EmbeddingNetworkParamsFromProto> params;
  std::string log;
};

// Only the construction runs under the capture, so the log holds nothing from later calls.
// GoogleTest allows one stderr capture at a time, so a test that captures output itself must start
// after this returns.
Built Build(std::unique_ptr<EmbeddingNetworkProto> proto) {
  testing::internal::CaptureStderr();
  Built built;
  built.params = std::make_unique<EmbeddingNetworkParamsFromProto>(std::move(proto));
  built.log = testing::internal::GetCapturedStderr();
  return built;
}

TEST(EmbeddingNetworkParamsFromProtoTest, DecodesQuantizedEmbeddings) {
  MatrixParams m = QuantizedMatrix(3, 2, QuantizationType::UINT8);
  // The explicit length is needed because the text begins with a zero byte; without it the string
  // would be empty.
  m.set_quant_weights(std::string("\x00\x01\x02\x03\x04\x05", 6));
  m.set_col_scales(std::string("\x80\x3F\x00\x40\x00\x00", 6));
  Built b = Build(Network(m));
  ASSERT_TRUE(b.params->is_valid()) << b.log;
  EXPECT_EQ(b.params->embeddings_quant_type(0), QuantizationType::UINT8);
  // Row-major order puts row 2, column 1 of the 3 x 2 matrix at 2 * 2 + 1 = 5.
  const auto* bytes = static_cast<const uint8_t*>(b.params->embeddings_weights(0));
  EXPECT_EQ(bytes[5], 5);
  // Scale bytes are read low byte first: 80 3F becomes 0x3F80, which as the upper half of a float
  // is 0x3F800000, or 1.0.
  EXPECT_EQ(b.params->embeddings_quant_scales(0)[0], 0x3F80);
  EXPECT_EQ(b.params->embeddings_quant_scales(0)[1], 0x4000);
  EXPECT_EQ(Float16To32(0x3F80), 1.0f);
  EXPECT_EQ(Float16To32(0x4000), 2.0f);
  EXPECT_EQ(b.params->hidden_num_rows(0), 4);
  EXPECT_EQ(b.params->softmax_num_cols(0), 2);
  EXPECT_EQ(b.params->embedding_num_features(0), 2);
}

TEST(EmbeddingNetworkParamsFromProtoTest, QuantizationTypeFromFieldNineElseFour) {
  MatrixParams m;
  m.set_is_quantized(true);
  EXPECT_EQ(EmbeddingNetworkParamsFromProto::GetQuantizationType(m),
            QuantizationType::UINT8);
  // Zero is set explicitly here, and presence is what counts: the field overrides is_quantized,
  // which is still true.
  m.set_quant_type(0);
  EXPECT_EQ(EmbeddingNetworkParamsFromProto::GetQuantizationType(m),
            QuantizationType::NONE);
  m.clear_quant_type();
  m.set_is_quantized(false);
  EXPECT_EQ(EmbeddingNetworkParamsFromProto::GetQuantizationType(m),
            QuantizationType::NONE);
}

TEST(EmbeddingNetworkParamsFromProtoTest, UINT4NeedsEvenColumnsAndHalfTheBytes) {
  MatrixParams even = QuantizedMatrix(100, 8, QuantizationType::UINT4);
  EXPECT_EQ(even.quant_weights().size(), 400u);
  auto proto = Network(even);
  *proto->mutable_hidden(0) = FloatMatrix(16, 3);
  EXPECT_TRUE(Build(std::move(proto)).params->is_valid());

  MatrixParams odd = QuantizedMatrix(100, 8, QuantizationType::UINT4);
  // Only the declared width changes; the 400 bytes made for 8 columns stay. The log still has to
  // name the odd column count as a reason.
  odd.set_cols(7);
  Built b = Build(Network(odd));
  EXPECT_FALSE(b.params->is_valid());
  EXPECT_THAT(b.log, HasSubstr("UINT4 quantization with odd #cols"));
}

// Model data that does not hold together leaves the parameters invalid
// (with the reason in the log) instead of failing a check later.
TEST(EmbeddingNetworkParamsFromProtoTest, InconsistentModelsAreInvalid) {
  // Each case spoils an otherwise valid network and gives a piece of the log that must explain it.
  // For example, 3 features of 2 columns make 6 inputs, which a hidden layer of 4 rows cannot
  // take. Lambdas without captures convert to the plain function pointer in `change`.
  struct Case {
    const char* name;
    void (*change)(EmbeddingNetworkProto*);
    const char* message;
  };
  const Case kCases[] = {
      {"scales one byte long",
       [](EmbeddingNetworkProto* p) {
         // Three rows need 3 * 2 = 6 scale bytes; one more makes 7, which is not a whole number of
         // elements.
         p->mutable_embeddings(0)->mutable_col_scales()->push_back('\0');
       },
       "Wrong number of bytes: actual 7 vs expected 3 elements of "
       "sizeof(element) = 2 bytes each ; will fill vector with zeros"},
      {"weights short",
       [](EmbeddingNetworkProto* p) {
         p->mutable_embeddings(0)->mutable_quant_weights()->pop_back();
       },
       "Problem decoding quant_weights for embeddings #0"},
      {"unknown quantization",
       [](EmbeddingNetworkProto* p) { p->mutable_embeddings(0)->set_quant_type(7); },
       "Unsupported quantization type: 7"},
      {"float count",
       [](EmbeddingNetworkProto* p) { p->mutable_hidden(0)->add_value(1.0f); },
       "hidden #0: 13 values for 4 x 3"},
      {"quantized hidden layer",
       [](EmbeddingNetworkProto* p) { p->mutable_hidden(0)->set_quant_type(1); },
       "hidden #0: unsupported quantization type 1"},
      {"layer does not fit the embeddings",
       [](EmbeddingNetworkProto* p) { p->set_embedding_num_features(0, 3); },
       "hidden layer 0 has 4 rows for 6 inputs"},
      {"bias size",
       [](EmbeddingNetworkProto* p) { *p->mutable_hidden_bias(0) = FloatMatrix(2, 1); },
       "hidden layer 0 bias is 2 x 1 for 3 outputs"},
      {"missing bias",
       [](EmbeddingNetworkProto* p) { p->clear_hidden_bias(); },
       "1 hidden layers with 0 biases"},
      {"layer without outputs",
       [](EmbeddingNetworkProto* p) {
         *p->mutable_hidden(0) = FloatMatrix(4, 0);
         *p->mutable_hidden_bias(0) = FloatMatrix(0, 1);
       },
       "hidden layer 0 has no outputs"},
      {"no output layer",
       [](EmbeddingNetworkProto* p) { p->clear_softmax(); },
       "no output layer"},
      {"more feature counts than matrices",
       [](EmbeddingNetworkProto* p) { p->add_embedding_num_features(1); },
       "2 feature counts for 1 embedding matrices"},
  };
  for (const Case& c : kCases) {
    // A fresh network per case keeps one change from leaking into the next.
    auto proto = Network(QuantizedMatrix(3, 2, QuantizationType::UINT8));
    c.change(proto.get());
    Built b = Build(std::move(proto));
    EXPECT_FALSE(b.params->is_valid()) << c.name;
    EXPECT_THAT(b.log, HasSubstr(c.message)) << c.name;
  }
  // Overlong scales also log a second message that names the matrix. A Case holds a single
  // message, so this one is checked apart.
  auto scales = Network(QuantizedMatrix(3, 2, QuantizationType::UINT8));
  scales->mutable_embeddings(0)->mutable_col_scales()->push_back('\0');
  EXPECT_THAT(Build(std::move(scales)).log,
              HasSubstr("Problem decoding col_scales for embeddings #0"));
}

TEST(EmbeddingNetworkParamsFromProtoTest, TaskSpecTravelsAsAnExtension) {
  auto proto = Network(FloatMatrix(3, 2));
  TaskSpec* spec = proto->MutableExtension(task_spec_in_embedding_network_proto);
  TaskSpec_Parameter* parameter = spec->add_parameter();
  parameter->set_name("language");
  parameter->set_value("zh");
  EmbeddingNetworkProto parsed;
  ASSERT_TRUE(parsed.ParseFromString(proto->SerializeAsString()));
  EXPECT_EQ(parsed.GetExtension(task_spec_in_embedding_network_proto)
                .parameter(0)
                .value(),
            "zh");
  // The message now belongs to the parameters, and `spec` points into it; `spec` is aimed at
  // `parsed` before it is used again.
  Built b = Build(std::move(proto));
  TaskContext context;
  ASSERT_TRUE(b.params->UpdateTaskContextParameters(&context));
  EXPECT_EQ(context.Get("language", ""), "zh");

  // Stored task settings with a nameless parameter does not parse.
  spec = parsed.MutableExtension(task_spec_in_embedding_network_proto);
  spec->add_parameter()->set_value("nameless");
  // Partial serialization skips the check for required fields, so the refusal comes from the
  // parse. The bytes are complete before the parse clears `parsed`, so reusing the same object
  // works.
  EXPECT_FALSE(parsed.ParseFromString(parsed.SerializePartialAsString()));
}

TEST(EmbeddingNetworkParamsFromProtoTest, MissingTaskSpecLogsTwice) {
  Built b = Build(Network(FloatMatrix(3, 2)));
  TaskContext context;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b.params->UpdateTaskContextParameters(&context));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("Unable to get TaskSpec from EmbeddingNetworkProto"));
  // The newline keeps this from matching the longer message above, where " from" follows the same
  // words, so both messages have to be present.
  EXPECT_THAT(log, HasSubstr("Unable to get TaskSpec\n"));
}

TEST(EmbeddingNetworkParamsFromProtoDeathTest, IndexChecksAndSoftmaxChecks) {
  auto proto = Network(FloatMatrix(3, 2));
  // Without an output layer the parameters are invalid, yet the accessors still answer: the size
  // is 0, which puts even index 0 out of range.
  proto->clear_softmax();
  Built b = Build(std::move(proto));
  EXPECT_EQ(b.params->softmax_size(), 0);
  EXPECT_FALSE(b.params->HasSoftmax());
  // EXPECT_EXIT runs the call in a child process, so the test carries on after a fatal check. The
  // expected text is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(b.params->softmax_num_rows(0), testing::ExitedWithCode(1),
              "check failed: \"\\(index\\) < \\(size\\)Out-of-range index for "
              "softmax rows: 0");
  EXPECT_EXIT(b.params->embeddings_num_rows(-1), testing::ExitedWithCode(1),
              "check failed: \"\\(index\\) >= \\(0\\)Out-of-range index for "
              "embedding num rows: -1");
  EXPECT_EXIT(b.params->GetSoftmaxMatrix(), testing::ExitedWithCode(1),
              "HasSoftmax\\(\\)No softmax layer.");
  // Names are matched by case, so the lower-case form is as fatal as an unknown name.
  EXPECT_EXIT(ParseQuantizationType("uint8"), testing::ExitedWithCode(1),
              "Unsupported quantization type: uint8");
  EXPECT_EQ(ParseQuantizationType("UINT4"), QuantizationType::UINT4);
}

TEST(EmbeddingNetworkParamsFromProtoTest, HugeDeclaredShapesAllocateNothing) {
  MatrixParams m = QuantizedMatrix(3, 2, QuantizationType::UINT8);
  // Only the declared row count grows; the 6 weight bytes stay. 2147483647 * 2 = 4294967294 does
  // not fit in a signed 32-bit integer, so the logged count is right only if the product is taken
  // in 64 bits.
  m.set_rows(0x7FFFFFFF);
  Built b = Build(Network(m));
  EXPECT_FALSE(b.params->is_valid());
  EXPECT_THAT(b.log, HasSubstr("Wrong number of bytes: actual 6 vs expected "
                               "4294967294"));
}

TEST(FillVectorFromDataBytesInLittleEndianTest, ExactSizeOrZeros) {
  std::vector<uint16_t> values;
  EXPECT_TRUE(FillVectorFromDataBytesInLittleEndian(std::string("\x01\x02\x03\x04", 4),
                                                   2, &values));
  EXPECT_EQ(values, (std::vector<uint16_t>{0x0201, 0x0403}));
  testing::internal::CaptureStderr();
  // Two 16-bit elements need 4 bytes. With 3, the vector is refilled with two zeros, so nothing
  // from the first call remains.
  EXPECT_FALSE(FillVectorFromDataBytesInLittleEndian(std::string("\x01\x02\x03", 3),
                                                    2, &values));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(values, (std::vector<uint16_t>{0, 0}));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
