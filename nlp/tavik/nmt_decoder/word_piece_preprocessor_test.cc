/*
 * Tests loading, encoding, joining and undoing segmentation against small models built in memory
 * by a writer or taken from a shared sample. Loading and failure cases read the captured log to
 * tell which check refused the input. Most tests run a table of inputs and expected pieces, and
 * one takes words through encoding, joining and undoing to check their alignment.
 */
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using tools::WordPieceModelWriter;

constexpr char kBow[] = "\xE2\x96\x81";  // ▁
constexpr char kUnk[] = "\xE2\x96\x85";  // ▅

std::unique_ptr<WordPiecePreprocessor> Load(const std::string& model_bytes) {
  // Held by pointer because the class deletes its copy operations and so cannot be returned by
  // value from a named variable.
  auto tokenizer = std::make_unique<WordPiecePreprocessor>();
  // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void. After a
  // failed load the test goes on with the tokenizer.
  EXPECT_TRUE(tokenizer->LoadFromPbStr(model_bytes));
  return tokenizer;
}

std::unique_ptr<WordPiecePreprocessor> LoadSample() {
  return Load(tools::SampleWordPieceModel().SerializeAsString());
}

std::vector<std::string> Encoded(const WordPiecePreprocessor& tokenizer, const std::string& word) {
  std::vector<std::string> out;
  EXPECT_TRUE(tokenizer.Encode(word, &out)) << word;
  return out;
}

TEST(WordPiecePreprocessorTest, LoadingChecksTheMarkSymbols) {
  using Edit = std::function<void(WordPieceModelWriter*)>;
  // Each edit changes one thing in a fresh writer. Replacing symbol 0 removes the sole word-start
  // mark, while putting U+2585 at 7 adds a second unknown mark.
  const struct {
    const char* name;
    Edit edit;
    const char* error;  // nullptr: loads
  } kCases[] = {
      {"marks and letters", [](WordPieceModelWriter* w) { w->AddUnit("a"); }, nullptr},
      {"two unknown marks", [](WordPieceModelWriter* w) { w->SetSymbol(7, kUnk); },
       "Model contains 2 UNKCHAR, expected 1."},
      {"no word-start mark", [](WordPieceModelWriter* w) { w->SetSymbol(0, "a"); },
       "Model contains 0 BOWCHAR; expected 1."},
      {"a double mark is not the mark",
       [](WordPieceModelWriter* w) { w->SetSymbol(0, std::string(kBow) + kBow); },
       "Model contains 0 BOWCHAR; expected 1."},
      {"unknown mark inside a symbol",
       [](WordPieceModelWriter* w) { w->SetSymbol(7, std::string("a") + kUnk); },
       "Symbols may not contain UNKCHAR: w=a\xE2\x96\x85"},
      {"no symbols", [](WordPieceModelWriter* w) { w->mutable_pb()->clear_symbolset();
                                                   // The expected message is logged after the model's
                                                   // own load has succeeded, so this case reaches the
                                                   // symbol check, unlike the one that does not parse.
                                                   w->mutable_pb()->clear_string2symbol(); },
       "Empty model."},
      {"does not parse", [](WordPieceModelWriter* w) { w->mutable_pb()->clear_int_value(); },
       "Failed loading from pb str."},
      {"delimiters cut the marks apart", [](WordPieceModelWriter* w) { w->SetUnitDelimiters("\x81"); },
       "Unit delimiters may not hold a byte of BOWCHAR or UNKCHAR."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WordPieceModelWriter writer;
    c.edit(&writer);
    // Created anew for each case and before loading, so a message from an earlier case cannot
    // satisfy the check.
    tools::LogCapture log;
    WordPiecePreprocessor tokenizer;
    EXPECT_EQ(tokenizer.LoadFromPbStr(writer.Serialize()), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error)) << c.error;
    } else {
      // The three symbols are the two marks and "a". U+2585 is left out of the known characters,
      // which leaves two.
      EXPECT_TRUE(log.Contains(google::GLOG_INFO, "Symbols=3 chars=2"));
    }
  }
}

