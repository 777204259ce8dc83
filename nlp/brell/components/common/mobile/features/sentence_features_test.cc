/*
 * Checks the sentence features by running textual feature descriptions over small sentences and
 * comparing the extracted values. The Extractor helper takes a description through registration,
 * parsing, setup and initialization, and its Values method then does what a model does per
 * sentence: reset the workspaces, preprocess, extract. The n-gram cutter is also tested directly,
 * without a description.
 */
#include "nlp/brell/components/common/mobile/features/sentence_features.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/features/hashed_char_ngrams.h"
#include "nlp/brell/components/common/mobile/fel/feature_extractor.h"
#include "nlp/brell/components/common/mobile/hash32.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The list of break levels may be shorter than the list of words; tokens past its end keep the
// field's default. Start and end are set to 0 since the features tested here do not read them.
Sentence MakeSentence(const std::vector<std::string>& words,
                      const std::vector<int>& break_levels = {}) {
  Sentence sentence;
  for (size_t i = 0; i < words.size(); ++i) {
    Token* token = sentence.add_token();
    token->set_word(words[i]);
    token->set_start(0);
    token->set_end(0);
    if (i < break_levels.size()) {
      token->set_break_level(
          static_cast<Token::BreakLevel>(break_levels[i]));
    }
  }
  return sentence;
}

// Runs one feature description over a sentence at a focus.
class Extractor {
 public:
  // Registration comes first, because parsing looks the features up by name. The steps stop at the
  // first failure, and workspaces are requested only from an extractor that was fully initialized.
  explicit Extractor(const std::string& fml) {
    RegisterSentenceFeatureFunctions();
    ok_ = extractor_.Parse(fml) && extractor_.Setup(&context_) &&
          extractor_.Init(&context_);
    if (ok_) extractor_.RequestWorkspaces(&registry_);
  }

  bool ok() const { return ok_; }
  int64_t domain(int i = 0) const {
    return extractor_.feature_type(i)->GetDomainSize();
  }

  // The sentence is taken by value since Preprocess wants a mutable one. With preprocess false the
  // workspaces stay empty, which sends Capitalization through its direct path.
  std::vector<int64_t> Values(Sentence sentence, int focus,
                              bool preprocess = true) {
    WorkspaceSet workspaces;
    workspaces.Reset(registry_);
    if (preprocess) extractor_.Preprocess(&workspaces, &sentence);
    FeatureVector features;
    extractor_.ExtractFeatures(workspaces, sentence, focus, &features);
    std::vector<int64_t> values;
    for (int i = 0; i < features.size(); ++i) values.push_back(features.value(i));
    return values;
  }

 private:
  TaskContext context_;
  SentenceExtractor extractor_;
  WorkspaceRegistry registry_;
  bool ok_ = false;
};

TEST(CapitalizationTest, CategoriesOfWordsAndPositions) {
  // In the last case the byte 0xC3 announces two bytes but only one is left, so the character is
  // shortened to one byte; "ab" alone then decides for category 0.
  const struct {
    const char* fml;
    std::vector<std::string> words;
    std::vector<int> break_levels;
    int focus;
    int64_t category;
  } kCases[] = {
      {"capitalization", {"a", "b", "c", "Paris"}, {1, 1, 1, 1}, 3, 2},
      {"capitalization", {"Paris"}, {}, 0, 3},
      {"capitalization", {"x", "Paris"}, {1, 3}, 1, 3},
      {"capitalization", {"x", "Paris"}, {1, 2}, 1, 2},
      {"capitalization", {"PARIS"}, {}, 0, 1},
      {"capitalization", {"paris"}, {}, 0, 0},
      {"capitalization", {"1984"}, {}, 0, 4},
      {"capitalization", {""}, {}, 0, 4},
      {"capitalization", {"paris"}, {}, -1, 5},
      {"capitalization", {"paris"}, {}, 1, 5},
      // Bytes only: "ÉTÉ" shows only its ASCII T.
      {"capitalization", {"\xC3\x89T\xC3\x89"}, {}, 0, 1},
      {"capitalization", {"\xC3\xA9t\xC3\xA9"}, {}, 0, 0},
      {"capitalization(utf8=true)", {"\xC3\x89T\xC3\x89"}, {}, 0, 1},
      {"capitalization(utf8=true)", {"\xC3\xA9\xC3\xA9"}, {}, 0, 0},
      {"capitalization(utf8=true)", {"x", "\xC3\x89t\xC3\xA9"}, {1, 1}, 1, 2},
      // A character cut off by the end of the word is read no further.
      {"capitalization(utf8=true)", {"ab\xC3"}, {}, 0, 0},
  };
  for (const auto& c : kCases) {
    // The trace shows the last word of the case, so each case needs at least one word.
    SCOPED_TRACE(c.fml + std::string(" ") + c.words[c.words.size() - 1]);
    Extractor extractor(c.fml);
    ASSERT_TRUE(extractor.ok());
    EXPECT_EQ(extractor.domain(), 5);
    const Sentence sentence = MakeSentence(c.words, c.break_levels);
    EXPECT_THAT(extractor.Values(sentence, c.focus), ElementsAre(c.category));
    // The same without the per-sentence workspace.
    EXPECT_THAT(extractor.Values(sentence, c.focus, false),
                ElementsAre(c.category));
  }
}

