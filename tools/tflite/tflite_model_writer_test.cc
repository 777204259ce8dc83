/*
 * Tests the model writer by serializing small graphs and reading them back through the generated
 * schema accessors. The in-memory cases pass their bytes through Verified first, so that the
 * accessors run on a structurally valid buffer, then compare fields with what was put in. The
 * graphs are only inspected, not run, so they need not make sense to an interpreter. The file case
 * compares the bytes on disk with Finish() and checks the error for a path that cannot be created.
 */
#include "tools/tflite/tflite_model_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/testing/temp_dir.h"

namespace tools {
namespace {

// Returns null when verification fails, so callers assert on it before reading. The result points
// into `bytes`, which must outlive it.
const tflite::Model* Verified(const std::vector<uint8_t>& bytes) {
  flatbuffers::Verifier verifier(bytes.data(), bytes.size());
  if (!tflite::VerifyModelBuffer(verifier)) return nullptr;
  return tflite::GetModel(bytes.data());
}

TEST(TfliteModelWriterTest, WritesGraphCodesBuffersAndMetadata) {
  TfliteModelWriter w;
  w.SetDescription("writer test");
  const int x = w.AddTensor("x", tflite::TensorType_FLOAT32, {1, 2});
  const int c = w.AddConstTensor<float>("c", {1, 2}, {1.5f, -2.0f});
  const int s = w.AddTensor("s", tflite::TensorType_FLOAT32, {1, 2});
  const int p = w.AddTensor("p", tflite::TensorType_FLOAT32, {1, 2});
  const int q = w.AddTensor("q", tflite::TensorType_INT8, {1, 2});
  // One scale and one zero point make this per-tensor quantization: a stored 5 stands for 0.5 * (5
  // - 3) = 1.
  w.SetQuantization(q, {0.5f}, {3});
  const int y = w.AddTensor("y", tflite::TensorType_FLOAT32, {1, 2});
  EXPECT_EQ(w.AddAdd(x, c, s, tflite::ActivationFunctionType_RELU), 0);
  EXPECT_EQ(w.AddMul(s, c, p), 1);
  EXPECT_EQ(w.AddAdd(p, c, y), 2);  // the ADD code is shared
  // GELU's code lies past the range of the old one-byte field, which exercises the placeholder
  // checked below.
  w.AddBuiltin(tflite::BuiltinOperator_GELU, {y}, {y});
  w.AddCustom("MyOp", {y}, {y}, {7, 8, 9});
  w.AddCustom("MyOp", {y}, {y});
  // Only the version differs from the previous call, which is enough to need a separate operator
  // code.
  w.AddCustom("MyOp", {y}, {y}, {}, /*version=*/2);
  w.SetInputs({x});
  w.SetOutputs({y});
  w.AddMetadata("min_runtime_version", {'1', '.', '0'});
  EXPECT_EQ(w.num_tensors(), 6);
  EXPECT_EQ(w.num_operator_codes(), 5);  // ADD, MUL, GELU, MyOp v1, MyOp v2

  const std::vector<uint8_t> bytes = w.Finish();
  ASSERT_TRUE(tflite::ModelBufferHasIdentifier(bytes.data()));
  const tflite::Model* model = Verified(bytes);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->version(), 3u);
  EXPECT_EQ(model->description()->str(), "writer test");

  const auto* codes = model->operator_codes();
  // Codes appear in order of first use: ADD 0, MUL 1, GELU 2, MyOp version 1 at 3 and version 2 at
  // 4.
  EXPECT_EQ(codes->Get(0)->builtin_code(), tflite::BuiltinOperator_ADD);
  EXPECT_EQ(codes->Get(0)->deprecated_builtin_code(), tflite::BuiltinOperator_ADD);
  EXPECT_EQ(codes->Get(2)->builtin_code(), tflite::BuiltinOperator_GELU);
  EXPECT_EQ(codes->Get(2)->deprecated_builtin_code(),
            tflite::BuiltinOperator_PLACEHOLDER_FOR_GREATER_OP_CODES);
  EXPECT_EQ(codes->Get(3)->builtin_code(), tflite::BuiltinOperator_CUSTOM);
  EXPECT_EQ(codes->Get(3)->custom_code()->str(), "MyOp");
  EXPECT_EQ(codes->Get(4)->version(), 2);

