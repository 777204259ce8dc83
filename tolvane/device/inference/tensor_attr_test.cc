/*
 * Checks the tensor value types mostly through tables of cases, each row holding inputs and the
 * expected result, with the row's text or name printed on failure. Errors are compared as whole
 * statuses, so a changed message fails a test as much as a changed code. Misuse that stops the
 * process is covered by death tests, which run the statement in a child process and match its
 * error output. ValueOf reads the stored bytes of a scalar back for the quantization tests.
 */
#include "tolvane/device/inference/tensor_attr.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

// T must be the host type of the scalar's data type; nothing here checks that, and a wrong T would
// reinterpret the bytes.
template <typename T>
T ValueOf(const ScalarValue& scalar) {
  T v;
  std::memcpy(&v, scalar.value, sizeof(T));
  return v;
}

// Walks the codes 0 to 9, which include the gaps between valid ones, and 255, the largest a
// uint8_t holds.
TEST(DataTypeTest, NamesAndSizesOfEveryCode) {
  const struct {
    int code;
    const char* name;
    size_t size;  // 0: invalid
  } kCases[] = {{0, "invalid", 0}, {1, "bool", 1},  {2, "invalid", 0}, {3, "uint8", 1},
                {4, "int16", 2},   {5, "invalid", 0}, {6, "int32", 4}, {7, "invalid", 0},
                {8, "float32", 4}, {9, "invalid", 0}, {255, "invalid", 0}};
  for (const auto& c : kCases) {
    const DataType type = static_cast<DataType>(c.code);
    EXPECT_STREQ(DataTypeString(type), c.name) << c.code;
    EXPECT_EQ(IsValidDataType(type), c.size != 0) << c.code;
    // Size 0 marks an invalid code, for which DataTypeSize would end the test process. The death
    // test below covers that path with code 5.
    if (c.size != 0) {
      EXPECT_EQ(DataTypeSize(type), c.size) << c.code;
    }
  }
  EXPECT_EQ(DataTypeValue<int16_t>::value, DataType::kInt16);
  EXPECT_DEATH(DataTypeSize(DataType{5}), "Unsupported data type");
}

// The counts separate three situations: no dimensions gives 1, the empty product; an unknown or a
// zero size gives 0; otherwise the sizes are multiplied, 1 * 16 * 512 = 8192.
TEST(ShapeTest, CountsAxesAndText) {
  const struct {
    Shape shape;
    int32_t count;
    const char* text;
  } kCases[] = {{Shape(), 1, "[]"},
                {Shape({3, -1}), 0, "[3,-1]"},
                {Shape({2, 0, 5}), 0, "[2,0,5]"},
                {Shape({1, 16, 512}), 8192, "[1,16,512]"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.shape.element_count(), c.count) << c.text;
    EXPECT_EQ(c.shape.DebugString(), c.text);
  }

  const Shape two({4, 5});
  EXPECT_EQ(*two.ResolveAxis(-1), 1);
  EXPECT_EQ(two.ResolveAxis(2).status(),
            absl::InvalidArgumentError("Axis 2 (orig 2) out of bounds of rank 2"));
  // The message shows the axis after the rank was added, -3 + 2 = -1, next to the original one.
  EXPECT_EQ(two.ResolveAxis(-3).status(),
            absl::InvalidArgumentError("Axis -1 (orig -3) out of bounds of rank 2"));
  // Rank 0 takes 0 and -1 as a special case, but 1 is still out of bounds.
  EXPECT_EQ(*Shape().ResolveAxis(-1), 0);
  EXPECT_EQ(*Shape().ResolveAxis(0), 0);
  EXPECT_FALSE(Shape().ResolveAxis(1).ok());
}