// The views passed to the callback point into the word, so they are copied into strings that can
// outlive it.
std::vector<std::string> Ngrams(int size, const std::string& word) {
  std::vector<std::string> out;
  CharNgramExtractor(size).ProcessWord(
      word, [&out](absl::string_view ngram) { out.emplace_back(ngram); });
  return out;
}

TEST(HashedCharNgramsTest, WindowsOfCharacters) {
  EXPECT_THAT(Ngrams(3, "cat"), ElementsAre("cat"));
  EXPECT_THAT(Ngrams(3, "^cat$"), ElementsAre("^ca", "cat", "at$"));
  EXPECT_THAT(Ngrams(3, "at"), IsEmpty());
  // Each é takes two bytes, so the characters start at 0, 2 and 3 and the word ends at 5. The two
  // runs cover bytes 0 to 3 and 2 to 5, ends excluded.
  EXPECT_THAT(Ngrams(2, "\xC3\xA9t\xC3\xA9"),
              ElementsAre("\xC3\xA9t", "t\xC3\xA9"));
  // A cut-off last character ends at the end of the word.
  EXPECT_THAT(Ngrams(2, "ab\xE2\x82"), ElementsAre("ab", "b\xE2\x82"));
  EXPECT_THAT(Ngrams(1, ""), IsEmpty());
}

// Repeats the hash, seed and modulo of HashedCharNgramsFunction::Evaluate, so a change to one of
// them there must be made here too.
uint32_t Bucket(absl::string_view ngram, uint32_t dimension) {
  return utils::Hash32(ngram.data(), ngram.size(), 0xBEEF) % dimension;
}

TEST(HashedCharNgramsTest, ValuesAreHashBuckets) {
  const Sentence sentence = MakeSentence({"at", "cat"});
  Extractor plain("hashed-char-ngrams");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.domain(), 10000);
  // "at" has two characters, fewer than the default size of 3, so it yields nothing at all, just
  // like the focus 2 outside the sentence below.
  EXPECT_THAT(plain.Values(sentence, 0), IsEmpty());
  EXPECT_THAT(plain.Values(sentence, 1), ElementsAre(Bucket("cat", 10000)));
  EXPECT_THAT(plain.Values(sentence, 2), IsEmpty());

  // With terminators the same word becomes "^at$", long enough for two n-grams.
  Extractor terminators("hashed-char-ngrams(include_terminators=true,id_dim=7)");
  ASSERT_TRUE(terminators.ok());
  EXPECT_THAT(terminators.Values(sentence, 0),
              ElementsAre(Bucket("^at", 7), Bucket("at$", 7)));

  Extractor outside("hashed-char-ngrams(use_outside=true,id_dim=10000)");
  ASSERT_TRUE(outside.ok());
  // Buckets run from 0 to 9999, and the extra value 10000 marks a focus on either side of the
  // sentence.
  EXPECT_EQ(outside.domain(), 10001);
  EXPECT_THAT(outside.Values(sentence, 2), ElementsAre(10000));
  EXPECT_THAT(outside.Values(sentence, -1), ElementsAre(10000));
}

// A bad size is refused by Setup and a bad id_dim by Init; both leave ok() false. Standard error
// is captured around the construction and dropped, which keeps the expected error messages out of
// the test output.
TEST(HashedCharNgramsTest, UnusableParametersFailTheModel) {
  for (const char* fml : {"hashed-char-ngrams(id_dim=0)",
                          "hashed-char-ngrams(id_dim=-5,use_outside=true)",
                          "hashed-char-ngrams(size=0)",
                          "hashed-char-ngrams(size=-1)"}) {
    testing::internal::CaptureStderr();
    Extractor extractor(fml);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(extractor.ok()) << fml;
  }
}

TEST(WordByteTest, BytesFromEitherEnd) {
  const Sentence sentence = MakeSentence({"abc"});
  // For "abc", argument -1 becomes position 2, the byte 99, while -4 becomes -1 and stays outside,
  // giving 256.
  const struct {
    const char* fml;
    int focus;
    int64_t value;
  } kCases[] = {
      {"word-byte", 0, 97},     {"word-byte(-1)", 0, 99},
      {"word-byte(2)", 0, 99},  {"word-byte(3)", 0, 256},
      {"word-byte(-4)", 0, 256}, {"word-byte(-3)", 0, 97},
      {"word-byte", 1, 256},    {"word-byte", -2, 256},
  };
  for (const auto& c : kCases) {
    Extractor extractor(c.fml);
    ASSERT_TRUE(extractor.ok()) << c.fml;
    EXPECT_EQ(extractor.domain(), 257);
    EXPECT_THAT(extractor.Values(sentence, c.focus), ElementsAre(c.value))
        << c.fml << " at " << c.focus;
  }
}

TEST(OffsetTest, MovesTheFocusWithoutRangeCheck) {
  const Sentence sentence = MakeSentence({"Ab", "cd"});
  Extractor extractor("offset(-1).capitalization offset(1).word-byte");
  ASSERT_TRUE(extractor.ok());
  // The values follow the order of the description. From focus 0 the first feature looks at -1,
  // outside, and gives 5; the second reads "c" of "cd", 99. From focus 1 they see "Ab" at the
  // sentence start, 3, and position 2, outside, 256.
  EXPECT_THAT(extractor.Values(sentence, 0), ElementsAre(5, 99));
  EXPECT_THAT(extractor.Values(sentence, 1), ElementsAre(3, 256));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
