/*
 * Builds small dictionaries in memory, loads them through TestDictionary and checks each stage
 * from word lookup to whole-sentence answer. The writer hands back the numbers its words received,
 * so expectations name words rather than fixed numbers. Target vectors are compared as flat lists
 * of records, in the order the lookups append them, and phrase tables by source text. The later
 * tests cover broken references, an n-gram chain that loops, bit-level reading of continuations
 * and phrase options, transliterations and the hex dump.
 */
#include "translating/native_app/dictionary/mergeddictlookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/testing/log_capture.h"
#include "translating/native_app/dictionary/test_dictionary.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// Builds the first field of a target vector record, for example Key(1, 1) is 0x10001. The length
// has the low 16 bits to itself, so a length of 65536 or more would change the start.
uint32_t Key(uint32_t start, uint32_t length) { return (start << 16) | length; }

// Unknown words become 0, the number ConvertSourceToInternal also gives them, so a test can put a
// word such as "xyz" in the middle of its input.
std::vector<uint32_t> Numbers(const GermanEnglishDictionary& d,
                              const std::vector<std::string>& words) {
  std::vector<uint32_t> nums;
  for (const std::string& word : words) {
    const auto it = d.de.find(word);
    nums.push_back(it == d.de.end() ? 0 : it->second);
  }
  return nums;
}

// --- near lookup

class NearLookupTest : public ::testing::Test {
 protected:
  // The shared segment is added first and so becomes source word segment 0, with the one holding
  // only "berlin" as segment 1. The tests index the segments by these positions. The same spelling
  // in two casings has two entries in numbers_.
  void SetUp() override {
    tools::MergedDictWriter w("de", "en");
    w.AddEncoding({});
    const auto shared = w.AddWords(tools::kSharedWordsLangA,
                                   {"paris", "café", "rome", "Rome", "aBc", "abC", "Berlin"});
    const auto only = w.AddWords(tools::kSourceOnlyWordsLangA, {"berlin"}, {w.Ref(shared), {}});
    w.AddWords(tools::kSharedWordsLangB, {"x"});
    for (const char* word : {"paris", "café", "rome", "Rome", "aBc", "abC", "Berlin"}) {
      numbers_[word] = w.WordNumber(shared, word);
    }
    numbers_["berlin"] = w.WordNumber(only, "berlin");
    dict_ = std::make_unique<TestDictionary>(std::vector<std::string>{w.Build().value()}, "de",
                                             "en");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the state
    // without checking it again.
    ASSERT_TRUE(dict_->ok());
  }
  const MergedDictState& state() { return dict_->state(); }

  std::map<std::string, uint32_t> numbers_;
  std::unique_ptr<TestDictionary> dict_;
};

TEST_F(NearLookupTest, CaseAndAccentsAreMatchedNearby) {
  struct Case {
    const char* query;
    const char* found;  // null: not found
    int code;
  };
  // The cost is the or of the differences at all positions. "PARIS" against "paris" gives 2 for
  // the first letter and 1 for each later one, together 3, and not 5 or more. The fixup code
  // describes the query's casing alone: "pARIS" is neither title case nor all capitals, so it has
  // no fixup although it matched inexactly.
  const Case cases[] = {
      {"paris", "paris", kFixupNone},
      {"Paris", "paris", kFixupTitleCase},  // case at the first position: 2
      {"PARIS", "paris", kFixupAllCaps},    // 2 | 1
      {"pARIS", "paris", kFixupNone},       // 1
      {"cafe", "café", kFixupNone},         // an accent: 4
      {"Cafe", "café", kFixupTitleCase},    // 4 | 2
      {"CAFÉ", "café", kFixupAllCaps},      // case only: 3
      {"cafa", nullptr, kFixupNone},        // another letter
      {"parsi", nullptr, kFixupNone},
      // An exact match wins over words of its block that differ in case.
      {"rome", "rome", kFixupNone},
      {"Rome", "Rome", kFixupNone},
      {"ROME", "Rome", kFixupAllCaps},  // 1 against Rome, 3 against rome
      {"rOME", "rome", kFixupNone},     // 1 against rome, 3 against Rome
      // Equal costs: the earlier word of the block.
      {"abc", "aBc", kFixupNone},
      {"ABC", "aBc", kFixupAllCaps},
      // Longer than any word, shorter than any word, empty.
      {"parisienne", nullptr, kFixupNone},
      {"p", nullptr, kFixupNone},
      {"", nullptr, kFixupNone},
  };
  const EncodingSegmentAnchor e = [&] {
    EncodingSegmentAnchor anchor;
    EncodingSegmentToAnchor(state().src_encoding, &anchor);
    return anchor;
  }();
  for (const Case& c : cases) {
    const std::string internal = UTF8ToInternal(e, c.query);
    // The start value -1 is none of the fixup codes, so a lookup that left the code unset would
    // fail here, also when the word is not found.
    int code = -1;
    const uint32_t num =
        LookupEncodedNearby(state(), internal, state().src_word_segments[0], e, &code);
    EXPECT_EQ(num, c.found == nullptr ? 0 : numbers_.at(c.found)) << c.query;
    EXPECT_EQ(code, c.code) << c.query;
    // The lookup over all segments must agree with segment 0 alone, because the second segment
    // holds only "berlin" and no query here comes near it. A new case resembling that word would
    // break this.
    EXPECT_EQ(LookupSrc(state(), internal), num) << c.query;
  }
}