TEST(WordPiecePreprocessorTest, EncodeMarksWordsAndRestoresUnknownCharacters) {
  const auto tokenizer = LoadSample();
  // In "Über" the model sees "▁▅ber" and the lone ▅ part turns back into Ü. The empty word still
  // yields one piece, since the mark is put in front before the model runs.
  const struct {
    const char* word;
    std::vector<std::string> pieces;
  } kCases[] = {
      {"the", {"▁the"}},
      {"there", {"▁the", "r", "e"}},
      {"thing", {"▁th", "ing"}},
      {"he", {"▁he"}},
      {"a", {"▁a"}},
      // Unknown characters come back unchanged, each in its place.
      {"héllo", {"▁", "h", "é", "l", "l", "o"}},
      {"ñé", {"▁", "ñ", "é"}},
      {"Über", {"▁", "Ü", "b", "er"}},
      {"a▅", {"▁a", "▅"}},
      // Exception words stay whole and unmarked.
      {"N.Y.", {"N.Y."}},
      {"2024", {"2024"}},
      {"", {"▁"}},
  };
  for (const auto& c : kCases) {
    EXPECT_THAT(Encoded(*tokenizer, c.word), ElementsAreArray(c.pieces)) << c.word;
  }
  // Encoding appends.
  std::vector<std::string> out = {"kept"};
  // The earlier element must survive, and the pieces of both words follow it in order.
  ASSERT_TRUE(tokenizer->Encode(std::vector<std::string>{"the", "thing"}, &out));
  EXPECT_THAT(out, ElementsAre("kept", "▁the", "▁th", "ing"));
}

TEST(WordPiecePreprocessorTest, EncodeFailuresKeepWhatWasAppended) {
  WordPieceModelWriter writer;
  writer.AddUnit("a");
  writer.AddUnit("q");
  writer.AddUnit("z");
  // "ß" is a known character (it is in a symbol) but not a unit.
  writer.SetSymbol(10, "ß");
  // A rule that makes the unknown mark out of known units.
  writer.AddRule(writer.IdOf("q"), writer.IdOf("z"), writer.IdOf(kUnk));
  const auto tokenizer = Load(writer.Serialize());
  tools::LogCapture log;
  std::vector<std::string> out;
  // "a" gives the two pieces that remain. "aß" is 3 bytes, and its ß passes as known, so no
  // placeholder replaces it and the model itself fails. Nothing from that word is appended, and
  // the last "a" is not tried.
  EXPECT_FALSE(tokenizer->Encode(std::vector<std::string>{"a", "aß", "a"}, &out));
  EXPECT_THAT(out, ElementsAre("▁", "a"));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "EncodeSingle failed for a word of 3 bytes"));

  out.clear();
  // The rule turns q and z into ▅, so the parts are ▁, a, ▅ while no character was replaced. The
  // first two are already in the output when the third finds nothing to restore.
  EXPECT_FALSE(tokenizer->Encode("aqz", &out));
  EXPECT_THAT(out, ElementsAre("▁", "a"));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "UNKCHAR substitution failed for a word of 3 bytes: 3 parts, 0 "
                           "replaced characters"));
  // No word reaches the log.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "aqz"), 0);
  // An empty list succeeds without touching the output, which still holds the pieces of the failed
  // word.
  EXPECT_TRUE(tokenizer->Encode(std::vector<std::string>{}, &out));
}

TEST(WordPiecePreprocessorTest, JoinUnkCharsJoinsRunsOfUnknownSubTokens) {
  const auto tokenizer = LoadSample();
  EXPECT_FALSE(tokenizer->ContainsUnkChar(""));
  // The word-start mark counts as known, because loading adds it to the set; otherwise every
  // marked piece would look unknown.
  EXPECT_FALSE(tokenizer->ContainsUnkChar("▁the"));
  EXPECT_TRUE(tokenizer->ContainsUnkChar("é"));
  EXPECT_TRUE(tokenizer->ContainsUnkChar("abé"));
  EXPECT_TRUE(tokenizer->ContainsUnkChar("▅"));
  EXPECT_TRUE(tokenizer->ContainsUnkChar("A"));
  // The third case shows both ends of a run: the two marks between é and ñ are dropped, while the
  // one after ñ stays because b, a known piece, follows. A single unknown piece is no run, so its
  // neighbouring marks stay too.
  const struct {
    std::vector<std::string> before;
    bool joined;
    std::vector<std::string> after;
  } kCases[] = {
      {{"▁a", "é", "ñ", "b"}, true, {"▁a", "éñ", "b"}},
      {{"é", "▁", "ñ"}, true, {"éñ"}},
      {{"é", "▁", "▁", "ñ", "▁", "b", "Ü", "Ö"}, true, {"éñ", "▁", "b", "ÜÖ"}},
      {{"é", "▁", "b"}, false, {"é", "▁", "b"}},
      {{"▁", "é", "▁"}, false, {"▁", "é", "▁"}},
      {{"é"}, false, {"é"}},
      {{}, false, {}},
  };
  for (const auto& c : kCases) {
    // Joining edits the list in place, so each case works on a copy.
    std::vector<std::string> tokens = c.before;
    EXPECT_EQ(tokenizer->JoinUnkChars(&tokens), c.joined);
    EXPECT_EQ(tokens, c.after);
  }
}

