/*
 * Tests element conversion with small literal inputs whose results can be worked out by hand. Attr
 * builds the attributes and Convert pushes one value through ConvertType, which covers the
 * arithmetic of each mode. The later tests go through ConvertBufferData and ConvertBuffer to cover
 * errors, raw bool bytes and the choice between copying and mapping.
 */
#include "tolvane/device/inference/buffer_conversion.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// A scale left at 0 makes the attribute unquantized. The shape is one-dimensional with count
// elements.
TensorAttr Attr(DataType type, int32_t zero_point = 0, double scale = 0, int count = 1) {
  return TensorAttr(type, Shape({count}), QuantizationParams(zero_point, scale));
}

// Converts one element and returns the stored value.
template <typename From, typename To>
double Convert(From value, const TensorAttr& from, const TensorAttr& to) {
  To out{};
  const absl::Status status =
      ConvertType<From, To>(from, absl::MakeConstSpan(&value, 1), to, absl::MakeSpan(&out, 1));
  EXPECT_TRUE(status.ok()) << status;
  // Each of the five host types fits exactly in double, so one table can hold all the results and
  // compare them with equality.
  return static_cast<double>(out);
}

TEST(BufferConversionTest, RoundingAndClampingOfEveryMode) {
  const TensorAttr f = Attr(DataType::kFloat32);
  // With this attribute a stored q stands for 0.5 * (q - 128), so 130 is 1.0 and 0 is -64.
  const TensorAttr u8_128 = Attr(DataType::kUint8, 128, 0.5);
  const TensorAttr u8_half = Attr(DataType::kUint8, 0, 0.5);
  const TensorAttr u8_one = Attr(DataType::kUint8, 0, 1);
  const TensorAttr i16_one = Attr(DataType::kInt16, 0, 1);
  // A scale of 0.1 lets an integer source carry a fraction: 3007 stands for about 300.7 and -15
  // for about -1.5.
  const TensorAttr i32_tenth = Attr(DataType::kInt32, 0, 0.1);
  const TensorAttr u8 = Attr(DataType::kUint8);
  const TensorAttr i16 = Attr(DataType::kInt16);
  // The conversions run while the table is being built, so a failed status is reported before the
  // loop compares values.
  const struct {
    const char* name;
    double actual;
    double expected;
  } kCases[] = {
      {"dequantize 130", Convert<uint8_t, float>(130, u8_128, f), 1.0},
      {"dequantize 0", Convert<uint8_t, float>(0, u8_128, f), -64.0},
      {"quantize 1.0", Convert<float, uint8_t>(1.0f, f, u8_128), 130},
      {"quantize -0.4 (127.2)", Convert<float, uint8_t>(-0.4f, f, u8_128), 127},
      {"quantize 2.25 (4.5 away from zero)", Convert<float, uint8_t>(2.25f, f, u8_half), 5},
      {"quantize 255.6 (256 clamped)", Convert<float, uint8_t>(255.6f, f, u8_one), 255},
      {"quantize -0.4", Convert<float, uint8_t>(-0.4f, f, u8_one), 0},
      {"quantize -0.6 (-1 clamped)", Convert<float, uint8_t>(-0.6f, f, u8_one), 0},
      {"quantize NaN", Convert<float, uint8_t>(NAN, f, u8_one), 0},
      {"quantize 40000", Convert<float, int16_t>(40000.0f, f, i16_one), 32767},
      {"quantize -40000", Convert<float, int16_t>(-40000.0f, f, i16_one), -32768},
      {"quantize into float32", Convert<float, float>(1.25f, f, Attr(DataType::kFloat32, 3, 0.5)),
       5.5},
      {"quantize bool", Convert<bool, uint8_t>(true, Attr(DataType::kBool), u8_128), 130},
      {"dequantize 300.7 wraps", Convert<int32_t, uint8_t>(3007, i32_tenth, u8), 44},
      {"dequantize -1.5 wraps", Convert<int32_t, uint8_t>(-15, i32_tenth, u8), 255},
      {"dequantize into bool", Convert<int32_t, bool>(1, i32_tenth, Attr(DataType::kBool)), 1},
      {"requantize 7 (13.5)", Convert<uint8_t, uint8_t>(7, u8_one, Attr(DataType::kUint8, 10, 2)),
       14},
      {"requantize float source",
       Convert<float, int16_t>(5.0f, Attr(DataType::kFloat32, 1, 0.5), i16_one), 2},
      {"float 2.9 to int16", Convert<float, int16_t>(2.9f, f, i16), 2},
      {"float -2.9 to int16", Convert<float, int16_t>(-2.9f, f, i16), -2},
      {"float 1e10 to int32", Convert<float, int32_t>(1e10f, f, Attr(DataType::kInt32)),
       2147483647},
      {"float NaN to bool", Convert<float, bool>(NAN, f, Attr(DataType::kBool)), 1},
      {"int32 65537 to int16", Convert<int32_t, int16_t>(65537, Attr(DataType::kInt32), i16), 1},
      {"uint8 200 to int16", Convert<uint8_t, int16_t>(200, u8, i16), 200},
      {"int16 -1 to int32", Convert<int16_t, int32_t>(-1, i16, Attr(DataType::kInt32)), -1},
      {"int16 -1 to uint8", Convert<int16_t, uint8_t>(-1, i16, u8), 255},
      {"int32 16777217 to float", Convert<int32_t, float>(16777217, Attr(DataType::kInt32), f),
       16777216},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the others; the name tells which
  // one failed.
  for (const auto& c : kCases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(BufferConversionTest, RefusesMismatchedCountsAndTypes) {
  const std::vector<uint8_t> three(3), four(4);
  std::vector<uint8_t> out(4);
  // Both types are one byte wide, so the counts in the message are the span lengths, 3 and 4.
  EXPECT_EQ(ConvertBufferData(Attr(DataType::kUint8, 0, 0, 3), three, Attr(DataType::kUint8, 0, 0, 4),
                              absl::MakeSpan(out)),
            absl::InvalidArgumentError("Src/dst element count mismatch: 3 != 4"));
  // The type is checked before the counts: 3 source bytes and one float would not match either,
  // yet the type error is the one returned.
  EXPECT_EQ(ConvertBufferData(Attr(DataType{2}, 0, 0, 3), three, Attr(DataType::kFloat32),
                              absl::MakeSpan(out)),
            absl::InvalidArgumentError("Unsupported conversion: invalid [3] => float32 [1]"));
}

// Bool bytes come from model outputs and may hold any value: each reads as
// true unless it is 0.
TEST(BufferConversionTest, BoolBytesOtherThanOneReadAsTrue) {
  // 3 and 255 are the bytes of interest: read as plain numbers they would give 3.0 and 255.0
  // instead of 1.0.
  const std::vector<uint8_t> bools = {0, 1, 3, 255};
  std::vector<float> out(4);
  // The 16 bytes are the four floats of out. Using a float vector as storage keeps the target
  // aligned for its element type.
  ASSERT_TRUE(ConvertBufferData(Attr(DataType::kBool, 0, 0, 4), bools,
                                Attr(DataType::kFloat32, 0, 0, 4),
                                absl::MakeSpan(reinterpret_cast<uint8_t*>(out.data()), 16))
                  .ok());
  EXPECT_EQ(out, (std::vector<float>{0, 1, 1, 1}));
}

TEST(BufferConversionTest, BuffersOfOneTypeAndQuantizationCopyBytes) {
  const std::vector<uint8_t> bytes = {1, 2, 250};
  auto source = *Buffer::AllocateCopy(BufferUsage::kAll, bytes.data(), 3);
  // Read and write only: a conversion, which maps the target for
  // discard-write, is refused; a copy is not.
  std::vector<uint8_t> out(3);
  auto target = *Buffer::WrapMutable(MemoryType::kHostLocal,
                                     MemoryAccess::kRead | MemoryAccess::kWrite, BufferUsage::kAll,
                                     out.data(), 3);
  const TensorAttr quantized = Attr(DataType::kUint8, 3, 0.25, 3);
  // The target does not allow discard, so success here shows that equal attributes take the copy
  // path.
  ASSERT_TRUE(ConvertBuffer(quantized, source.get(), quantized, target.get()).ok());
  EXPECT_EQ(out, bytes);
  // The same data type without quantization is no longer equal, so the target has to be mapped and
  // its access check fails.
  EXPECT_EQ(ConvertBuffer(quantized, source.get(), Attr(DataType::kUint8, 0, 0, 3), target.get())
                .code(),
            absl::StatusCode::kPermissionDenied);

  // 12 bytes hold three floats, one for each source byte.
  auto floats = *Buffer::Allocate(MemoryType::kHostLocal, BufferUsage::kAll, 12);
  ASSERT_TRUE(
      ConvertBuffer(quantized, source.get(), Attr(DataType::kFloat32, 0, 0, 3), floats.get()).ok());
  float values[3];
  ASSERT_TRUE(floats->ReadData(0, values, 12).ok());
  // 0.25 * (1 - 3) = -0.5, and below, 0.25 * (250 - 3) = 61.75. Both are exact in float, so
  // equality holds.
  EXPECT_EQ(values[0], -0.5f);
  EXPECT_EQ(values[2], 61.75f);
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