  const tflite::SubGraph* g = model->subgraphs()->Get(0);
  ASSERT_EQ(g->operators()->size(), 7u);
  // Operator 2 is the second ADD; index 0 shows that it reuses the code of the first.
  EXPECT_EQ(g->operators()->Get(2)->opcode_index(), 0u);
  EXPECT_EQ(g->operators()->Get(0)->builtin_options_as_AddOptions()->fused_activation_function(),
            tflite::ActivationFunctionType_RELU);
  const auto* custom = g->operators()->Get(4)->custom_options();
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(custom->begin(), custom->end()),
            (std::vector<uint8_t>{7, 8, 9}));
  // The last operator is MyOp version 2, so it must point at the fifth code and not at version 1.
  EXPECT_EQ(g->operators()->Get(6)->opcode_index(), 4u);

  const tflite::Tensor* ct = g->tensors()->Get(c);
  const auto* data = model->buffers()->Get(ct->buffer())->data();
  ASSERT_EQ(data->size(), 2 * sizeof(float));
  float values[2];
  // Copying the bytes out reads the floats without relying on the alignment of the byte vector.
  std::memcpy(values, data->data(), sizeof(values));
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[1], -2.0f);
  // `x` was added without data, so it refers to the shared empty buffer.
  EXPECT_EQ(g->tensors()->Get(x)->buffer(), 0u);
  EXPECT_EQ(g->tensors()->Get(q)->quantization()->zero_point()->Get(0), 3);

  ASSERT_EQ(model->metadata()->size(), 1u);
  EXPECT_EQ(model->metadata()->Get(0)->name()->str(), "min_runtime_version");
  // Metadata stores a buffer index, so the three bytes are reached through the buffer list.
  EXPECT_EQ(model->buffers()->Get(model->metadata()->Get(0)->buffer())->data()->size(), 3u);
}

// Covers constants whose element type needs its own mapping, and a reshape to a scalar.
TEST(TfliteModelWriterTest, WritesReshapeGatherAndBoolConstants) {
  TfliteModelWriter w;
  // std::vector<bool> has no plain array of elements to copy from, so the writer expands it to
  // bytes, giving 1, 0, 1 here.
  const int p = w.AddConstTensor<bool>("p", {3}, {true, false, true});
  const int i = w.AddConstTensor<int16_t>("i", {1}, {2});
  const int g = w.AddTensor("g", tflite::TensorType_BOOL, {1});
  const int y = w.AddTensor("y", tflite::TensorType_BOOL, {});
  w.AddGather(p, i, g, /*axis=*/0);
  w.AddReshape(g, y, {});
  const std::vector<uint8_t> bytes = w.Finish();
  const tflite::Model* model = Verified(bytes);
  ASSERT_NE(model, nullptr);
  const tflite::SubGraph* sg = model->subgraphs()->Get(0);
  EXPECT_EQ(sg->tensors()->Get(p)->type(), tflite::TensorType_BOOL);
  EXPECT_EQ(sg->tensors()->Get(i)->type(), tflite::TensorType_INT16);
  const auto* bools = model->buffers()->Get(sg->tensors()->Get(p)->buffer())->data();
  EXPECT_EQ(std::vector<uint8_t>(bools->begin(), bools->end()), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(sg->operators()->Get(0)->builtin_options_as_GatherOptions()->axis(), 0);
  const auto* new_shape = sg->operators()->Get(1)->builtin_options_as_ReshapeOptions()->new_shape();
  // An empty vector may be read back either as an absent field or as one of length zero, and both
  // mean the same shape.
  EXPECT_TRUE(new_shape == nullptr || new_shape->size() == 0);
  // GATHER was added first and took code 0, so RESHAPE has code 1.
  EXPECT_EQ(model->operator_codes()->Get(1)->builtin_code(), tflite::BuiltinOperator_RESHAPE);
}

TEST(TfliteModelWriterTest, WriteFileRoundTripsAndReportsErrors) {
  TfliteModelWriter w;
  const int a = w.AddTensor("a", tflite::TensorType_FLOAT32, {1});
  w.SetInputs({a});
  w.SetOutputs({a});
  const TempDir temp("tflite_model_writer_test");
  const std::string dir = temp.path().string();
  const std::string path = dir + "/writer_test_model.tflite";
  ASSERT_TRUE(w.WriteFile(path).ok());
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
  // Calls Finish again after WriteFile, so this also relies on equal trees serializing to equal
  // bytes.
  EXPECT_EQ(read, w.Finish());

  // The stream does not create parent directories, so opening fails before anything is written and
  // the status is Unavailable, not DataLoss.
  const absl::Status status = w.WriteFile(dir + "/no/such/dir/model.tflite");
  EXPECT_EQ(status.code(), absl::StatusCode::kUnavailable);
}

}  // namespace
}  // namespace tools