TEST(WordPiecePreprocessorTest, WordsBecomeIdsAndJoinBackWithTheirAlignment) {
  const auto tokenizer = LoadSample();
  const std::vector<std::string> words = {"the", "thing", "héllo", "N.Y.", "there"};
  std::vector<std::string> pieces;
  ASSERT_TRUE(tokenizer->Encode(words, &pieces));
  // Changes nothing here: é is the sole unknown piece in its neighbourhood, with "h" and "l"
  // around it.
  tokenizer->JoinUnkChars(&pieces);
  std::vector<std::string> joined;
  std::vector<int32_t> starts;
  WordPiecePreprocessor::UndoSegmentation(pieces, &joined, &starts);
  // The exception word joins the word before it, as it carries no mark.
  EXPECT_THAT(joined, ElementsAre("the", "thing", "hélloN.Y.", "there"));
  // The pieces are ▁the, ▁th, ing, ▁, h, é, l, l, o, N.Y., ▁the, r, e. Words therefore start at 0,
  // 1, 3 and 10, and N.Y. at 9 gets no start of its own.
  EXPECT_THAT(starts, ElementsAre(0, 1, 3, 10));
  EXPECT_EQ(pieces[starts[2]], "▁");

  // The model's ids of the marked words.
  const WordPieceModel& model = tokenizer->model();
  std::vector<int> ids;
  // The mark is written out because the tokenizer's Encode adds it, not the model.
  ASSERT_TRUE(model.EncodeSingle("▁thing", &ids, 0));
  std::vector<std::string> texts;
  ASSERT_TRUE(model.EncodeSingle("▁thing", &texts, 0));
  EXPECT_THAT(texts, ElementsAre("▁th", "ing"));
  EXPECT_EQ(ids.size(), 2u);
}

TEST(WordPiecePreprocessorTest, UnicodeCharToUTF8) {
  EXPECT_EQ(UnicodeCharToUTF8('a'), "a");
  EXPECT_EQ(UnicodeCharToUTF8(0x2581), "▁");
  EXPECT_EQ(UnicodeCharToUTF8(0x1F600), "\xF0\x9F\x98\x80");
  // 0xD800 is a surrogate and 0x110000 lies just past the last code point, 0x10FFFF. Neither is a
  // valid character, so each becomes a space.
  EXPECT_EQ(UnicodeCharToUTF8(0xD800), " ");
  EXPECT_EQ(UnicodeCharToUTF8(0x110000), " ");
}

TEST(WordPiecePreprocessorTest, UndoSegmentationJoinsPiecesAtTheWordStartMark) {
  const struct {
    std::vector<std::string> pieces;
    std::vector<std::string> words;
    std::vector<int32_t> starts;
  } kCases[] = {
      {{}, {}, {}},
      {{"▁the", "▁hous", "es"}, {"the", "houses"}, {0, 1}},
      // The first piece starts a word even without the mark.
      {{"pre", "fix", "▁word"}, {"prefix", "word"}, {0, 2}},
      // A bare mark starts an empty word that later pieces continue.
      {{"▁", "x", "▁", "▁y"}, {"x", "", "y"}, {0, 2, 3}},
      // Multi-byte text after the mark is kept whole.
      {{"▁grü", "ße", "▁▅"}, {"grüße", "▅"}, {0, 2}},
  };
  for (const auto& c : kCases) {
    // Both outputs start with stale content to prove that they are replaced, even when the input
    // is empty.
    std::vector<std::string> words = {"stale"};
    std::vector<int32_t> starts = {7};
    WordPiecePreprocessor::UndoSegmentation(c.pieces, &words, &starts);
    EXPECT_THAT(words, ElementsAreArray(c.words));
    EXPECT_THAT(starts, ElementsAreArray(c.starts));
    std::vector<std::string> without_starts;
    WordPiecePreprocessor::UndoSegmentation(c.pieces, &without_starts, nullptr);
    // Leaving out the start indexes must not change the words.
    EXPECT_EQ(without_starts, words);
  }
}

TEST(WordPiecePreprocessorTest, UndoSegmentationOfTextsAndLists) {
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(std::vector<std::string>{"▁a", "b", "▁c"}),
            "ab c");
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation("▁the ▁hous es"), "the houses");
  // Two spaces leave an empty piece between them, which adds nothing.
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation("▁a  b"), "ab");
  // Splitting an empty text gives one empty piece, hence one empty word, which joins to an empty
  // string.
  EXPECT_EQ(WordPiecePreprocessor::UndoSegmentation(""), "");
  EXPECT_EQ(std::string(WordPiecePreprocessor::kBOWSTR), "▁");
  EXPECT_EQ(std::string(WordPiecePreprocessor::kUNKSTR), "▅");
}

TEST(WordPiecePreprocessorDeathTest, MissingWordsOutputIsAProgrammingError) {
  // The CHECK aborts the process, so this runs as a death test, which matches the pattern against
  // the error output of a child process.
  EXPECT_DEATH(WordPiecePreprocessor::UndoSegmentation(std::vector<std::string>{"▁a"}, nullptr,
                                                       nullptr),
               "tokens_after");
}

}  // namespace
}  // namespace nlp