// Segment 1 holds the query exactly, at cost 0, while segment 0 has "Berlin", which differs in the
// case of the first letter, at cost 2. LookupSrc still returns "Berlin", since it stops at the
// first segment with a non-zero result and never compares costs across segments.
TEST_F(NearLookupTest, EarlierSegmentWinsEvenInexactly) {
  const EncodingSegmentAnchor e = [&] {
    EncodingSegmentAnchor anchor;
    EncodingSegmentToAnchor(state().src_encoding, &anchor);
    return anchor;
  }();
  int code;
  EXPECT_EQ(LookupEncodedNearby(state(), "berlin", state().src_word_segments[1], e, &code),
            numbers_.at("berlin"));
  EXPECT_EQ(LookupSrc(state(), "berlin"), numbers_.at("Berlin"));
}

// The file is written as English to Chinese but loaded as Chinese to English, so the words of
// language B are the source here and the two-byte encoding is the one the source lookups use.
TEST(TwoByteLookupTest, OnlyExactMatches) {
  tools::MergedDictWriter w("en", "zh");
  w.AddEncoding({});
  tools::EncodingSpec cjk;
  cjk.charactersize = 2;
  cjk.blocks = {0x00, 0x4E, 0x56, 0x65};
  w.AddEncoding(cjk);
  w.AddWords(tools::kSharedWordsLangA, {"china"});
  const auto zh = w.AddWords(tools::kSharedWordsLangB, {"中国", "中文", "文"});
  TestDictionary dict({w.Build().value()}, "zh", "en");
  ASSERT_TRUE(dict.ok());
  const MergedDictState& state = dict.state();
  EncodingSegmentAnchor e;
  EncodingSegmentToAnchor(state.src_encoding, &e);
  EXPECT_EQ(LookupSrc(state, UTF8ToInternal(e, "中国")), w.WordNumber(zh, "中国"));
  EXPECT_EQ(LookupSrc(state, UTF8ToInternal(e, "中文")), w.WordNumber(zh, "中文"));
  EXPECT_EQ(LookupSrc(state, UTF8ToInternal(e, "文")), w.WordNumber(zh, "文"));
  // Both characters occur in the dictionary's words, only not in this order, so it is the whole
  // word that must match.
  EXPECT_EQ(LookupSrc(state, UTF8ToInternal(e, "国中")), 0u);
  // Not in the encoding at all.
  EXPECT_EQ(UTF8ToInternal(e, "日本"), "-BOGUS-");
  // The marker for text that cannot be encoded is looked up like any other word and must simply
  // miss.
  EXPECT_EQ(LookupSrc(state, UTF8ToInternal(e, "日本")), 0u);
  // English, the target, through the target lookups.
  EXPECT_NE(LookupTargUTF8(state, "China"), 0u);
  // The target side is one byte per character, so "China" above finds "china" by near matching.
  // "chinese" has another length and other letters, and is not found.
  EXPECT_EQ(LookupTargUTF8(state, "chinese"), 0u);
}

