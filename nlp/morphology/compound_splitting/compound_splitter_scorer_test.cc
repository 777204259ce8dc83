/*
 * Checks the scorer against small in-memory German models, each built for one rule: hashing and
 * counts, costs, candidate forms, affixes or refused duplicates. Tests fill in a vocabulary
 * message, add morphemes or weights, and only then build the scorer, which takes its copies at
 * creation. Expected costs are worked out from the counts, and expected candidate lists fix the
 * order as well as the content.
 */
#include "nlp/morphology/compound_splitting/compound_splitter_scorer.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/language.pb.h"
#include "tools/compound_splitter_model/compound_model_writer.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using tools::compound_model::HashedWordEntry;
using tools::compound_model::MakeVocabulary;

// The fixture owns the mapper that every scorer borrows, so it outlives the scorers held as locals
// in the test bodies.
class ScorerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CompoundSplitterScorer> Scorer(const CompoundVocabulary& v) {
    // The joint length limit of 0 leaves the empty text as the only joint morpheme that is not
    // listed.
    auto scorer = CompoundSplitterScorer::Create(v, mapper_.get(), 0);
    EXPECT_TRUE(scorer.ok()) << scorer.status();
    return scorer.ok() ? *std::move(scorer) : nullptr;
  }

  std::unique_ptr<WordMapper> mapper_ =
      *WordMapper::Create(kDefaultWordMapper);
};

TEST_F(ScorerTest, WordMapperLowerCasesAndKnowsOnlyItsSpec) {
  // The Ü takes two bytes in UTF-8, so this fails if only ASCII letters are lowered.
  EXPECT_EQ(mapper_->MapWord(i18n::languages::GERMAN, "HAUSTÜR"), "haustür");
  auto other = WordMapper::Create("ALL/lc=no");
  EXPECT_EQ(other.status().code(), absl::StatusCode::kInvalidArgument);
}