TEST(ShapeTest, EditsStayWithinSixDimensions) {
  Shape shape({2, 3});
  // Appending gives [2,3,4], and inserting at the front shifts these to [1,2,3,4]. Erasing index 1
  // then removes the 2 and closes the gap. Iterators are taken afresh for each edit because end()
  // moves with the rank.
  shape.push_back(4);
  shape.insert(shape.begin(), 1);
  EXPECT_THAT(shape, ElementsAre(1, 2, 3, 4));
  shape.erase(shape.begin() + 1);
  EXPECT_THAT(shape, ElementsAre(1, 3, 4));
  EXPECT_THAT(shape.subspan(1), ElementsAre(3, 4));
  EXPECT_THAT(shape.subspan(0, 2), ElementsAre(1, 3));

  // Seven sizes are one too many. FromSizes reports that as a status, while the constructor and
  // push_back on a full shape stop the process with the same text.
  const std::vector<int> seven = {1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(Shape::FromSizes(seven).status(),
            absl::InvalidArgumentError("Max rank of 6, shape has 7"));
  Shape six({1, 2, 3, 4, 5, 6});
  EXPECT_DEATH(six.push_back(7), "Max rank of 6, shape has 7");
  EXPECT_DEATH(Shape(seven.data(), 7), "Max rank of 6, shape has 7");
}

// One index step in float32 [2,3,4] skips 12, 4 or 1 elements of four bytes. {1} is 12 * 4 = 48
// bytes, and {1,2,3} is (12 + 8 + 3) * 4 = 92. The failing rows cover an index equal to the size,
// a negative index and more indices than dimensions.
TEST(TensorAttrTest, Offsets) {
  const TensorAttr attr(DataType::kFloat32, Shape({2, 3, 4}));
  const struct {
    std::vector<int> indices;
    absl::StatusOr<uint64_t> offset;
  } kCases[] = {
      {{}, 0},
      {{1}, 48},
      {{1, 2}, 80},
      {{1, 2, 3}, 92},
      {{2}, absl::InvalidArgumentError("Indices[0]=2 out of bounds of tensor float32 [2,3,4]")},
      {{0, -1}, absl::InvalidArgumentError("Indices[1]=-1 out of bounds of tensor float32 [2,3,4]")},
      {{0, 0, 0, 0},
       absl::InvalidArgumentError(
           "Indices [0,0,0,0] out of bounds of the rank of tensor float32 [2,3,4]")},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(attr.CalculateOffset(c.indices), c.offset) << ::testing::PrintToString(c.indices);
  }
  // A scalar tensor has no dimension to index, so even index 0 is refused, while an empty index
  // list would give offset 0.
  EXPECT_FALSE(TensorAttr(DataType::kInt32, Shape()).CalculateOffset(std::vector<int>{0}).ok());
}

TEST(TensorAttrTest, CastsBitcastsAndReshapes) {
  const TensorAttr attr(DataType::kFloat32, Shape({2, 3}));
  EXPECT_TRUE(TensorAttr::Equal(*attr.AsCast(DataType::kUint8, {3, 0.5}),
                                TensorAttr(DataType::kUint8, Shape({2, 3}), {3, 0.5})));
  // Float32 and int32 both take four bytes, so the bitcast passes; int16 takes two and is refused.
  EXPECT_EQ(attr.AsBitcast(DataType::kInt32, {})->data_type, DataType::kInt32);
  EXPECT_EQ(attr.AsBitcast(DataType::kInt16, {}).status(),
            absl::InvalidArgumentError(
                "Bitcasting from float32 to int16 would change element size (4->2)"));
  EXPECT_TRUE(attr.AsReshape(Shape({3, 2})).ok());
  EXPECT_EQ(attr.AsReshape(Shape({7})).status(),
            absl::InvalidArgumentError("Reshaping from [2,3] to [7] changes buffer size"));
  // Both shapes hold an unknown size and count as 0 elements, so the reshape is accepted although
  // the known sizes differ.
  EXPECT_TRUE(TensorAttr(DataType::kFloat32, Shape({-1, 4})).AsReshape(Shape({2, -1})).ok());
  EXPECT_TRUE(attr.is_shape_complete());
  EXPECT_FALSE(TensorAttr(DataType::kFloat32, Shape({-1})).is_shape_complete());
}

// The table stores references, so the attributes must be declared before it and stay alive through
// the loop. Compatibility and equality part ways in two rows: different shapes, and different zero
// points on unquantized tensors, are compatible but not equal.
TEST(TensorAttrTest, CompatibilityAndEquality) {
  const TensorAttr f(DataType::kFloat32, Shape({2}));
  const TensorAttr u(DataType::kUint8, Shape({2}), {128, 0.5});
  const TensorAttr u_other_shape(DataType::kUint8, Shape({4, 4}), {128, 0.5});
  const TensorAttr u_other_params(DataType::kUint8, Shape({2}), {0, 0.25});
  const TensorAttr u_plain(DataType::kUint8, Shape({2}));
  const TensorAttr u_plain_zero(DataType::kUint8, Shape({2}), {7, 0});
  const struct {
    const TensorAttr& a;
    const TensorAttr& b;
    absl::Status status;
    bool equal;
  } kCases[] = {
      {f, u, absl::InvalidArgumentError("Tensors differ in data type; float32 [2] != uint8 [2]"),
       false},
      {u, u_plain,
       absl::InvalidArgumentError("Tensors differ in quantization mode; uint8 [2] != uint8 [2]"),
       false},
      {u, u_other_params,
       absl::InvalidArgumentError("Tensors differ in quantization parameters; uint8 [2] "
                                  "(zero=128, scale=0.5) != uint8 [2] (zero=0, scale=0.25)"),
       false},
      {u, u_other_shape, absl::OkStatus(), false},
      {u_plain, u_plain_zero, absl::OkStatus(), false},
      {u, u, absl::OkStatus(), true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CheckTensorCompatibility(c.a, c.b), c.status) << c.a << " vs " << c.b;
    EXPECT_EQ(TensorAttr::Equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
  // The two differences, 1e-8 and 1e-6, lie on either side of the tolerance of about 1.19e-7.
  EXPECT_TRUE(QuantizationParams::Equal({0, 0.1}, {0, 0.1 + 1e-8}));
  EXPECT_FALSE(QuantizationParams::Equal({0, 0.1}, {0, 0.1 + 1e-6}));
}

TEST(TensorAttrTest, DebugText) {
  std::ostringstream plain, quantized;
  TensorAttr(DataType::kFloat32, Shape({1, 16})).SerializeDebugJson(plain);
  TensorAttr(DataType::kUint8, Shape(), {3, 0.5}).SerializeDebugJson(quantized);
  EXPECT_EQ(plain.str(), R"({"dataType": "float32", "shape": [1,16]})");
  EXPECT_EQ(quantized.str(),
            R"({"dataType": "uint8", "shape": [], "qparams": {"zeroPoint": 3, "scale": 0.5}})");
  EXPECT_EQ(QuantizationParams().DebugString(), "(unquant)");
  // One third is cut to the six significant digits of %g.
  EXPECT_EQ(QuantizationParams(-2, 1.0 / 3).DebugString(), "zero=-2, scale=0.333333");
}

// In the narrow uint8 row the lowest stored value is 1, so the scale is 2/254 and the zero point 1
// + 127 = 128. In the int16 row rmin is 0, which puts the zero point at the lowest stored value,
// -32768. The infinite row yields an infinite scale, and dividing infinity by it gives the NaN
// seen in the message.
TEST(QuantizationParamsTest, FromRange) {
  const struct {
    const char* name;
    DataType type;
    double rmin, rmax;
    bool narrow;
    absl::StatusOr<QuantizationParams> result;
  } kCases[] = {
      {"uint8 [-1,1]", DataType::kUint8, -1.0, 1.0, false, QuantizationParams(128, 2.0 / 255)},
      {"uint8 narrow [-1,1]", DataType::kUint8, -1.0, 1.0, true, QuantizationParams(128, 2.0 / 254)},
      {"int16 [0,2]", DataType::kInt16, 0.0, 2.0, false, QuantizationParams(-32768, 2.0 / 65535)},
      {"empty range", DataType::kUint8, 0.0, 0.0, false, QuantizationParams()},
      {"0 not inside", DataType::kUint8, 0.5, 1.0, false,
       absl::InvalidArgumentError("0 should always be representable but is not with rmin=0.5, "
                                  "rmax=1")},
      {"float32", DataType::kFloat32, -1.0, 1.0, false,
       absl::InvalidArgumentError("Unsupported data type for quantization: float32")},
      {"infinite", DataType::kUint8, -INFINITY, INFINITY, false,
       absl::InvalidArgumentError("Nudged zero point must be in quantized range; 0 <= nan <= 255")},
  };
  for (const auto& c : kCases) {
    auto result = QuantizationParams::FromRange(c.type, c.rmin, c.rmax, c.narrow);
    // ASSERT ends the test on a mismatch, so the code below can't read a value from a result that
    // holds an error.
    ASSERT_EQ(result.status(), c.result.status()) << c.name;
    if (!result.ok()) continue;
    EXPECT_EQ(result->zero_point, c.result->zero_point) << c.name;
    // Compares within a few units in the last place, since the expected scale is computed by its
    // own division.
    EXPECT_DOUBLE_EQ(result->scale, c.result->scale) << c.name;
  }

  double min = 0, max = 0;
  // (0 - 128) * 0.5 = -64 and (255 - 128) * 0.5 = 63.5.
  EXPECT_TRUE(GetQuantizationRange(DataType::kUint8, {128, 0.5}, &min, &max));
  EXPECT_EQ(min, -64.0);
  EXPECT_EQ(max, 63.5);
  EXPECT_FALSE(GetQuantizationRange(DataType::kFloat32, {0, 1}, &min, &max));
}

TEST(ScalarValueTest, QuantizesWithRoundingAndSaturation) {
  const QuantizationParams u8_params(128, 0.5);
  // 300 / 0.5 + 128 = 728 saturates to 255. The next two rows show a negative value and NaN both
  // ending at 0.
  EXPECT_EQ(ValueOf<uint8_t>(ScalarValue(DataType::kUint8, u8_params, 300.0f)), 255);
  EXPECT_EQ(ValueOf<uint8_t>(ScalarValue(DataType::kUint8, {}, -3.7f)), 0);
  EXPECT_EQ(ValueOf<uint8_t>(ScalarValue(DataType::kUint8, {}, NAN)), 0);
  // Halves go away from zero in both directions; rounding halves to even would give 2 and -2.
  EXPECT_EQ(ValueOf<int16_t>(ScalarValue(DataType::kInt16, {}, 2.5f)), 3);
  EXPECT_EQ(ValueOf<int16_t>(ScalarValue(DataType::kInt16, {}, -2.5f)), -3);
  EXPECT_EQ(ValueOf<int16_t>(ScalarValue(DataType::kInt16, {}, 1e6f)), 32767);
  EXPECT_EQ(ValueOf<int32_t>(ScalarValue(DataType::kInt32, {}, 1e10f)),
            std::numeric_limits<int32_t>::max());
  // Float32 is scaled and shifted like the integer types, 1.25 / 0.5 + 3 = 5.5, but keeps its
  // fraction.
  EXPECT_EQ(ValueOf<float>(ScalarValue(DataType::kFloat32, {3, 0.5}, 1.25f)), 5.5f);
  EXPECT_EQ(ValueOf<uint8_t>(ScalarValue(DataType::kUint8, u8_params, 0.0f)), 128)
      << "a zero of a quantized tensor holds its zero point";
  EXPECT_EQ(ScalarValue(DataType::kBool, {}, NAN).value[0], 1);
  // Code 5 is undefined but not 0, so construction succeeds and leaves zero bytes. The result is
  // still false because no case handles the code.
  EXPECT_FALSE(ScalarValue(DataType{5}, {}, 3.0f).is_binary_zero());
  // The expected text is a regular expression, so the parentheses are escaped.
  EXPECT_DEATH(ScalarValue(DataType{0}, {}, 1.0f), "Invalid type given to QuantizeTo\\(\\)");
}

// The span column is the element size in bytes. Negative zero has a nonzero sign bit yet counts as
// zero, because floats are compared by value.
TEST(ScalarValueTest, ZerosSpansAndText) {
  const struct {
    ScalarValue value;
    bool zero;
    size_t span;
    const char* text;
  } kCases[] = {
      {ScalarValue::Of(true), false, 1, "true"},
      {ScalarValue::Of(false), true, 1, "false"},
      {ScalarValue::Of(uint8_t{5}), false, 1, "u8_5"},
      {ScalarValue::Of(int16_t{-3}), false, 2, "i16_-3"},
      {ScalarValue::Of(int32_t{0}), true, 4, "i32_0"},
      {ScalarValue::Of(1.5f), false, 4, "f32_1.500000"},
      {ScalarValue::Of(-0.0f), true, 4, "f32_-0.000000"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.value.is_binary_zero(), c.zero) << c.text;
    EXPECT_EQ(c.value.GetSpan().size(), c.span) << c.text;
    EXPECT_EQ(c.value.DebugString(), c.text);
  }
  ScalarValue unknown;
  unknown.type = DataType{7};
  EXPECT_EQ(unknown.DebugString(), "(unknown)");
  // Both ways of building an int16 2 must leave the two unused bytes zero, or the bytewise
  // comparison would fail.
  EXPECT_TRUE(ScalarValue::Equal(ScalarValue(DataType::kInt16, {}, 2.0f),
                                 ScalarValue::Of(int16_t{2})));
  // The same number under two data types is unequal, as the type is compared before the bytes.
  EXPECT_FALSE(ScalarValue::Equal(ScalarValue::Of(int32_t{2}), ScalarValue::Of(int16_t{2})));
  EXPECT_DEATH(ScalarValue().GetSpan(), "Invalid data type");
}

// uint16_t has no DataType code but is an alternative of ArrayValue. The pointer check shows that
// the caller's array is passed on rather than copied; sizes are in bytes, 3 * 2 = 6 and 2 * 4 = 8.
TEST(ArrayValueTest, BytesOfEachAlternative) {
  const uint16_t halves[] = {1, 2, 3};
  const float floats[] = {1, 2};
  const uint8_t* data = nullptr;
  size_t size = 0;
  GetArrayValue(absl::MakeConstSpan(halves), &data, &size);
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(halves));
  EXPECT_EQ(size, 6u);
  GetArrayValue(absl::MakeConstSpan(floats), &data, &size);
  EXPECT_EQ(size, 8u);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