TEST(ConvertSourceToInternalTest, DictionarySpellingsForKnownWords) {
  const GermanEnglishDictionary d = BuildGermanEnglishDictionary();
  TestDictionary dict({d.file}, "de", "en");
  ASSERT_TRUE(dict.ok());
  // Both lists start with an old entry to show that the call clears them rather than appending.
  std::vector<std::string> texts = {"stale"};
  std::vector<uint32_t> nums = {7};
  ConvertSourceToInternal(dict.state(), {"Der", "HUND", "Grüsse", "grÜße", "xyz", "€"}, &texts,
                          &nums);
  // Known words take the dictionary's casing: "HUND" becomes "hund" and "grÜße" becomes "grüße".
  // "Grüsse" is no near match of "grüße", because ss and ß are different letters, so it keeps its
  // own spelling and gets number 0.
  EXPECT_THAT(texts, ElementsAre("der", "hund", "Grüsse", "grüße", "xyz", "€"));
  EXPECT_THAT(nums, ElementsAre(d.de.at("der"), d.de.at("hund"), 0, d.de.at("grüße"), 0, 0));
}

// --- candidates

class CandidateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = BuildGermanEnglishDictionary();
    dict_ = std::make_unique<TestDictionary>(std::vector<std::string>{d_.file}, "de", "en");
    ASSERT_TRUE(dict_->ok());
  }
  const MergedDictState& state() { return dict_->state(); }
  // A word missing from the fixture throws here instead of turning into 0, which in a target
  // vector would read as the empty word and could hide a typing error.
  uint32_t En(const char* word) { return d_.en.at(word); }

  GermanEnglishDictionary d_;
  std::unique_ptr<TestDictionary> dict_;
};

// One chain starting at "der" gives candidates for spans of one, two and three words. The last
// span has two records with the same key, one at an ordinary cost and one at the whole-input cost.
TEST_F(CandidateTest, NgramChainCoversLongerSpans) {
  const std::vector<uint32_t> nums = Numbers(d_, {"der", "alte", "mann"});
  EXPECT_EQ(GetTransTarget(state(), nums[0]), tools::PackedValue(d_.ngram_der, 0));
  std::vector<uint32_t> targets;
  DoTranslateSrcnumVec(state(), nums, &targets);
  EXPECT_THAT(targets, ElementsAreArray<uint32_t>({
                           // der: the chain's default, then one span longer each step; only
                           // the span of the whole input carries the whole-input option.
                           Key(0, 1), 16, 1, En("the"),
                           Key(0, 2), 24, 2, En("the"), En("old"),
                           Key(0, 3), 32, 3, En("the"), En("old"), En("man"),
                           Key(0, 3), 4088, 3, En("the"), En("elderly"), En("man"),
                           // alte: padding zeros dropped.
                           Key(1, 1), 8, 1, En("old"),
                           // mann: option costs 8, 8 + 8 and 16 + 8.
                           Key(2, 1), 8, 1, En("man"),
                           Key(2, 1), 16, 2, En("man"), 1,
                           Key(2, 1), 24, 1, 1,
                       }));

  PhraseTable phrases;
  AppendTargetVecToPhrases(state(), nums, targets, &phrases);
  // Turns a plain list into the table's set type, so the expected candidates may be written in any
  // order.
  auto set = [](std::vector<DecoderTargetAndCost> candidates) {
    return DecoderTargetSet(candidates.begin(), candidates.end());
  };
  // Compares target and cost of each pair of elements in set order. The sizes are compared first
  // because the loop tests only the end of the first set and would otherwise run past the end of a
  // shorter second one.
  auto same = [](const DecoderTargetSet& a, const DecoderTargetSet& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i->target != j->target || i->cost != j->cost) return false;
    }
    return true;
  };
  // The reserved cost 4088 does not reach the table as a number to be added up: "the elderly man"
  // stands there with -999999. The record of "mann" whose target words are "man" and 1 becomes
  // "man mann", the 1 being replaced by the source word.
  const PhraseTable expected = {
      {"der", set({{"the", 16}})},
      {"der alte", set({{"the old", 24}})},
      {"der alte mann", set({{"the elderly man", -999999.0f}, {"the old man", 32}})},
      {"alte", set({{"old", 8}})},
      // The identity after a word is the span's first source word; the
      // identity alone is left out.
      {"mann", set({{"man", 8}, {"man mann", 16}})},
  };
  ASSERT_EQ(phrases.size(), expected.size());
  for (const auto& [source, candidates] : expected) {
    ASSERT_EQ(phrases.count(source), 1u) << source;
    EXPECT_TRUE(same(phrases.at(source), candidates)) << source;
  }

  // Within a longer input the chain's last span is not the whole input.
  targets.clear();
  // The fourth word leaves the span (0, 3) in place but makes it a part of the input, so its
  // whole-input option must go. The count runs over every field of the records, not just the
  // costs, so a word numbered 4088 would also be counted.
  DoTranslateSrcnumVec(state(), Numbers(d_, {"der", "alte", "mann", "ja"}), &targets);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), 4088u), 0);
}

