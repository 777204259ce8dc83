#include "tools/tflite/quantization_damage.h"

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "tools/tflite/tflite_model_writer.h"

namespace tools {
namespace {

// x (float32) + c (int32, a constant) -> y (bool): three tensors of three
// types.
std::vector<uint8_t> ThreeTensors() {
  TfliteModelWriter w;
  const int x = w.AddTensor("x", tflite::TensorType_FLOAT32, {2});
  const int c = w.AddConstTensor<int32_t>("c", {2}, {1, 2});
  const int y = w.AddTensor("y", tflite::TensorType_BOOL, {2});
  w.AddAdd(x, c, y);
  w.SetInputs({x});
  w.SetOutputs({y});
  return w.Finish();
}

std::vector<tflite::TensorType> TypesOf(const std::vector<uint8_t>& model) {
  std::vector<tflite::TensorType> types;
  for (const tflite::Tensor* t : *tflite::GetModel(model.data())->subgraphs()->Get(0)->tensors()) {
    types.push_back(t->type());
  }
  return types;
}

// Every tensor goes to every known type but its own, once, and each retype
// changes that tensor's type alone.
TEST(RetypeTest, EveryTensorToEveryOtherKnownType) {
  const std::vector<tflite::TensorType>& known = KnownTensorTypes();
  ASSERT_EQ(known.size(), static_cast<size_t>(tflite::TensorType_MAX + 1));
  const std::vector<uint8_t> model = ThreeTensors();
  const std::vector<tflite::TensorType> types = TypesOf(model);
  const std::vector<Retype> retypes = AllRetypes(model);
  EXPECT_EQ(retypes.size(), types.size() * (known.size() - 1));
  std::set<std::tuple<int, int, int>> seen;
  for (const Retype& retype : retypes) {
    EXPECT_NE(retype.type, types[retype.tensor]);
    EXPECT_TRUE(seen.insert({retype.subgraph, retype.tensor, retype.type}).second);
    std::string what;
    std::vector<tflite::TensorType> expected = types;
    expected[retype.tensor] = retype.type;
    EXPECT_EQ(TypesOf(WithRetype(model, retype, &what)), expected) << what;
  }
  std::string what;
  WithRetype(model, {0, 1, tflite::TensorType_STRING}, &what);
  EXPECT_EQ(what, "c: type INT32 as STRING");
}

// Random damages are drawn from the seed alone; a model without quantized
// tensors gets retypes.
TEST(RetypeTest, RandomDamagesFollowTheSeed) {
  const std::vector<uint8_t> model = ThreeTensors();
  std::mt19937 first(7), second(7);
  for (int i = 0; i < 20; ++i) {
    std::string what_first, what_second;
    const std::vector<uint8_t> damaged = RandomlyDamagedModel(model, &first, &what_first);
    EXPECT_EQ(damaged, RandomlyDamagedModel(model, &second, &what_second));
    EXPECT_EQ(what_first, what_second);
    EXPECT_NE(what_first.find(": type "), std::string::npos) << what_first;
  }
}

}  // namespace
}  // namespace tools
