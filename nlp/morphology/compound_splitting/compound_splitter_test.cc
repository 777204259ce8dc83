#include "nlp/morphology/compound_splitting/compound_splitter.h"

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/language.pb.h"
#include "tools/compound_splitter_model/compound_model_writer.h"

namespace nlp {
namespace {

using i18n::languages::GERMAN;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tools::compound_model::ExceptionEntry;
using tools::compound_model::MakeVocabulary;

std::unique_ptr<CompoundSplitter> Splitter(const CompoundVocabularies& model) {
  auto splitter = CompoundSplitter::Create(model);
  EXPECT_TRUE(splitter.ok()) << splitter.status();
  return splitter.ok() ? *std::move(splitter) : nullptr;
}

std::unique_ptr<CompoundSplitter> Splitter(const CompoundVocabulary& v) {
  CompoundVocabularies model;
  *model.add_vocabularies() = v;
  return Splitter(model);
}

// "xyz" and "abc", frequent enough that two parts undercut any whole word.
CompoundVocabulary XyzAbc(int minimal_length = 3) {
  return MakeVocabulary(GERMAN, {{"xyz", 1000000}, {"abc", 1000000}},
                        minimal_length, 20);
}

TEST(CompoundSplitterDeathTest, NoSplitterWithoutAModel) {
  EXPECT_DEATH(GetSingletonCompoundSplitter(), "Not supported for mobile applications");
}

TEST(CompoundSplitterTest, HaustuerSplitsInTheInputsCapitalization) {
  auto splitter = Splitter(tools::compound_model::GermanTestModel());
  const struct {
    const char* word;
    std::vector<std::string> parts;
  } kCases[] = {
      {"Haustür", {"Haus", "Tür"}},
      {"haustür", {"haus", "tür"}},
      {"HAUSTÜR", {"HAUS", "TÜR"}},
      {"Bahnhof", {"Bahn", "Hof"}},
      // The linking "s" is dropped.
      {"Bahnhofstür", {"Bahn", "Hof", "Tür"}},
      // The end morpheme stays on the last part.
      {"Haustüren", {"Haus", "Türen"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> parts = {"stale"};
    EXPECT_TRUE(splitter->Split(c.word, GERMAN, &parts)) << c.word;
    EXPECT_EQ(parts, c.parts) << c.word;
  }
  std::vector<std::string> parts;
  EXPECT_TRUE(splitter->Split("Haustür", "de", &parts));
  EXPECT_THAT(parts, ElementsAre("Haus", "Tür"));
}

TEST(CompoundSplitterTest, CapitalizationFollowsTheWholeInput) {
  auto splitter = Splitter(XyzAbc());
  const struct {
    const char* word;
    std::vector<std::string> parts;
  } kCases[] = {
      {"Xyzabc", {"Xyz", "Abc"}},
      {"XYZABC", {"XYZ", "ABC"}},
      {"xyzAbc", {"xyz", "abc"}},
      {"XyzAbc", {"Xyz", "Abc"}},
      {"xyzabc", {"xyz", "abc"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> parts;
    EXPECT_TRUE(splitter->Split(c.word, GERMAN, &parts)) << c.word;
    EXPECT_EQ(parts, c.parts) << c.word;
  }
}

TEST(CompoundSplitterTest, WordsKeptWhole) {
  CompoundVocabulary v = MakeVocabulary(GERMAN,
                                        {{"xyz", 1000000},
                                         {"abcd", 1000000},
                                         {"wxyz", 1000000},
                                         {"abcdabcd", 16000000}},
                                        4, 20);
  v.add_exception_hashes(ExceptionEntry("xyzabcdxyz") |
                         (uint64_t{0xDEAD} << 32));
  auto splitter = Splitter(v);
  const struct {
    const char* word;
    bool explained;
  } kCases[] = {
      // On the exception list (high 32 bits ignored, compared lower-cased).
      {"XYZabcdXYZ", false},
      // 7 characters with a minimal length of 4: not searched, although
      // "abcd" + "xyz" would cover it.
      {"abcdxyz", false},
      // Cheapest as itself: explained, no parts.
      {"abcdabcd", true},
      // Nothing covers it.
      {"qqqqqqqq", false},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> parts = {"stale"};
    EXPECT_EQ(splitter->Split(c.word, GERMAN, &parts), c.explained) << c.word;
    EXPECT_THAT(parts, IsEmpty()) << c.word;
  }
  // 8 characters are searched.
  std::vector<std::string> parts;
  EXPECT_TRUE(splitter->Split("abcdwxyz", GERMAN, &parts));
  EXPECT_THAT(parts, ElementsAre("abcd", "wxyz"));
  // Unsupported language, unknown code.
  EXPECT_FALSE(splitter->Split("abcdwxyz", i18n::languages::FRENCH, &parts));
  EXPECT_THAT(parts, IsEmpty());
  EXPECT_FALSE(splitter->Split("abcdwxyz", "no-such-code", &parts));
}

TEST(CompoundSplitterTest, JointMorphemesAreDroppedOrAttached) {
  CompoundVocabulary v = XyzAbc();
  v.mutable_morphemes()->add_joint_morphemes("s");
  v.mutable_morphemes()->add_end_morphemes("en");
  auto splitter = Splitter(v);
  const struct {
    bool attach;
    std::vector<std::string> parts;
  } kCases[] = {{false, {"xyz", "abc", "abc", "abcen"}},
                {true, {"xyzs", "abc", "abcs", "abcen"}}};
  for (const auto& c : kCases) {
    CompoundSplitterOptions options;
    options.attach_joint_morphemes = c.attach;
    std::vector<std::string> parts, stems = {"stale"}, joints = {"stale"};
    // xyz s abc abc s abc+en
    EXPECT_TRUE(splitter->Split("xyzsabcabcsabcen", GERMAN, options, &parts,
                                &stems, &joints));
    EXPECT_EQ(parts, c.parts);
    // One entry per inner boundary of the search: the linking element or
    // nothing.
    EXPECT_THAT(joints, ElementsAre("s", "", "s"));
    std::vector<std::string> expected_stems = c.parts;
    expected_stems.back() = "abc";
    EXPECT_EQ(stems, expected_stems);
  }
}

TEST(CompoundSplitterTest, SeparableAffixes) {
  CompoundVocabulary v = XyzAbc();
  v.mutable_morphemes()->add_separable_prefixes("ver/VER-");
  v.mutable_morphemes()->add_separable_suffixes("ung");
  auto splitter = Splitter(v);
  const struct {
    const char* word;
    std::vector<std::string> parts;
  } kCases[] = {
      // The middle alone is one part: the affixes explain the word; the
      // middle comes lower-cased and nothing is re-capitalized.
      {"verXyzung", {"VER-", "xyz", "ung"}},
      // No part covers the middle either: still explained by the affixes.
      {"verqqung", {"VER-", "qq", "ung"}},
      // Two parts in the middle: capitalization is restored on all parts,
      // the replacements included.
      {"verxyzabcung", {"ver-", "xyz", "abc", "ung"}},
      {"Xyzabcung", {"Xyz", "Abc", "Ung"}},
      // Affixes are matched in the given case: "Ver" is no prefix here.
      {"Verxyzung", {"verxyz", "ung"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> parts;
    EXPECT_TRUE(splitter->Split(c.word, GERMAN, &parts)) << c.word;
    EXPECT_EQ(parts, c.parts) << c.word;
  }
}

TEST(CompoundSplitterTest, PartsAreAtMostFiftyCharacters) {
  const std::string long_part(51, 'q');
  const std::string fifty(50, 'q');
  CompoundVocabularies model;
  *model.add_vocabularies() = MakeVocabulary(
      GERMAN, {{long_part, 1000000}, {fifty, 1000000}, {"q", 1}}, 1, 100);
  auto splitter = Splitter(model);
  std::vector<std::string> parts;
  EXPECT_TRUE(splitter->Split(long_part, GERMAN, &parts));
  // "q" + fifty and fifty + "q" cost the same; the split found from the
  // earlier start stays.
  EXPECT_EQ(parts, (std::vector<std::string>{"q", fifty}));
}

TEST(CompoundSplitterTest, SplitAndReplaceRewritesFieldsAndBlanks) {
  auto splitter = Splitter(XyzAbc());
  const struct {
    std::string in;
    std::string out;
    bool split;
  } kCases[] = {
      {"foo  bar", "foo bar", false},
      {" xyzabc\tfoo xyzabc ", "xyz abc\tfoo xyz abc", true},
      {"\t\t", "\t\t", false},
  };
  for (const auto& c : kCases) {
    std::string text = c.in;
    EXPECT_EQ(splitter->SplitAndReplace(GERMAN, &text), c.split) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
  std::string text = "xyzabc  x";
  EXPECT_FALSE(splitter->SplitAndReplace(i18n::languages::FRENCH, &text));
  EXPECT_EQ(text, "xyzabc  x");
  EXPECT_TRUE(splitter->SplitAndReplace("de", &text));
  EXPECT_EQ(text, "xyz abc x");
}

TEST(CompoundSplitterTest, SecondVocabularyOfALanguageIsRefused) {
  CompoundVocabularies model;
  *model.add_vocabularies() = XyzAbc();
  *model.add_vocabularies() = XyzAbc();
  auto splitter = CompoundSplitter::Create(model);
  EXPECT_EQ(splitter.status().code(), absl::StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace nlp