TEST_F(CandidateTest, WordsPhrasesIdentityAndNoTranslation) {
  const std::vector<uint32_t> nums =
      Numbers(d_, {"hund", "katze", "haus", "grüße", "ja", "nein", "xyz"});
  std::vector<uint32_t> targets;
  DoTranslateSrcnumVec(state(), nums, &targets);
  EXPECT_THAT(targets, ElementsAreArray<uint32_t>({
                           Key(0, 1), 40, 2, En("the"), En("dog"),
                           Key(0, 1), 44, 1, En("dog"),
                           Key(1, 1), 8, 2, En("the"), En("cat"),  // not "cat": not whole
                           Key(2, 1), 16, 1, En("house"),
                           // grüße: nothing, its only translation is for the whole input.
                           Key(4, 1), 0, 1, 1,  // ja: identity
                           Key(5, 1), 0, 1, 0,  // nein: no translation
                           Key(6, 1), 0, 1, 0,  // xyz: unknown
                       }));
  PhraseTable phrases;
  AppendTargetVecToPhrases(state(), nums, targets, &phrases);
  std::vector<std::string> sources;
  // ElementsAre compares in order, so this relies on the table iterating by ascending source text.
  // "ja" is missing because its only candidate is the lone identity, and "grüße" because it has no
  // record at all.
  for (const auto& [source, candidates] : phrases) sources.push_back(source);
  // The unknown word's source text is empty.
  EXPECT_THAT(sources, ElementsAre("", "haus", "hund", "katze", "nein"));
  EXPECT_EQ(phrases.at("hund").begin()->target, "dog");  // "dog" sorts before "the dog"
  EXPECT_EQ(phrases.at("nein").begin()->target, "");

  // Alone, the whole-input translations are there.
  targets.clear();
  DoTranslateSrcnumVec(state(), Numbers(d_, {"katze"}), &targets);
  EXPECT_THAT(targets, ElementsAreArray<uint32_t>({Key(0, 1), 8, 2, En("the"), En("cat"),
                                                   Key(0, 1), 4088, 1, En("cat")}));
  targets.clear();
  DoTranslateSrcnumVec(state(), Numbers(d_, {"grüße"}), &targets);
  EXPECT_THAT(targets, ElementsAreArray<uint32_t>({Key(0, 1), 4088, 1, En("greetings")}));

  targets.clear();
  phrases.clear();
  // With no words there are no spans. The table was cleared just before, so anything found in it
  // would come from this call.
  TextTranslatePiece(state(), {}, &phrases);
  EXPECT_TRUE(phrases.empty());
}

