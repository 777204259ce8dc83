/*
 * Checks the writer's small building blocks against known bytes, then the generated source as a
 * whole. The conversion tests cover settings, vocabularies, bfloat16 rounding and quantization.
 * For the source, DecodeLiteral acts as a minimal reader of C literals, so the comparison is with
 * the original bytes and does not depend on where lines are wrapped.
 */
#include "tools/segmenter_model/segmenter_model_writer.h"

#include <cmath>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/task_spec.pb.h"

namespace segmenter_model {
namespace {

TEST(SegmenterModelWriterTest, TaskSpecIsNineParametersIn488Bytes) {
  const std::string bytes = SegmenterTaskSpec();
  EXPECT_EQ(bytes.size(), 488u);
  nlp_brell::mobile::TaskSpec spec;
  ASSERT_TRUE(spec.ParseFromString(bytes));
  EXPECT_EQ(spec.parameter_size(), 9);
  // Pins the position as well as the value, so reordering the parameters fails here even if the
  // size stays at 488.
  EXPECT_EQ(spec.parameter(4).name(), "language");
  EXPECT_EQ(spec.parameter(4).value(), "zh");
}

TEST(SegmenterModelWriterTest, VocabularyEntriesEndWithZeroBytes) {
  // The explicit length of 7 counts 'a', a zero, three bytes of the character and two closing
  // zeros. An empty list still yields its one closing zero.
  EXPECT_EQ(MergeVocabulary({"a", "\xE4\xB8\xAD"}),
            std::string("a\0\xE4\xB8\xAD\0\0", 7));
  EXPECT_EQ(MergeVocabulary({}), std::string("\0", 1));
}

TEST(SegmenterModelWriterTest, Bfloat16RoundsToNearestEven) {
  EXPECT_EQ(FloatToBfloat16(1.0f), 0x3F80);
  EXPECT_EQ(FloatToBfloat16(-2.0f), 0xC000);
  // Halfway cases go to the even neighbour.
  auto from_bits = [](uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  };
  // The first value lies midway between 0x3F80 and 0x3F81 and the second midway between 0x3F81 and
  // 0x3F82. The third is one bit past the midpoint, so it goes up although its lower neighbour is
  // even.
  EXPECT_EQ(FloatToBfloat16(from_bits(0x3F808000)), 0x3F80);
  EXPECT_EQ(FloatToBfloat16(from_bits(0x3F818000)), 0x3F82);
  EXPECT_EQ(FloatToBfloat16(from_bits(0x3F808001)), 0x3F81);
  EXPECT_EQ(Bfloat16ToFloat(0x4040), 3.0f);
}

TEST(SegmenterModelWriterTest, QuantizedRowsStayWithinHalfAStep) {
  // Row 1 takes the path for rows of zeros, and row 2 has a negative value as its largest
  // magnitude.
  const std::vector<float> values = {0.5f, -0.25f, 0.0f, 1e-3f,  // row 0
                                     0.0f, 0.0f,   0.0f, 0.0f,   // row 1
                                     -3.0f, 2.0f, 1.0f, -1.0f};  // row 2
  const EmbeddingSpace space = QuantizeEmbedding(values, 3, 4);
  ASSERT_EQ(space.weights.size(), 12u);
  for (int r = 0; r < 3; ++r) {
    const float scale = Bfloat16ToFloat(space.scales[r]);
    EXPECT_GT(scale, 0.0f);
    for (int c = 0; c < 4; ++c) {
      const uint8_t q = space.weights[r * 4 + c];
      EXPECT_GE(q, 1);
      // Rounding to the nearest step errs by at most half a scale; the small constant absorbs
      // float rounding.
      EXPECT_NEAR((q - 128) * scale, values[r * 4 + c], scale / 2 + 1e-7f);
    }
  }
}

// Reads back a C string literal of WriteModelSource.
std::string DecodeLiteral(const std::string& source, const std::string& name) {
  // Including "[] =" in the search passes over the size constant, whose name starts the same way.
  size_t at = source.find(name + "[] =");
  std::string bytes;
  at = source.find('"', at);
  // Each turn reads one quoted line of the literal; adjacent lines are joined as a compiler would
  // join them.
  while (at != std::string::npos && source[at] == '"') {
    size_t i = at + 1;
    while (source[i] != '"') {
      if (source[i] == '\\') {
        const char e = source[i + 1];
        // The writer emits octal escapes with exactly three digits, so a backslash and three
        // characters are consumed. Other escapes stand for the character itself.
        if (e >= '0' && e <= '7') {
          bytes.push_back(static_cast<char>(std::stoi(source.substr(i + 1, 3), nullptr, 8)));
          i += 4;
        } else {
          bytes.push_back(e);
          i += 2;
        }
      } else {
        bytes.push_back(source[i++]);
      }
    }
    // Behind a closing quote comes either the next line's quote or the semicolon that ends the
    // definition.
    at = source.find_first_not_of(" \n", i + 1);
    if (source[at] == ';') break;
  }
  return bytes;
}

TEST(SegmenterModelWriterTest, SourceLiteralsHoldTheBytes) {
  std::string block;
  for (int i = 0; i < 256; ++i) block.push_back(static_cast<char>(i));
  block += "\0" "1\"?\\" "\x7F" "9";
  // Covers the characters that need a backslash, and a digit directly behind a zero byte, which
  // must not be read as part of the escape.
  const std::string chars = MergeVocabulary({"a", "\"", "\\", "1", "?", "中"});
  const std::string bigrams = MergeVocabulary({"ab", "0\x01"});
  const std::string source = WriteModelSource({"line one", "line two"}, block, chars, bigrams);
  EXPECT_THAT(source, testing::StartsWith("// line one\n// line two\n\n"));
  EXPECT_EQ(DecodeLiteral(source, "kSegmenterModelBlock"), block);
  EXPECT_EQ(DecodeLiteral(source, "kSegmenterCharTokens"), chars);
  EXPECT_EQ(DecodeLiteral(source, "kSegmenterBigramTokens"), bigrams);
  EXPECT_THAT(source, testing::HasSubstr("alignas(16) const char kSegmenterModelBlock[]"));
  EXPECT_THAT(source, testing::HasSubstr(
                          "const size_t kSegmenterModelBlockSize = " +
                          std::to_string(block.size()) + ";"));
}

}  // namespace
}  // namespace segmenter_model
