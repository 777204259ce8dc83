#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/input_normalizer_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {
namespace korean_pronunciation_generator_test {
namespace {

using korean_dictionary_writer::Utf8Of;

using ::testing::ElementsAre;

TEST(KoreanPronunciationGeneratorTest, NormalizesWords) {
  struct Case {
    std::vector<int32_t> word;
    std::string pieces;
  };
  const Case kCases[] = {
      {{0xD55C, 0xAD6D}, "h_ a_ n_ g_ u_ k_"},
      // The final carries over to a silent initial, which adds nothing,
      // marked so that it is told from an initial (음악 against 으막).
      {{0xC74C, 0xC545}, "eu_ -m_ a_ k_"},
      {{0xC73C, 0xB9C9}, "eu_ m_ a_ k_"},
      // Before a non-syllable the final keeps its coda sound.
      {{0xAC19, 'a'}, "g_ a_ t_ a"},
      // Carried-over sounds differ from codas: U+C637 U+C744 (final U+11BA).
      {{0xC637, 0xC744}, "o_ -s_ eu_ l_"},
      {{0xC637}, "o_ t_"},
      // ㄷ and ㅌ carried over to ㅣ are palatalized: 맏이, 같이, 밭입니다;
      // not before another vowel (맏아, 같아) nor ㄷ as an initial (마디);
      // still told from ㅈ and ㅊ as initials (바칩니다).
      {{0xB9CF, 0xC774}, "m_ a_ -j_ i_"},
      {{0xAC19, 0xC774}, "g_ a_ -ch_ i_"},
      {{0xBC2D, 0xC785, 0xB2C8, 0xB2E4}, "b_ a_ -ch_ i_ p_ n_ i_ d_ a_"},
      {{0xBC14, 0xCE69, 0xB2C8, 0xB2E4}, "b_ a_ ch_ i_ p_ n_ i_ d_ a_"},
      {{0xB9CF, 0xC544}, "m_ a_ -d_ a_"},
      {{0xAC19, 0xC544}, "g_ a_ -t_ a_"},
      {{0xB9C8, 0xB514}, "m_ a_ d_ i_"},
      // U+AC00 U+C544: no final to carry.
      {{0xAC00, 0xC544}, "g_ a_ a_"},
      // Last syllable of the block: initial h, vowel i, final U+11C2.
      {{0xD7A3}, "h_ i_ t_"},
      {{'a', 'b', 'c'}, "a b c"},
      {{}, ""},
      // A final without a piece of its own (U+11B0 in U+B2ED).
      {{'a', 0xB2ED}, ""},
      {{0xAC03}, ""},
  };
  const KoreanPronunciationGenerator generator;
  for (const Case& c : kCases) {
    EXPECT_EQ(generator.NormalizeInput(Utf8Of(c.word)), c.pieces) << Utf8Of(c.word);
  }
  std::vector<std::string> pieces = {"stale"};
  EXPECT_FALSE(generator.GetKoreanPronunciation(Utf8Of({0xAC00, 0xB2ED, 0xAC00}), &pieces));
  EXPECT_THAT(pieces, ElementsAre("g_", "a_", "d_", "a_"));
}

TEST(KoreanPronunciationGeneratorTest, SilentInitialRangeAndRegistry) {
  EXPECT_FALSE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC543));
  EXPECT_TRUE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC544));
  EXPECT_TRUE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC78F));
  EXPECT_FALSE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC790));

  std::unique_ptr<InputNormalizerInterface> normalizer =
      InputNormalizerRegisterer::CreateByName("KoreanPronunciationGenerator");
  ASSERT_NE(normalizer, nullptr);
  EXPECT_EQ(normalizer->NormalizeInput(Utf8Of({0xD55C})), "h_ a_ n_");
  EXPECT_EQ(InputNormalizerRegisterer::CreateByName("NoSuchNormalizer"), nullptr);
}

}  // namespace
}  // namespace korean_pronunciation_generator_test
}  // namespace i18n_input::engine::hmm