TEST_F(CandidateTest, WholeInputAnswers) {
  struct Case {
    const char* text;
    const char* answer;  // null: none
  };
  // The text goes through the same near lookup as other input, so "ALTE" counts as "alte", and
  // repeated or outer separators add no empty words. In "katze katze" each word has a whole-input
  // translation, but each span covers one word of two, so there is no answer.
  const Case cases[] = {
      {"der alte mann", "the elderly man"},
      {"Der  ALTE\tmann", "the elderly man"},  // dictionary spellings are looked up
      {"katze", "cat"},
      {" grüße ", "greetings"},
      {"haus", nullptr},  // no whole-input translation
      {"der alte mann ja", nullptr},
      {"grüße xyz", nullptr},  // an unknown word
      // A part of the input with a whole-input translation is no whole input.
      {"katze katze", nullptr},
      {"der alte mann der alte mann", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // The start text shows that the output is left alone when there is no answer. Callers may rely
    // on this to keep a default in it.
    std::string answer = "untouched";
    EXPECT_EQ(GetSTT(state(), c.text, &answer), c.answer != nullptr) << c.text;
    EXPECT_EQ(answer, c.answer == nullptr ? "untouched" : c.answer) << c.text;
  }
}

TEST_F(CandidateTest, InconsistenciesAreLoggedAndSkipped) {
  const std::vector<uint32_t> nums = Numbers(d_, {"haus"});
  std::vector<uint32_t> targets;
  // The capture must exist before the first failing call. The expected messages below are compared
  // in order, so they follow the order of the calls.
  tools::LogCapture log;
  testing::internal::CaptureStdout();
  // No segment covers this number, so the target cannot be resolved. The call returns 0, logs the
  // number and appends no record.
  EXPECT_EQ(AppendTerminalTarg(state(), nums, 0, 1, tools::PackedValue(900000, 8), &targets), 0);
  EXPECT_EQ(AppendNextTrans(state(), nums, 0, 0, 1, tools::PackedValue(900001, 8), &targets), 0);
  // An n-gram entry is no terminal target.
  EXPECT_EQ(AppendTerminalTarg(state(), nums, 0, 1, tools::PackedValue(d_.ngram_der, 8), &targets),
            0);
  // Start 1 is one past the last word of a one-word input. This is logged as well, but the result
  // stays 1, as AppendAllTrans reports no failure through its result.
  EXPECT_EQ(AppendAllTrans(state(), nums, 1, &targets), 1);
  // Standard output is the host's answer channel: nothing goes there.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre("FindContainingSegment(t900000) failed",
                          "AppendNextTrans FindContainingSegment(t900001) failed",
                          "AppendTerminalTarg not phrase, not word 8." +
                              std::to_string(d_.ngram_der),
                          "AppendAllTrans consumed 1, BAD off end"));
  EXPECT_TRUE(targets.empty());
}

// Each pair takes 4 + 8 = 12 bits and the first begins at bit 8, so key 9, the third, is at bit 8
// + 2 * 12 = 32. The missing keys 1, 6 and 15 lie below, between and above the stored ones.
TEST(NgramTest, BinarySearchOverContinuations) {
  BitString bits;
  bits.append(0xFF, 8);  // something before the pairs
  for (const auto& [key, value] : std::vector<std::pair<uint32_t, uint32_t>>{
           {2, 20}, {5, 50}, {9, 90}, {12, 120}}) {
    bits.append(key, 4);
    bits.append(value, 8);
  }
  struct Case {
    uint32_t key;
    uint32_t value;
  };
  for (const Case& c : {Case{2, 20}, Case{5, 50}, Case{9, 90}, Case{12, 120}, Case{1, 0},
                        Case{6, 0}, Case{15, 0}}) {
    EXPECT_EQ(BinarySearchNgram(bits.bytes(), 8, 4, 4, 8, c.key), c.value) << c.key;
  }
  // With a count of 0 the pairs must not be read at all: key 2 is in the bits but is not found.
  EXPECT_EQ(BinarySearchNgram(bits.bytes(), 8, 0, 4, 8, 2), 0u);
}

TEST(NgramTest, ChainThatReturnsToItsEntryStops) {
  // "w" starts an entry whose continuation after "w" is the entry itself.
  tools::MergedDictWriter w("de", "en");
  w.AddEncoding({});
  const auto de = w.AddWords(tools::kSharedWordsLangA, {"w"});
  const auto en = w.AddWords(tools::kSharedWordsLangB, {"x"});
  const uint32_t word = w.WordNumber(de, "w");
  // The number following the English words is the one the first n-gram entry will take. Reading it
  // before the entry is added lets the entry name itself as its own continuation.
  const uint32_t entry = w.Ref(en).nextnum;
  const auto ngrams = w.AddNgrams(
      tools::kNgramsLangB,
      {{tools::PackedValue(w.WordNumber(en, "x"), 8), {{word, tools::PackedValue(entry, 0)}}}},
      {{}, w.Ref(en)});
  w.AddTranslates(tools::kTranslatesLangA, 2, 3, {{word, tools::PackedValue(entry, 0)}},
                  {w.Ref(de), w.Ref(ngrams)});
  TestDictionary dict({w.Build().value()}, "de", "en");
  ASSERT_TRUE(dict.ok());
  std::vector<uint32_t> targets;
  tools::LogCapture log;
  testing::internal::CaptureStdout();
  DoTranslateSrcnumVec(dict.state(), {word, word, word, word}, &targets);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const uint32_t x = w.WordNumber(en, "x");
  // Each of the four starts yields only the entry's default, "x" at cost 8. The continuation leads
  // back to the same entry and is dropped, so no longer span appears.
  EXPECT_THAT(targets, ElementsAreArray<uint32_t>({Key(0, 1), 8, 1, x, Key(1, 1), 8, 1, x,
                                                   Key(2, 1), 8, 1, x, Key(3, 1), 8, 1, x}));
  // Starts 0, 1 and 2 have a following word and so try the continuation, each logging once. Start
  // 3 is the last word and has nothing to follow, hence three messages for four starts.
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "AppendNextTrans n-gram chain returns to t" + std::to_string(entry)),
            3);
}