TEST_F(ScorerTest, LookupsFindCountsThroughTheLowerCasedHash) {
  // 0xFFFFFF is the largest count that fits in the 24 bits above the hash.
  auto scorer = Scorer(MakeVocabulary(i18n::languages::GERMAN,
                                      {{"Tür", 7}, {"haus", 0xFFFFFF}}, 3, 20));
  uint32_t count = 99;
  EXPECT_TRUE(scorer->HasWord("TÜR", &count));
  EXPECT_EQ(count, 7u);
  EXPECT_TRUE(scorer->HasWord("Haus", &count));
  EXPECT_EQ(count, 0xFFFFFFu);
  // The previous lookup left a large count behind, so the 0 checked next must have been written by
  // this miss.
  EXPECT_FALSE(scorer->HasWord("hau", &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(ScorerTest, EmptyVocabularyLeavesTheCountAlone) {
  auto scorer = Scorer(MakeVocabulary(i18n::languages::GERMAN, {}, 3, 20));
  // Any write by the lookup would replace this 42.
  uint32_t count = 42;
  EXPECT_FALSE(scorer->HasWord("haus", &count));
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(scorer->vocabulary().size(), 0u);
}

TEST_F(ScorerTest, EqualFortyBitHashesGiveTheLargestCount) {
  CompoundVocabulary v = MakeVocabulary(i18n::languages::GERMAN, {}, 3, 20);
  const uint64_t low = HashedWordEntry("xyz", 0);
  // Same low 40 bits, different counts, listed small count first; plus an
  // entry that differs only above bit 40 of the hash (cannot occur for a
  // real word, stored as a count).
  v.add_hashed_words((uint64_t{5} << 40) | low);
  // The largest count is listed in the middle, so taking the first or the last listed entry would
  // not give 900.
  v.add_hashed_words((uint64_t{900} << 40) | low);
  v.add_hashed_words((uint64_t{3} << 40) | low);
  auto scorer = Scorer(v);
  uint32_t count = 0;
  EXPECT_TRUE(scorer->HasWord("xyz", &count));
  EXPECT_EQ(count, 900u);
  // Entries with equal hashes are all kept; only the lookup prefers one of them.
  EXPECT_EQ(scorer->vocabulary().Print().size(), 3u);
}

TEST_F(ScorerTest, CostsOfPartsEndMorphemesAndJoints) {
  // "s" is stored as a word and listed below as a joint morpheme, so its cost shows which rule
  // applies first.
  CompoundVocabulary v = MakeVocabulary(i18n::languages::GERMAN,
                                        {{"xyz", 100}, {"s", 1000}}, 1, 20);
  v.mutable_morphemes()->add_end_morphemes("en");
  v.mutable_morphemes()->add_joint_morphemes("s");
  // 0.5 is exact in binary, so the float weight equals the double expected below.
  v.mutable_weights()->set_joint_morpheme_cost(0.5f);
  auto scorer = Scorer(v);
  // About 15.39. The same value is expected for "xyzen", which therefore holds only while the end
  // morpheme adds no cost.
  const double xyz = 20 - std::log(100.0);
  // A last part explained by a vocabulary word plus an end morpheme.
  EXPECT_DOUBLE_EQ(scorer->Costs("xyzen", false, true), xyz);
  // Not last: the end morpheme is not tried.
  EXPECT_EQ(scorer->Costs("xyzen", false, false),
            CompoundSplitterScorer::kMaxCost);
  // An inner joint morpheme costs the joint cost although it is a word.
  EXPECT_DOUBLE_EQ(scorer->Costs("s", true, false), 0.5);
  // The same text outside an inner position is priced as a word, about 13.09.
  EXPECT_DOUBLE_EQ(scorer->Costs("s", false, false), 20 - std::log(1000.0));
  // With the joint length limit 0 the empty text is a joint morpheme.
  EXPECT_TRUE(scorer->HasJointMorpheme(""));
  EXPECT_FALSE(scorer->HasJointMorpheme("x"));
  EXPECT_TRUE(scorer->HasEndMorpheme("en"));
  EXPECT_FALSE(scorer->HasEndMorpheme("e"));

  std::string form;
  uint32_t count = 0;
  EXPECT_TRUE(scorer->HasWordUsingEndMorphemes("xyzen", &form, &count));
  EXPECT_EQ(form, "xyz");
  EXPECT_EQ(count, 100u);
  // `form` still holds "xyz" from the call before, so the empty result shows that it is cleared.
  EXPECT_FALSE(scorer->HasWordUsingEndMorphemes("abc", &form, &count));
  EXPECT_EQ(form, "");
}

TEST_F(ScorerTest, CountZeroIsNeverAcceptable) {
  auto scorer =
      Scorer(MakeVocabulary(i18n::languages::GERMAN, {{"nix", 0}}, 1, 20));
  // The cost is infinite here, not equal to kMaxCost, so the test asks only that it is not below
  // it.
  EXPECT_FALSE(scorer->Costs("nix", false, true) <
               CompoundSplitterScorer::kMaxCost);
}

TEST_F(ScorerTest, NormalizeWordTriesStemsThenSubstitutions) {
  // The stem of "xyzen" is "xyz". A minimum of 4 drops the bare stem and 5 also drops "xyze" with
  // its 4 bytes, while the text itself stays in every case.
  const struct {
    int minimal_length;
    std::vector<std::string> forms;
  } kCases[] = {
      {3, {"xyzen", "xyz", "xyze"}},
      {4, {"xyzen", "xyze"}},
      {5, {"xyzen"}},
  };
  for (const auto& c : kCases) {
    CompoundVocabulary v =
        MakeVocabulary(i18n::languages::GERMAN, {}, c.minimal_length, 20);
    v.mutable_morphemes()->add_stemmer_suffixes("en");
    v.mutable_morphemes()->add_stem_endings("e");
    // Added after "e" but tried before it, because the endings are kept in byte-wise order.
    v.mutable_morphemes()->add_stem_endings("");
    auto scorer = Scorer(v);
    // Starts with an old entry to show that the list is replaced and not extended.
    std::vector<CompoundSplitterScorer::Candidate> candidates = {{"old", 1}};
    scorer->NormalizeWord("xyzen", &candidates);
    std::vector<std::string> forms;
    for (const auto& candidate : candidates) forms.push_back(candidate.first);
    EXPECT_EQ(forms, c.forms) << c.minimal_length;
  }

  CompoundVocabulary v = MakeVocabulary(i18n::languages::GERMAN, {}, 1, 20);
  v.mutable_morphemes()->add_morpheme_substitutions("en/e");
  v.mutable_morphemes()->add_morpheme_substitutions("en/um/ignored");
  v.mutable_morphemes()->add_morpheme_substitutions("n");  // empty replacement
  v.mutable_morphemes()->add_morpheme_substitutions("/x");  // empty ending
  v.mutable_weights()->set_substitution_cost(2.5f);
  auto scorer = Scorer(v);
  std::vector<CompoundSplitterScorer::Candidate> candidates;
  scorer->NormalizeWord("xyzen", &candidates);
  // Endings run in the order "", "en", "n". The empty one gives "xyzenx", "en" gives "xyze" and
  // "xyzum", and "n" with its empty replacement gives "xyze" again, which is not merged with the
  // first.
  EXPECT_THAT(candidates,
              ElementsAre(Pair("xyzen", 0.0), Pair("xyzenx", 2.5),
                          Pair("xyze", 2.5), Pair("xyzum", 2.5),
                          Pair("xyze", 2.5)));
  // An ending as long as the text is not substituted.
  scorer->NormalizeWord("en", &candidates);
  // Only "" and "n" apply here, giving "enx" and "e".
  EXPECT_THAT(candidates, ElementsAre(Pair("en", 0.0), Pair("enx", 2.5),
                                      Pair("e", 2.5)));
}

TEST_F(ScorerTest, LongestSeparableAffixWins) {
  CompoundVocabulary v = MakeVocabulary(i18n::languages::GERMAN, {}, 1, 20);
  v.mutable_morphemes()->add_separable_prefixes("abc/X");
  v.mutable_morphemes()->add_separable_prefixes("ab");
  v.mutable_morphemes()->add_separable_suffixes("ef/");
  auto scorer = Scorer(v);
  // Both "ab" and "abc" begin the word; the longer one wins and brings its replacement.
  EXPECT_THAT(scorer->GetLongestSeparablePrefix("abcdef"), Pair("abc", "X"));
  // An affix may cover the whole word, and without a '/' it is its own replacement.
  EXPECT_THAT(scorer->GetLongestSeparablePrefix("ab"), Pair("ab", "ab"));
  EXPECT_THAT(scorer->GetLongestSeparablePrefix("xab"), Pair("", ""));
  // A match with an empty replacement; the first element tells it apart from no match.
  EXPECT_THAT(scorer->GetLongestSeparableSuffix("abcdef"), Pair("ef", ""));
}

TEST_F(ScorerTest, DuplicateMorphemesAreRefused) {
  const struct {
    void (*add)(CompoundMorphemes*);
    const char* message;
  } kCases[] = {
      {[](CompoundMorphemes* m) {
         m->add_joint_morphemes("s");
         m->add_joint_morphemes("s");
       },
       "duplicate value: s"},
      {[](CompoundMorphemes* m) {
         m->add_stem_endings("e");
         m->add_stem_endings("e");
       },
       "duplicate value: e"},
      {[](CompoundMorphemes* m) {
         m->add_morpheme_substitutions("en/e");
         // The text after the second '/' is cut off before the comparison, so this repeats "e" for
         // "en", and the message names the cut replacement and not the raw entry.
         m->add_morpheme_substitutions("en/e/x");
       },
       "duplicate value: e"},
      {[](CompoundMorphemes* m) {
         m->add_separable_prefixes("ab/x");
         m->add_separable_prefixes("ab");
       },
       "duplicate key: ab"},
      {[](CompoundMorphemes* m) {
         m->add_separable_suffixes("ung");
         // Maps to the empty text where the entry before maps to itself, yet the shared key alone
         // is enough for refusal.
         m->add_separable_suffixes("ung/");
       },
       "duplicate key: ung"},
  };
  for (const auto& c : kCases) {
    CompoundVocabulary v = MakeVocabulary(i18n::languages::GERMAN, {}, 1, 20);
    c.add(v.mutable_morphemes());
    auto scorer = CompoundSplitterScorer::Create(v, mapper_.get(), 0);
    // Stops the test here if creation succeeds, as the checks below need an error status.
    ASSERT_FALSE(scorer.ok()) << c.message;
    EXPECT_EQ(scorer.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(scorer.status().message(), c.message);
  }
  // The same replacement for two endings is no duplicate.
  CompoundVocabulary v = MakeVocabulary(i18n::languages::GERMAN, {}, 1, 20);
  v.mutable_morphemes()->add_morpheme_substitutions("en/e");
  v.mutable_morphemes()->add_morpheme_substitutions("n/e");
  EXPECT_TRUE(CompoundSplitterScorer::Create(v, mapper_.get(), 0).ok());
}

}  // namespace
}  // namespace nlp
