/*
 * Checks how typed jamo turn into token ids, encoded strings, display text and lattice paths. The
 * fixture builds three combiners from one pair table, and Feed pushes characters through a fresh
 * KoreanTokenData with predictable spans, edge indexes and weights. Expected ids are put together
 * from literal shifts and bits instead of the class's constants, so a change of the id layout
 * makes these tests fail. The last test works on ids and strings alone and needs no combiner.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input::engine::hmm {
namespace korean_token_data_test {
namespace {

using korean_dictionary_writer::Utf8Of;

using lib::lattice::EdgeStub;
using lib::lattice::Range;
using Mode = proto::KoreanSMTokenDictionaryMetaData;

// Matches the category 3 that Feed passes in; the id holds the category from bit 29 up.
constexpr uint64_t kCategory = uint64_t{3} << 29;
constexpr uint64_t kInitialBit = 0x200000;
constexpr uint64_t kSyllableBit = 0x800000;

// Nothing is masked here, so arguments must stay below 32. Indexes 1, 1, 4 give 2048 + 64 + 8 =
// 2120.
uint64_t SyllableId(uint64_t lead, uint64_t vowel, uint64_t tail) {
  return lead << 11 | vowel << 6 | tail << 1;
}

// The modern pairs and one old-Hangul final: U+11AF U+11AE -> U+11CE.
class KoreanTokenDataTest : public ::testing::Test {
 protected:
  KoreanTokenDataTest() {
    KoreanJamoCombiner::JamoPairs pairs = korean_dictionary_writer::ModernJamoPairs();
    // The result lies past the modern finals, which drives the path where a final turns into a
    // single jamo.
    pairs[{Utf8Of({0x11AF}), Utf8Of({0x11AE})}] = Utf8Of({0x11CE});
    for (KoreanJamoCombiner* combiner : {&lead_, &vowel_, &tail_}) combiner->Init(pairs);
  }

  // Feeds the characters, input i spanning [i, i + 1) with edge index i % 2
  // and weight -(i + 1).
  KoreanTokenData Feed(const std::vector<int32_t>& characters, Mode::KoreanInputMode mode) {
    // The returned data keeps pointers to the fixture's combiners, so it must not outlive the
    // fixture.
    KoreanTokenData data(&lead_, &vowel_, &tail_, 3, mode);
    texts_.clear();
    // All texts are stored before the first key is taken, since growing the vector could move the
    // strings that the views point into.
    for (int32_t c : characters) texts_.push_back(Utf8Of({c}));
    for (size_t i = 0; i < texts_.size(); ++i) {
      TokenDictBFSIteratorInput input;
      input.start = static_cast<int32_t>(i);
      input.end = static_cast<int32_t>(i + 1);
      input.key = texts_[i];
      input.edge_index = static_cast<int32_t>(i % 2);
      input.weight = -static_cast<float>(i + 1);
      data.PushInput(input);
    }
    return data;
  }

  KoreanJamoCombiner lead_{KoreanDataUtils::kLead};
  KoreanJamoCombiner vowel_{KoreanDataUtils::kVowel};
  // kAnyTail is also the type under which the tested code looks up finals beyond the modern table.
  KoreanJamoCombiner tail_{KoreanDataUtils::kAnyTail};
  std::vector<std::string> texts_;
};

TEST_F(KoreanTokenDataTest, SyllablesFromTypedJamo) {
  struct Case {
    std::vector<int32_t> typed;
    Mode::KoreanInputMode mode;
    uint64_t id;          // GetTokenID(0)
    uint16_t next_lead;   // after the last input
    std::string encoded;  // GetEncodedString(0)
    std::string display;  // GetTokenStringFromTokenID
    Range range;
  };
  // The same letter has different numbers by role: U+3134 is tail 4 as a final but lead 3 as an
  // initial, so the third row expects tail 3 nowhere and next_lead 3. Ranges that start at 2
  // belong to rows where the earlier inputs were given up.
  const Case kCases[] = {
      {{0x3131, 0x314F}, Mode::GENERAL, SyllableId(1, 1, 0) | kSyllableBit, 0,
       " " + Utf8Of({0x1100, 0x1161}), Utf8Of({0xAC00}), {0, 2}},
      {{0x3131, 0x314F, 0x3134}, Mode::GENERAL, SyllableId(1, 1, 4) | kSyllableBit, 3,
       " " + Utf8Of({0x1100, 0x1161, 0x11AB}), Utf8Of({0xAC04}), {0, 3}},
      // The final moves on to the next syllable when a vowel follows.
      {{0x3131, 0x314F, 0x3134, 0x314F}, Mode::GENERAL, SyllableId(3, 1, 0) | kSyllableBit, 0,
       " " + Utf8Of({0x1102, 0x1161}), Utf8Of({0xB098}), {2, 4}},
      // Finals combine through the final combiner and open a next syllable.
      {{0x3131, 0x314F, 0x3139, 0x3131}, Mode::GENERAL, SyllableId(1, 1, 9) | kSyllableBit, 1,
       " " + Utf8Of({0x1100, 0x1161, 0x11AF, 0x11A8}), Utf8Of({0xAC09}), {0, 4}},
      // Double initial and compound vowel, conjoining jamo typed.
      {{0x1100, 0x1100, 0x1169, 0x1161}, Mode::GENERAL, SyllableId(2, 10, 0) | kSyllableBit, 0,
       " " + Utf8Of({0x1100, 0x1100, 0x1169, 0x1161}), Utf8Of({0xAF48}), {0, 4}},
      {{0x314F}, Mode::ROMAJA, SyllableId(12, 1, 0) | kSyllableBit, 0, " " + Utf8Of({0x110B, 0x1161}),
       Utf8Of({0xC544}), {0, 1}},
      {{0x314F}, Mode::GENERAL, SyllableId(0, 1, 0) | kInitialBit, 0, " " + Utf8Of({0x1161}),
       Utf8Of({0x314F}), {0, 1}},
      // A letter that cannot begin a syllable stands as a final.
      {{0x3133}, Mode::GENERAL, SyllableId(0, 0, 3) | kInitialBit, 0, " " + Utf8Of({0x11A8, 0x11BA}),
       Utf8Of({0x3133}), {0, 1}},
      // A syllable discards what came before.
      {{0x3131, 0x314F, 0xD55C}, Mode::GENERAL, SyllableId(19, 1, 4) | kSyllableBit, 0,
       " " + Utf8Of({0x1112, 0x1161, 0x11AB}), Utf8Of({0xD55C}), {2, 3}},
      // Initial and final without a medial: fillers in the encoded string.
      {{0x1100, 0x11A8}, Mode::GENERAL, SyllableId(1, 0, 1) | kInitialBit, 0,
       " " + Utf8Of({0x1100, 0x1160, 0x11A8}), Utf8Of({0x1100, 0x1160, 0x11A8}), {0, 2}},
      // An old-Hangul final made by the combiner stands alone and covers the
      // last two inputs.
      {{0x3131, 0x314F, 0x3139, 0x3137}, Mode::GENERAL, (0xCF << 1) | 1 | kInitialBit, 0,
       " " + Utf8Of({0x11CE}), Utf8Of({0x316A}), {2, 4}},
  };
  for (const Case& c : kCases) {
    const KoreanTokenData data = Feed(c.typed, c.mode);
    SCOPED_TRACE(Utf8Of(c.typed));
    EXPECT_EQ(data.GetTokenID(0), c.id | kCategory);
    EXPECT_EQ(data.next_lead_index(), c.next_lead);
    EXPECT_EQ(data.GetEncodedString(0), c.encoded);
    // The id alone must give the same string, without the inputs or combiners that produced it.
    EXPECT_EQ(KoreanTokenData::GetEncodedStringFromTokenID(data.GetTokenID(0)), c.encoded);
    EXPECT_EQ(KoreanTokenData::GetTokenStringFromTokenID(data.GetTokenID(0)), c.display);
    Range range;
    // Stops the case on failure, as there would be no range to compare.
    ASSERT_TRUE(data.GetPathRange(0, &range));
    EXPECT_EQ(range, c.range);
  }
}

TEST_F(KoreanTokenDataTest, PathsOfBothSyllables) {
  // U+3134 closes this syllable and is also offered as the next initial, so both values of `which`
  // have a path.
  const KoreanTokenData data = Feed({0x3131, 0x314F, 0x3134}, Mode::GENERAL);
  std::vector<EdgeStub> path;
  ASSERT_TRUE(data.GetReversedLatticeEdgePath(0, &path));
  // Edges run from last to first: input 2 ends at 3 and has edge index 2 % 2 = 0.
  EXPECT_EQ(path, (std::vector<EdgeStub>{{3, 0}, {2, 1}, {1, 0}}));
  // A non-zero start shows that weights are added, not assigned: 0.5 - (1 + 2 + 3) = -5.5.
  float weight = 0.5f;
  ASSERT_TRUE(data.GetPathWeight(0, &weight));
  EXPECT_EQ(weight, 0.5f - 6.0f);
  // The tentative next syllable: the initial U+1102 of the last input.
  EXPECT_EQ(data.GetTokenID(1), SyllableId(3, 0, 0) | kInitialBit | kCategory);
  EXPECT_EQ(data.GetEncodedString(1), " " + Utf8Of({0x1102}));
  // Reusing the vector also checks that the three old edges are cleared.
  ASSERT_TRUE(data.GetReversedLatticeEdgePath(1, &path));
  EXPECT_EQ(path, (std::vector<EdgeStub>{{3, 0}}));
  Range range;
  ASSERT_TRUE(data.GetPathRange(1, &range));
  EXPECT_EQ(range, (Range{2, 3}));
  EXPECT_FALSE(data.GetPathRange(2, &range));
  std::string hangul;
  EXPECT_TRUE(data.GetHangulString(0, &hangul));
  EXPECT_EQ(hangul, Utf8Of({0xAC04}));
  // The next syllable has an initial but no vowel to compose with.
  EXPECT_FALSE(data.GetHangulString(1, &hangul));

  // Without a next initial, `which` 1 is the bare initial-token id.
  const KoreanTokenData single = Feed({0x3131, 0x314F}, Mode::GENERAL);
  EXPECT_EQ(single.GetTokenID(1), kInitialBit | kCategory);
  EXPECT_FALSE(single.GetReversedLatticeEdgePath(1, &path));
}

TEST_F(KoreanTokenDataTest, IdsRoundTripAndKinds) {
  // The last lead, vowel and tail of the modern tables: 19 << 11 | 21 << 6 | 27 << 1 = 40310.
  const KoreanTokenData data = KoreanTokenData::GetTokenDataFromTokenID(
      SyllableId(19, 21, 27) | kSyllableBit | kCategory);
  EXPECT_EQ(data.lead_index(), 19);
  EXPECT_EQ(data.vowel_index(), 21);
  EXPECT_EQ(data.tail_index(), 27);
  EXPECT_EQ(data.category(), 3);
  // Decoding does not store the syllable bit, so this shows it being derived again from lead and
  // vowel.
  EXPECT_EQ(data.GetTokenID(0), SyllableId(19, 21, 27) | kSyllableBit | kCategory);

  EXPECT_TRUE(KoreanTokenData::IsLeadJamo(SyllableId(10, 0, 0)));
  EXPECT_FALSE(KoreanTokenData::IsLeadJamo(SyllableId(10, 0, 1)));
  // With bit 0 set, the same bits are the index of a single jamo.
  EXPECT_FALSE(KoreanTokenData::IsLeadJamo(SyllableId(10, 0, 0) | 1));
  EXPECT_TRUE(KoreanTokenData::IsHangul(SyllableId(10, 1, 0)));
  EXPECT_FALSE(KoreanTokenData::IsHangul(SyllableId(10, 1, 0) | 1));
  EXPECT_FALSE(KoreanTokenData::IsHangul(SyllableId(0, 1, 4)));
  // A final index beyond the table gives no string and no double final.
  EXPECT_EQ(KoreanTokenData::GetEncodedString(1, 1, 31), Utf8Of({0x1100, 0x1161}));
  // Index 31 fits the five-bit field but lies past 27. The encoded string loses just its final,
  // while the display text, which needs a composed syllable, is empty.
  EXPECT_EQ(KoreanTokenData::GetTokenStringFromTokenID(SyllableId(1, 1, 31)), "");
  const KoreanTokenData beyond(0, 1, 1, 31, 0, 0);
  EXPECT_FALSE(beyond.IsTailJamoDoubleConsonant());
}

TEST(KoreanTokenDataStaticTest, SpecialVowelComesAndGoes) {
  TokenValue lead_only;
  lead_only.token_id = SyllableId(10, 0, 0) | kInitialBit | kCategory;
  lead_only.encoded_string = KoreanTokenData::GetEncodedStringFromTokenID(lead_only.token_id);
  // The copy gets the vowel; lead_only stays as it is and serves as the second value in the
  // comparisons below.
  TokenValue with_vowel = lead_only;
  ASSERT_TRUE(KoreanTokenData::AddSpecialVowel(&with_vowel));
  // Lead and vowel together now make a syllable, so bit 21 gives way to bit 23.
  EXPECT_EQ(with_vowel.token_id, SyllableId(10, 19, 0) | kSyllableBit | kCategory);
  EXPECT_EQ(with_vowel.encoded_string, " " + Utf8Of({0x1109, 0x1173}));
  EXPECT_TRUE(KoreanTokenData::IsHangul(with_vowel.token_id));

  EXPECT_TRUE(KoreanTokenData::HasSpecialVowel(with_vowel, lead_only));
  // Equal strings have equal sizes, so the length test already rejects them.
  EXPECT_FALSE(KoreanTokenData::HasSpecialVowel(lead_only, lead_only));
  ASSERT_TRUE(KoreanTokenData::DeleteSpecialVowel(&with_vowel, lead_only));
  EXPECT_EQ(with_vowel.token_id, lead_only.token_id);
  EXPECT_EQ(with_vowel.encoded_string, " " + Utf8Of({0x1109}));
  // The vowel is gone after the first call, so a second one finds no match and reports false.
  EXPECT_FALSE(KoreanTokenData::DeleteSpecialVowel(&with_vowel, lead_only));

  // A single-jamo token keeps its jamo; an empty one becomes the vowel.
  TokenValue single;
  // Jamo index 0x1B gives the low bits 0x37, and the id must come back unchanged.
  single.token_id = (0x1B << 1) | 1 | kInitialBit;
  ASSERT_TRUE(KoreanTokenData::AddSpecialVowel(&single));
  EXPECT_EQ(single.token_id, (0x1B << 1) | 1 | kInitialBit);
  // This is the flag with index 0, so there is no jamo to keep. The result is 19 << 6 plus the
  // initial bit, which the input did not have.
  single.token_id = 1;
  ASSERT_TRUE(KoreanTokenData::AddSpecialVowel(&single));
  EXPECT_EQ(single.token_id, SyllableId(0, 19, 0) | kInitialBit);
}

}  // namespace
}  // namespace korean_token_data_test
}  // namespace i18n_input::engine::hmm