TEST(PhraseOptionTest, FixedLayoutDeclaringMoreThanFourOptionsReadsFour) {
  // Option counts above four would shift the word-count bits past the
  // layout word; they read as four options of one word.
  BitString bits;
  for (int k = 0; k < 3; ++k) bits.append(7, 8);   // deltas: 8 each
  // Words are 5 bits wide, so 10 to 13 fit. Together with the three 8-bit deltas the data takes 3
  // * 8 + 4 * 5 = 44 bits, the length passed to the reader below.
  for (int k = 0; k < 4; ++k) bits.append(10 + k, 5);
  const uint32_t widths[kNumBitWidths] = {0, 5, 0, 8, 0, 0};
  for (uint32_t ex : {0x500u, 0xFF00u, 0xFFFF00u}) {
    const std::vector<PhraseOption> options =
        ReadPhraseOptions(bits.bytes(), 0, 44, ex, PackBitWidths(widths), 40);
    ASSERT_EQ(options.size(), 4u) << ex;
    for (uint32_t k = 0; k < 4; ++k) {
      // The first option costs the base 40 and each further one adds its delta. A stored 7 stands
      // for 8, which gives 40, 48, 56 and 64.
      EXPECT_EQ(options[k].cost, 40 + 8 * k) << ex;
      EXPECT_THAT(options[k].words, ElementsAre(10 + k)) << ex;
    }
  }
}

TEST_F(CandidateTest, TransliterationEntries) {
  EXPECT_EQ(TranslitToUTF8(state(), LookupTranslit(state(), En("house"))), "haus");
  EXPECT_EQ(TranslitToUTF8(state(), LookupTranslit(state(), En("dog"))), "hunt");
  EXPECT_EQ(LookupTranslit(state(), En("cat")), 0u);
  // The lookup array ends at the highest number given an entry ("house");
  // numbers beyond it have none.
  ASSERT_GT(En("greetings"), En("house"));
  EXPECT_EQ(LookupTranslit(state(), En("greetings")), 0u);
  // The highest possible number must fail the bound check too, and must not wrap round to a valid
  // position.
  EXPECT_EQ(LookupTranslit(state(), 0xFFFFFFFF), 0u);
  // A state with nothing loaded has no transliteration segment, and the lookup must answer 0 for
  // it as well.
  MergedDictState empty;
  EXPECT_EQ(LookupTranslit(empty, En("house")), 0u);
}

TEST(DumpCmpTest, HexOfBothStrings) {
  char* text = nullptr;
  size_t size = 0;
  // The text and its size are only dependable after a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller and is released with free.
  FILE* stream = open_memstream(&text, &size);
  const uint8_t a[] = {0x61, 0xFF};
  const uint8_t b[] = {0x61, 0x0A};
  DumpCmp(stream, 3, a, b, 2, -1);
  DumpCmp(stream, 0, a, b, 0, 5);
  std::fclose(stream);
  // Every byte is followed by a space, which makes two spaces before the colon after "ff". With
  // length 0 both strings are empty and only the fixed parts remain.
  EXPECT_EQ(std::string(text, size), "  [3] 61 ff  : 61 0a  = -1\n  [0]  :  = 5\n");
  std::free(text);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
