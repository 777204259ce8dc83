/*
 * Exercises the syllable arithmetic, jamo classification and token building of KoreanDataUtils,
 * then the pair table and byte record of KoreanJamoCombiner. Utf8Of turns code points into
 * strings, the functions turn these into jamo indexes, and the results are compared with strings
 * or indexes worked out by hand. Initials and vowels count from 1, and tail 0 means a syllable
 * without a final. ICU is the independent reference for the whole syllable block and the
 * compatibility letters. The combiner tests fill a table with Init, compare its persisted bytes,
 * and load them back.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm {
namespace korean_data_utils_test {
namespace {

using korean_dictionary_writer::Utf8Of;

using ::testing::ElementsAre;
using KDU = KoreanDataUtils;

// Uses EXPECT_TRUE because the ASSERT macros return void and cannot stand in a function that
// returns a string. After a failed normalization the caller's own comparison still runs.
std::string Normalize(const icu::Normalizer2* normalizer, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString result =
      normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  return result.toUTF8String(out);
}

// Every syllable decomposes to the jamo ICU's canonical decomposition gives,
// and the jamo compose back to it; the neighbours of the block are no
// syllables.
TEST(KoreanDataUtilsTest, SyllablesAgreeWithIcuNormalization) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns both normalizers, so they are not deleted. An ICU call does nothing when status
  // already holds an error, so the one check after both calls covers the pair.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  int count = 0;
  for (int c = KDU::kHangulMinUnicodeValue; c <= KDU::kHangulMaxUnicodeValue; ++c, ++count) {
    const std::string syllable = Utf8Of({c});
    uint16_t lead, vowel, tail;
    ASSERT_TRUE(KDU::GetJamoIndexOfHangul(syllable, &lead, &vowel, &tail)) << c;
    // For a syllable without a final, tail is 0 and the last call must add nothing: U+AC00
    // decomposes to U+1100 U+1161 alone.
    const std::string jamo = KDU::GetJamoString(lead, KDU::kLead, true) +
                             KDU::GetJamoString(vowel, KDU::kVowel, true) +
                             KDU::GetJamoString(tail, KDU::kTail, true);
    // ASSERT stops at the first wrong syllable, where EXPECT could print thousands of failures.
    ASSERT_EQ(jamo, Normalize(nfd, syllable)) << c;
    ASSERT_EQ(Normalize(nfc, jamo), syllable) << c;
    ASSERT_EQ(KDU::GetHangulString(lead, vowel, tail), syllable) << c;
    ASSERT_TRUE(KDU::IsHangul(syllable));
  }
  // 19 initials times 21 vowels times 28 finals, counting no final as one. This pins the two range
  // constants that drive the loop.
  EXPECT_EQ(count, 11172);
  uint16_t lead, vowel, tail;
  EXPECT_FALSE(KDU::GetJamoIndexOfHangul(0xABFF, &lead, &vowel, &tail));
  EXPECT_FALSE(KDU::GetJamoIndexOfHangul(0xD7A4, &lead, &vowel, &tail));
  // Two syllables are not one: IsHangul asks about a string holding a single syllable.
  EXPECT_FALSE(KDU::IsHangul(Utf8Of({0xAC00, 0xAC00})));
}

// The compatibility letters are the compatibility forms of the conjoining
// initials and vowels they stand for.
TEST(KoreanDataUtilsTest, CompatibilityLettersAgreeWithIcu) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (uint16_t lead = 1; lead <= 19; ++lead) {
    EXPECT_EQ(Normalize(nfkd, KDU::GetCompatJamoString(lead, KDU::kLead)),
              KDU::GetJamoString(lead, KDU::kLead, true))
        << lead;
  }
  for (uint16_t vowel = 1; vowel <= 21; ++vowel) {
    EXPECT_EQ(Normalize(nfkd, KDU::GetCompatJamoString(vowel, KDU::kVowel)),
              KDU::GetJamoString(vowel, KDU::kVowel, true))
        << vowel;
  }
  // A consonant letter may be an initial, a final or both: U+3131 is both, U+3133 only a final,
  // U+3138 only an initial. Each reading is therefore checked only when GetJamoIndex finds it.
  for (int k = 0; k < KDU::kConsonantNum; ++k) {
    const std::string letter = Utf8Of({KDU::kFirstCompatConsonant + k});
    // 99 lies beyond the initials and the finals, so a lookup that returned true without writing
    // the index would fail the comparison.
    uint16_t index = 99;
    if (KDU::GetJamoIndex(letter, KDU::kCompatLeadConsonant, &index)) {
      EXPECT_EQ(KDU::GetJamoString(index, KDU::kLead, true), Normalize(nfkd, letter)) << k;
    }
    // ICU cannot check the finals here: NFKD maps U+3131 to the initial U+1100, not to the final
    // U+11A8. The index is turned back into its letter instead.
    if (KDU::GetJamoIndex(letter, KDU::kCompatTailConsonant, &index)) {
      EXPECT_EQ(KDU::GetCompatJamoString(index, KDU::kTail), letter) << k;
    }
  }
}

TEST(KoreanDataUtilsTest, SyllableIndexesAndTokens) {
  uint16_t lead, vowel, tail;
  ASSERT_TRUE(KDU::GetJamoIndexOfHangul(0xAC00, &lead, &vowel, &tail));
  EXPECT_EQ((std::vector<int>{lead, vowel, tail}), (std::vector<int>{1, 1, 0}));
  // The last syllable has offset 11171 = 18 * 588 + 20 * 28 + 27, which gives initial 19, vowel 21
  // and final 27 once the first two count from 1.
  ASSERT_TRUE(KDU::GetJamoIndexOfHangul(0xD7A3, &lead, &vowel, &tail));
  EXPECT_EQ((std::vector<int>{lead, vowel, tail}), (std::vector<int>{19, 21, 27}));

  std::string token;
  // U+AD6D has offset 365 = 13 * 28 + 1, so it is initial 1, vowel 14, final 1.
  ASSERT_TRUE(KDU::GetHangulToken(0xAD6D, false, &token));
  EXPECT_EQ(token, Utf8Of({0x1100, 0x116E, 0x11A8}));
  token.clear();
  ASSERT_TRUE(KDU::GetHangulToken(0xAD6D, true, &token));
  // In compatibility letters the initial and the final are both U+3131, so the token no longer
  // tells the two positions apart.
  EXPECT_EQ(token, Utf8Of({0x3131, 0x315C, 0x3131}));
  // Compound vowel and final split: U+AD05 is lead 1, vowel 10, tail 9.
  token.clear();
  ASSERT_TRUE(KDU::GetHangulToken(0xAD05, false, &token));
  // Three indexes give five jamo: vowel U+116A splits into U+1169 U+1161, and final U+11B0 into
  // U+11AF U+11A8.
  EXPECT_EQ(token, Utf8Of({0x1100, 0x1169, 0x1161, 0x11AF, 0x11A8}));
  EXPECT_FALSE(KDU::GetHangulToken('a', false, &token));

  // Indexes outside the tables give no string.
  EXPECT_EQ(KDU::GetHangulString(0, 1, 0), "");
  EXPECT_EQ(KDU::GetHangulString(1, 22, 0), "");
  EXPECT_EQ(KDU::GetHangulString(1, 1, 28), "");
  // 28 is one past the finals of kTail, though kAnyTail accepts it as U+11C3.
  EXPECT_EQ(KDU::GetJamoString(28, KDU::kTail, false), "");
  EXPECT_EQ(KDU::GetJamoString(20, KDU::kLead, true), "");
  EXPECT_EQ(KDU::GetJamoString(22, KDU::kVowel, false), "");
  EXPECT_EQ(KDU::GetCompatJamoString(0xFFFF, KDU::kTail), "");
  EXPECT_EQ(KDU::GetJamoString(0, KDU::kLead, false), "");
}

TEST(KoreanDataUtilsTest, JamoTypesAndIndexes) {
  struct Case {
    int32_t code_point;
    // Second argument of GetHangulJamoType. When true, U+11AB and U+11C3 both become kAnyTail,
    // while the initials and vowels in the table keep their type.
    bool tail_position;
    KDU::JamoType type;
  };
  const Case kTypes[] = {
      {0x11C3, false, KDU::kSingle},   {0x11C3, true, KDU::kAnyTail},
      {0x11AB, false, KDU::kTail},     {0x11AB, true, KDU::kAnyTail},
      {0x115F, false, KDU::kLead},     {0x115F, true, KDU::kLead},
      {0x1160, true, KDU::kVowel},     {0x1175, false, KDU::kVowel},
      {0x1112, true, KDU::kLead},      {0x1113, false, KDU::kSingle},
      {0x3131, false, KDU::kCompatConsonant}, {0x3163, false, KDU::kCompatVowel},
      {0x3164, false, KDU::kNotJamo},  {0xAC00, false, KDU::kNotJamo},
  };
  // The table sits on the range borders: U+1112 is the last initial of kLead and U+1113 is already
  // kSingle, yet the filler U+115F counts as kLead again. U+3163 is the last vowel letter, and
  // U+3164 is no jamo.
  for (const Case& c : kTypes) {
    EXPECT_EQ(KDU::GetHangulJamoType(Utf8Of({c.code_point}), c.tail_position), c.type)
        << std::hex << c.code_point << " " << c.tail_position;
  }
  EXPECT_EQ(KDU::GetHangulJamoType("", false), KDU::kNotJamo);
  EXPECT_EQ(KDU::GetHangulJamoType(Utf8Of({0x1100, 0x1161}), false), KDU::kNotJamo);

  struct IndexCase {
    int32_t code_point;
    KDU::JamoType type;
    bool found;
    // A failed lookup may still write: U+3133 is a consonant letter but no initial, so its index
    // becomes 0, while the vowel letter U+314F leaves the index alone. Callers must go by the
    // returned bool.
    int index;  // -1: not written
  };
  const IndexCase kIndexes[] = {
      {0x3133, KDU::kCompatLeadConsonant, false, 0},
      {0x3133, KDU::kCompatTailConsonant, true, 3},
      {0x3138, KDU::kCompatLeadConsonant, true, 5},
      {0x3138, KDU::kCompatTailConsonant, false, 0},
      {0x314E, KDU::kCompatTailConsonant, true, 27},
      {0x314F, KDU::kCompatLeadConsonant, false, -1},
      {0x1100, KDU::kLead, true, 1},
      {0x115F, KDU::kLead, false, -1},
      {0x11C2, KDU::kTail, true, 27},
      {0x1175, KDU::kVowel, true, 21},
      {0x1160, KDU::kVowel, false, -1},
      {0x111A, KDU::kSingle, true, 0x1B},
      {0x11AB, KDU::kSingle, false, -1},
      {0x11C3, KDU::kAnyTail, true, 28},
      {0x1100, KDU::kCompatVowel, false, -1},
  };
  for (const IndexCase& c : kIndexes) {
    // A preset that no index in the table equals, so that an untouched output can be told from a
    // written 0.
    uint16_t index = 0xBEEF;
    EXPECT_EQ(KDU::GetJamoIndex(Utf8Of({c.code_point}), c.type, &index), c.found) << std::hex
                                                                            << c.code_point;
    EXPECT_EQ(index, c.index < 0 ? 0xBEEF : c.index) << std::hex << c.code_point;
  }

  // A kSingle index counts from U+1100 as 1, so 0x1B is U+111A. 0x5B is U+115A, for which no
  // compatibility letter is given.
  EXPECT_EQ(KDU::GetCompatJamoString(0x5B, KDU::kSingle), "");
  EXPECT_EQ(KDU::GetCompatJamoString(0x1B, KDU::kSingle), Utf8Of({0x3140}));
  EXPECT_EQ(KDU::GetCompatJamoString(0xCF, KDU::kSingle), Utf8Of({0x316A}));  // U+11CE
  EXPECT_EQ(KDU::GetJamoString(0x1B, KDU::kSingle, false), Utf8Of({0x111A}));
  EXPECT_EQ(KDU::GetJamoString(28, KDU::kAnyTail, false), Utf8Of({0x11C3}));
}

TEST(KoreanDataUtilsTest, PushTokenBuildsEveryCombination) {
  std::vector<std::string> tokens = {"a"};
  KDU::PushToken(&tokens, {"x", "y"});
  EXPECT_THAT(tokens, ElementsAre("a x", "a y"));
  tokens = {"a", "b"};
  KDU::PushToken(&tokens, {"x", "y"});
  // The old tokens vary fastest: all of them are paired with "x" before any is paired with "y".
  EXPECT_THAT(tokens, ElementsAre("a x", "b x", "a y", "b y"));
  // An empty list leaves the tokens alone; a strict product would have emptied them.
  KDU::PushToken(&tokens, {});
  EXPECT_THAT(tokens, ElementsAre("a x", "b x", "a y", "b y"));
  tokens.clear();
  // With no tokens yet, the new ones are taken as they are, without a leading space.
  KDU::PushToken(&tokens, {"x", "y"});
  EXPECT_THAT(tokens, ElementsAre("x", "y"));
}

TEST(KoreanDataUtilsTest, WordTokensAndTexts) {
  std::vector<std::string> tokens;
  // U+AC00 'a' U+3131: the letter reads as an initial or a final.
  ASSERT_TRUE(KDU::GetTokens(false, Utf8Of({0xAC00, 'a', 0x3131}), &tokens));
  EXPECT_THAT(tokens, ElementsAre(Utf8Of({0x1100, 0x1161}) + " a " + Utf8Of({0x1100}),
                                  Utf8Of({0x1100, 0x1161}) + " a " + Utf8Of({0x11A8})));
  ASSERT_TRUE(KDU::GetTokens(true, Utf8Of({0xAC00, 0x3131}), &tokens));
  // Only one token: as a compatibility letter, U+3131 looks the same as an initial and as a final.
  // The results of the call before are replaced.
  EXPECT_THAT(tokens, ElementsAre(Utf8Of({0x3131, 0x314F}) + " " + Utf8Of({0x3131})));
  // The '-' makes the call fail, but the token built before it stays in the output.
  EXPECT_FALSE(KDU::GetTokens(true, Utf8Of({0xAC00, '-', 'a'}), &tokens));
  EXPECT_THAT(tokens, ElementsAre(Utf8Of({0x3131, 0x314F})));
  EXPECT_TRUE(KDU::GetTokens(true, "", &tokens));
  EXPECT_TRUE(tokens.empty());

  std::vector<std::string> readings;
  EXPECT_TRUE(KDU::GetConsonantJamoFromCompatConsonantJamo(Utf8Of({0x3138}), &readings));
  // U+3138 is split into two U+1103, and there is a single reading because it is no final.
  EXPECT_THAT(readings, ElementsAre(Utf8Of({0x1103, 0x1103})));
  EXPECT_FALSE(KDU::GetConsonantJamoFromCompatConsonantJamo(Utf8Of({0x314F}), &readings));

  std::string joined = "kept";
  EXPECT_TRUE(KDU::GetHangulWordToken(Utf8Of({0xD55C, 0xAD6D}), "|", &joined, true));
  // The old content is replaced on success, and the separator stands only between syllables. The
  // failing call below leaves the string as it was.
  EXPECT_EQ(joined, Utf8Of({0x314E, 0x314F, 0x3134}) + "|" + Utf8Of({0x3131, 0x315C, 0x3131}));
  joined = "kept";
  EXPECT_FALSE(KDU::GetHangulWordToken(Utf8Of({0xD55C, 'a'}), "|", &joined, true));
  EXPECT_EQ(joined, "kept");

  EXPECT_TRUE(KDU::StartWithHangul(Utf8Of({0xAC00, 'a'})));
  EXPECT_FALSE(KDU::StartWithHangul(Utf8Of({'a', 0xAC00})));
  EXPECT_TRUE(KDU::ContainHangul(Utf8Of({'a', 0xAC00})));
  EXPECT_FALSE(KDU::ContainHangul(""));

  std::string vowel = Utf8Of({0x314F});
  EXPECT_TRUE(KDU::ConvertCompatVowelJamoToVowelJamo(&vowel));
  EXPECT_EQ(vowel, Utf8Of({0x1161}));
  vowel = Utf8Of({0x3163});
  EXPECT_TRUE(KDU::ConvertCompatVowelJamoToVowelJamo(&vowel));
  EXPECT_EQ(vowel, Utf8Of({0x1175}));
  // The string now holds the conjoining U+1175, no longer a compatibility letter, so a second
  // conversion fails and changes nothing.
  EXPECT_FALSE(KDU::ConvertCompatVowelJamoToVowelJamo(&vowel));
  EXPECT_EQ(vowel, Utf8Of({0x1175}));
}

TEST(KoreanJamoCombinerTest, InitSortsPairsIntoTheirIndexSpace) {
  const KoreanJamoCombiner::JamoPairs pairs = {
      {{Utf8Of({0x1100}), Utf8Of({0x1100})}, Utf8Of({0x1101})},  // initials
      {{Utf8Of({0x1169}), Utf8Of({0x1161})}, Utf8Of({0x116A})},  // vowels
      {{Utf8Of({0x11AF}), Utf8Of({0x11A8})}, Utf8Of({0x11B0})},  // finals
      {{Utf8Of({0x11A8}), Utf8Of({0x11BA})}, Utf8Of({0x11C3})},  // an old-Hangul final
  };
  KoreanJamoCombiner lead(KDU::kLead), vowel(KDU::kVowel), tail(KDU::kAnyTail);
  // All three get the same map, and Init picks each one's share by the type of the first jamo.
  for (KoreanJamoCombiner* combiner : {&lead, &vowel, &tail}) combiner->Init(pairs);
  EXPECT_EQ(lead.size(), 1u);
  EXPECT_EQ(vowel.size(), 1u);
  // kAnyTail covers modern and old-Hangul finals, so both final pairs land here.
  EXPECT_EQ(tail.size(), 2u);
  uint16_t combined = 0;
  EXPECT_TRUE(lead.CombineTwoJamos(1, 1, &combined));
  EXPECT_EQ(combined, 2);
  // U+1169 is vowel 9 and U+1161 vowel 1; they form U+116A, vowel 10.
  EXPECT_TRUE(vowel.CombineTwoJamos(9, 1, &combined));
  EXPECT_EQ(combined, 10);
  EXPECT_TRUE(tail.CombineTwoJamos(8, 1, &combined));
  EXPECT_EQ(combined, 9);
  // U+11BA is final 19, counting from U+11A8 as 1, and U+11C3 is 28.
  EXPECT_TRUE(tail.CombineTwoJamos(1, 19, &combined));
  EXPECT_EQ(combined, 28);
  // Order matters: only (8, 1) was given, not (1, 8).
  EXPECT_FALSE(tail.CombineTwoJamos(1, 8, &combined));

  // The record: count, entries in pair order, fill to 8.
  const std::string bytes = chunk_bytes::PersistedBytes(tail);
  ASSERT_EQ(bytes.size(), tail.GetSerializedSizeInBytes());
  // Count 2, then (1, 19, 28) before (8, 1, 9): 14 bytes, filled to 16. The length is passed
  // because the literal contains zero bytes.
  EXPECT_EQ(bytes, std::string("\x02\x00\x01\x00\x13\x00\x1c\x00\x08\x00\x01\x00\x09\x00\x00\x00",
                               16));
  KoreanJamoCombiner loaded(KDU::kAnyTail);
  // The extra bytes after the record are not consumed: the result is 16, the offset at which
  // following data would start.
  EXPECT_EQ(loaded.Load(chunk_bytes::ChunkOf(bytes + "tail")), 16u);
  EXPECT_TRUE(loaded.CombineTwoJamos(8, 1, &combined));
  EXPECT_EQ(combined, 9);
  EXPECT_EQ(chunk_bytes::PersistedBytes(loaded), bytes);
}

TEST(KoreanJamoCombinerTest, EmptyAndDamagedRecords) {
  const KoreanJamoCombiner empty(KDU::kLead);
  const std::string bytes = chunk_bytes::PersistedBytes(empty);
  EXPECT_EQ(bytes, std::string(8, '\0'));
  KoreanJamoCombiner loaded(KDU::kLead);
  EXPECT_EQ(loaded.Load(chunk_bytes::ChunkOf(bytes)), 8u);
  EXPECT_EQ(loaded.size(), 0u);

  // A record of one pair is 8 bytes; every shorter prefix is refused and
  // leaves the combiner as it was.
  const std::string one("\x01\x00\x01\x00\x01\x00\x02\x00", 8);
  // Lengths 0 and 1 lack the count; 2 to 7 have it but lack part of the entry.
  for (size_t length = 0; length < one.size(); ++length) {
    EXPECT_EQ(loaded.Load(chunk_bytes::ChunkOf(one.substr(0, length))), 0u) << length;
    EXPECT_EQ(loaded.size(), 0u);
  }
  // A repeated pair keeps the later value.
  const std::string twice("\x02\x00\x01\x00\x01\x00\x02\x00\x01\x00\x01\x00\x05\x00\x00\x00", 16);
  EXPECT_EQ(loaded.Load(chunk_bytes::ChunkOf(twice)), 16u);
  uint16_t combined = 0;
  EXPECT_TRUE(loaded.CombineTwoJamos(1, 1, &combined));
  EXPECT_EQ(combined, 5);
  // Load reported the 16 bytes it read, but the one pair left needs only 2 + 6 = 8, so the two
  // sizes can differ.
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(), 8u);
  EXPECT_EQ(chunk_bytes::PersistedBytes(loaded).size(), 8u);
}

}  // namespace
}  // namespace korean_data_utils_test
}  // namespace i18n_input::engine::hmm
