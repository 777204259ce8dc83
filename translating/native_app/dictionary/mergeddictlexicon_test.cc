/*
 * Runs the lexicon and romanization code against small in-memory data and checks the exact entries
 * and strings that come back. PackageFixture builds a German-English merged dictionary and loads
 * it into an engine state; the bilingual lexicon is written by LexiconWriter and opened through
 * MakeLexiconLookup; a table stands in for the romanizer's model. FakeConverter makes script
 * conversion visible through a few replacements, and a test puts it into the state when it needs
 * one. A test that uses the fixture has to assert loaded() first, because the constructor records
 * a failed load instead of reporting it.
 */
#include "translating/native_app/dictionary/mergeddictlexicon.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/lexicon/lexicon_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "tools/testing/log_capture.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using tools::MergedDictWriter;
using tools::NgramEntrySpec;
using tools::PackedValue;
using tools::PhraseSpec;

// A German-to-English dictionary whose phrases carry part-of-speech labels.
// Source word: what its translation names.
//   bank    phrase 0: [bank 0 _pos_noun_ _pos_verb_]
//   ufer    phrase 1: [shore 0 _pos_noun_], [bank 0 _pos_proper_noun__]
//   haus    phrase 2 (free layout): [small house 0 _pos_noun_ _pos_unknown_pos_],
//           [house] (no labels)
//   kreis   n-gram 0, whose default is phrase 3: [circle 0 _pos_noun_]
//   rund    n-gram 4 -> n-gram 0 -> phrase 3
//   nichts  the single word "house"
//   klein   n-gram 1, whose default is itself
//   dreh    n-gram 2 -> n-gram 3 -> n-gram 2
//   leer    n-gram 5, whose default names no segment
class PackageFixture {
 public:
  // Builds bottom up, since a segment names numbers of those added before it: words, phrases made
  // of target words, n-grams that default to phrases or to each other, and last the table from
  // source words to all of these. The finished bytes are then copied into words_ and loaded into
  // state_.
  PackageFixture() {
    MergedDictWriter w("de", "en");
    w.AddEncoding({});
    const auto de = w.AddWords(tools::kSharedWordsLangA, {"bank", "ufer", "haus", "kreis", "rund",
                                                          "nichts", "klein", "dreh", "leer"});
    const auto en = w.AddWords(tools::kSharedWordsLangB,
                               {"bank", "shore", "small", "house", "circle", "_pos_noun_",
                                "_pos_verb_", "_pos_unknown_pos_", "_pos_proper_noun__"});
    auto word = [&](const char* text) { return w.WordNumber(en, text); };
    const uint32_t noun = word("_pos_noun_");
    const auto phrases = w.AddPhrases(
        tools::kPhrasesLangB,
        {
            {{{0, {word("bank"), 0, noun, word("_pos_verb_")}}}, false},
            {{{0, {word("shore"), 0, noun}}, {8, {word("bank"), 0, word("_pos_proper_noun__")}}},
             false},
            {{{0, {word("small"), word("house"), 0, noun, word("_pos_unknown_pos_")}},
              {8, {word("house")}}},
             true},
            {{{0, {word("circle"), 0, noun}}}, false},
        },
        tools::FloatCostMap({0.01f, 0.02f, 0.04f, 0}, {0, -5.12f, -76.8f, 0}), {{}, w.Ref(en)});
    std::vector<NgramEntrySpec> ngrams(6);
    // The numbers have to be known before the segment exists, because entries 1 to 4 default to
    // other n-grams or to themselves. They are planned here to follow on from the last phrase
    // number.
    const std::vector<uint32_t> n =
        MergedDictWriter::NgramNumbers(w.Ref(phrases).nextnum, ngrams);
    ngrams[0].default_value = PackedValue(w.EntryNumber(phrases, 3), 0);
    ngrams[1].default_value = PackedValue(n[1], 0);
    ngrams[2].default_value = PackedValue(n[3], 0);
    ngrams[3].default_value = PackedValue(n[2], 0);
    ngrams[4].default_value = PackedValue(n[0], 0);
    // Fits in the 23 target bits, whose largest value is 0x7FFFFF, but lies far above every number
    // assigned here.
    ngrams[5].default_value = PackedValue(0x7FFFF0, 0);
    const auto ngram_segment =
        w.AddNgrams(tools::kNgramsLangB, ngrams, {w.Ref(de), w.Ref(phrases)});
    ngram_numbers_ = n;
    phrase3_ = w.EntryNumber(phrases, 3);
    // Compares the planned numbers with those the writer really gave. If they differed, the
    // defaults would name other entries and the tests would fail for misleading reasons.
    bool numbered_as_planned = true;
    for (size_t i = 0; i < n.size(); ++i) {
      numbered_as_planned &= w.EntryNumber(ngram_segment, i) == n[i];
    }
    auto from = [&](const char* source, uint32_t target) {
      return std::make_pair(w.WordNumber(de, source), PackedValue(target, 0));
    };
    // The table runs from number 2, the first German word, to nextnum, which is exclusive. Its
    // values mix three kinds of target: phrases, n-grams and, for nichts, the plain word number of
    // house.
    w.AddTranslates(tools::kTranslatesLangA, 2, w.Ref(de).nextnum,
                    {from("bank", w.EntryNumber(phrases, 0)),
                     from("ufer", w.EntryNumber(phrases, 1)),
                     from("haus", w.EntryNumber(phrases, 2)), from("kreis", n[0]),
                     from("rund", n[4]), from("nichts", word("house")), from("klein", n[1]),
                     from("dreh", n[2]), from("leer", n[5])},
                    {w.Ref(de), w.Ref(ngram_segment)});
    const std::string bytes = w.Build().value();
    // Storage in 32-bit words gives the package data its alignment. The + 1 makes room for a last
    // partial word.
    words_.resize(bytes.size() / 4 + 1);
    std::memcpy(words_.data(), bytes.data(), bytes.size());
    // The area points into words_, so that vector must not be resized or freed while state_ is in
    // use.
    state_.memory_areas.push_back(
        {reinterpret_cast<const uint8_t*>(words_.data()), static_cast<uint32_t>(bytes.size())});
    // The order matters: completeness is tested on the state that CheckAndSortSegments has
    // accepted, and not at all if that step or the numbering failed.
    loaded_ = numbered_as_planned && CheckAndSortSegments(&state_) &&
              CheckDictionaryComplete(state_);
  }

  // Mutable, so that a test can put a script converter in after loading.
  MergedDictState& state() { return state_; }
  bool loaded() const { return loaded_; }
  const std::vector<uint32_t>& ngram_numbers() const { return ngram_numbers_; }
  uint32_t phrase3() const { return phrase3_; }

  // Gives the first segment of the type in the state's order, or null if there is none.
  const uint8_t* Segment(uint32_t type) const {
    for (const SegmentArea& area : state_.segment_areas) {
      if (SegmentTypeOf(area.start) == type) return area.start;
    }
    return nullptr;
  }

 private:
  std::vector<uint32_t> words_;
  MergedDictState state_;
  bool loaded_ = false;
  std::vector<uint32_t> ngram_numbers_;
  uint32_t phrase3_ = 0;
};

// Simplified "汉" against traditional "漢"; to traditional script, "bank"
// becomes "銀行" too.
class FakeConverter : public ChineseScriptConverter {
 public:
  // Replaces just the strings listed and reports success whatever the text. The bank pair lets a
  // test see the conversion in an English phrase.
  bool ConvertString(std::string* text, ChineseScriptDirection direction) const override {
    if (direction == ChineseScriptDirection::kSimplifiedToTraditional) {
      *text = absl::StrReplaceAll(*text, {{"汉", "漢"}, {"bank", "銀行"}});
    } else {
      *text = absl::StrReplaceAll(*text, {{"漢", "汉"}});
    }
    return true;
  }
};

Lexicon Entries(const MergedDictState& state, const char* text, const char* target = "en") {
  // Starts non-empty, so that an entry left over from here shows up in the result if GetLexicon
  // fails to clear its output.
  Lexicon lexicon = {{"stale", "entry"}};
  GetLexicon(state, text, target, &lexicon);
  return lexicon;
}

TEST(MergedDictLexiconTest, ReadsLabelledPhrasesOfTheWordsTranslation) {
  PackageFixture f;
  ASSERT_TRUE(f.loaded());
  const MergedDictState& state = f.state();
  // One phrase, two labels: an entry for each.
  EXPECT_THAT(Entries(state, "bank"), ElementsAre(Pair("noun", "bank"), Pair("verb", "bank")));
  // Each option's phrase under its own labels, ordered by label.
  EXPECT_THAT(Entries(state, "ufer"),
              ElementsAre(Pair("noun", "shore"), Pair("proper_noun", "bank")));
  // Free layout; several words make one phrase; an option without a 0 slot
  // adds nothing; "_pos_unknown_pos_" is the empty label.
  EXPECT_THAT(Entries(state, "haus"),
              ElementsAre(Pair("", "small house"), Pair("noun", "small house")));
  // Through n-gram defaults, one or two of them.
  EXPECT_THAT(Entries(state, "kreis"), ElementsAre(Pair("noun", "circle")));
  EXPECT_THAT(Entries(state, "rund"), ElementsAre(Pair("noun", "circle")));
  // No entries: a single-word translation, unknown words, a default that
  // names no segment, and chains of defaults that come back to themselves.
  for (const char* text : {"nichts", "baum", "", "leer", "klein", "dreh"}) {
    // The cyclic words end because each entry passed is remembered: dreh goes 2, 3, 2 and stops,
    // and klein stops when entry 1 comes round again.
    EXPECT_THAT(Entries(state, text), IsEmpty()) << text;
  }
}

TEST(MergedDictLexiconTest, TraditionalChineseTargetConvertsPhrasesNotLabels) {
  PackageFixture f;
  ASSERT_TRUE(f.loaded());
  // The death test runs in a child process, so the parent goes on with an intact state. The check
  // fires when the first label makes the conversion of its phrase due.
  EXPECT_DEATH(Entries(f.state(), "bank", "zh-Hant"), "mergeddictstate.c2c_converter");
  f.state().c2c_converter = std::make_unique<FakeConverter>();
  EXPECT_THAT(Entries(f.state(), "bank", "zh-Hant"),
              ElementsAre(Pair("noun", "銀行"), Pair("verb", "銀行")));
  // Simplified Chinese stays as it is.
  EXPECT_THAT(Entries(f.state(), "bank", "zh"),
              ElementsAre(Pair("noun", "bank"), Pair("verb", "bank")));
}

TEST(MergedDictLexiconTest, NgramDefaultsAndPosLabels) {
  PackageFixture f;
  ASSERT_TRUE(f.loaded());
  GenericSegmentAnchor ngrams;
  GenericSegToAnchor(f.Segment(tools::kNgramsLangB), &ngrams);
  // The whole packed value comes back, target and cost together, the cost being 0 here.
  EXPECT_EQ(GetNgramDefault(ngrams, f.ngram_numbers()[0]), PackedValue(f.phrase3(), 0));
  // A single read doesn't follow the chain, so an entry that defaults to itself is no special case
  // at this level; the cycle is GetLexicon's concern.
  EXPECT_EQ(GetNgramDefault(ngrams, f.ngram_numbers()[1]), PackedValue(f.ngram_numbers()[1], 0));
  // Below the segment's first run.
  EXPECT_EQ(GetNgramDefault(ngrams, 1), 0u);

  // The odd cases show the order of the steps. _pos_ is trimmed to _pos before the prefix is
  // looked for, so nothing more is removed. _pos_unknown_pos__ has one underscore too many for the
  // exact match, so it is trimmed and stripped to unknown_pos. A word of underscores alone is
  // trimmed away entirely.
  const std::pair<const char*, const char*> cases[] = {
      {"_pos_noun_", "noun"},   {"_pos_proper_noun__", "proper_noun"},
      {"_pos_unknown_pos_", ""}, {"_pos_", "_pos"},
      {"adj___", "adj"},        {"_pos_x", "x"},
      {"___", ""},              {"", ""},
      {"noun", "noun"},         {"_pos_unknown_pos__", "unknown_pos"},
  };
  for (const auto& [word, label] : cases) EXPECT_EQ(StripPos(word), label) << word;
}

// ------------------------------------------------------------ bilingual lexicon

class FileBytes : public tolvane::device::mt::embedded::FileHandle {
 public:
  // Copies the bytes into 64-bit words so that data() is aligned to 8. Dividing by 8 and adding 1
  // leaves enough room for any length, 20 bytes taking 3 words, and size_ keeps the true length,
  // which the vector's size no longer tells.
  explicit FileBytes(const std::string& bytes) : words_(bytes.size() / 8 + 1), size_(bytes.size()) {
    std::memcpy(words_.data(), bytes.data(), bytes.size());
  }
  const char* data() const override { return reinterpret_cast<const char*>(words_.data()); }
  size_t length() const override { return size_; }

 private:
  std::vector<uint64_t> words_;
  size_t size_;
};

// A failure to write or open the lexicon surfaces at once in value(), not later as a lookup
// without entries. The bytes travel in a shared handle, so the caller has no buffer to keep alive.
std::unique_ptr<LexiconLookup> OpenLexicon(const tools::LexiconWriter& writer, const char* source,
                                           const char* target) {
  return MakeLexiconLookup(offline::dictionary::Dictionary::Create(
                               source, target,
                               std::make_shared<const FileBytes>(writer.Write().value()))
                               .value());
}

TEST(MergedDictLexiconTest, OfflineDictionaryEntriesWithoutWholeSentenceAnswers) {
  MergedDictState state;
  EXPECT_THAT(GetLexiconFromOfflineDictionary("bank", state), IsEmpty());

  tools::LexiconWriter writer("en", "de");
  // The verb is added between the two nouns, so the expected result shows both rules of order:
  // labels are sorted, while Ufer stays ahead of Bank within noun.
  writer.AddXToY("bank", "Ufer", nlp_lex::NOUN)
      .AddXToY("bank", "einzahlen", nlp_lex::VERB)
      .AddXToY("bank", "Bank", nlp_lex::NOUN)
      .AddXToY("hello", "Guten Tag", nlp_lex::HUMAN_QUALITY)
      .AddXToY("hello", "Hallo", nlp_lex::INTERJECTION)
      .AddXToY("broken", "kaputt", 24);
  state.offline_dictionary = OpenLexicon(writer, "en", "de");
  EXPECT_THAT(GetLexiconFromOfflineDictionary("bank", state),
              ElementsAre(Pair("noun", "Ufer"), Pair("noun", "Bank"), Pair("verb", "einzahlen")));
  // Guten Tag is stored under hello too, but its label is human_quality and is skipped; the other
  // label of the same word survives.
  EXPECT_THAT(GetLexiconFromOfflineDictionary("hello", state),
              ElementsAre(Pair("interjection", "Hallo")));
  // The lookup is case-sensitive, and Bank occurs in the lexicon as a translation, not as a source
  // word.
  EXPECT_THAT(GetLexiconFromOfflineDictionary("Bank", state), IsEmpty());

  // The capture has to exist before the lookup that logs.
  tools::LogCapture log;
  EXPECT_THAT(GetLexiconFromOfflineDictionary("broken", state), IsEmpty());
  // Number 24 has no part-of-speech name, so the lookup fails as a whole. Its status text goes to
  // the log, while the caller sees an empty lexicon.
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR,
                           "NOT_FOUND: Cannot convert: 24 to its Part of Speech Name"));
}

TEST(MergedDictLexiconTest, OfflineDictionaryLooksUpInItsOwnScript) {
  tools::LexiconWriter writer("zh-Hant", "en");
  writer.AddXToY("漢字", "Chinese characters", nlp_lex::NOUN);
  MergedDictState state;
  state.c2c_converter = std::make_unique<FakeConverter>();
  // Opened for zh-TW although the file was written for zh-Hant; both name traditional Chinese, and
  // the lexicon's source language decides which script the query is converted to.
  state.offline_dictionary = OpenLexicon(writer, "zh-TW", "en");
  // The fake turns 汉 into 漢 and leaves 字 alone, which makes the query equal to the stored 漢字.
  // Without the conversion the lookup would miss.
  EXPECT_THAT(GetLexiconFromOfflineDictionary("汉字", state),
              ElementsAre(Pair("noun", "Chinese characters")));
}

// ------------------------------------------------------------ transliteration

// Romanizes by table; other tokens in angle brackets.
class TableModel : public translit::api::TranslitModel {
 public:
  explicit TableModel(std::map<std::string, std::string> table) : table_(std::move(table)) {}
  absl::Status Load() override { return absl::OkStatus(); }
  // The brackets show exactly which string the model was handed, so an expected value also proves
  // where the text was cut. A table entry may map to an empty string, which plays a word without a
  // romanization.
  std::string GetTransliteration(absl::string_view text) const override {
    const auto it = table_.find(std::string(text));
    return it != table_.end() ? it->second : "<" + std::string(text) + ">";
  }
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override {
    return {{GetTransliteration(text), 0.0f}};
  }
  std::string Info() const override { return "table"; }

 private:
  std::map<std::string, std::string> table_;
};

// The decoder base's preprocessing: the preprocessor's to-do over the text,
// the surface texts of its segments joined with spaces.
class PreprocessorTextProcessing : public DecoderTextProcessing {
 public:
  // Passes a preprocessor error on to the caller. Otherwise the tokens come back as one string, so
  // "a b" under an upper-casing tokenizer gives "A B".
  absl::StatusOr<std::string> Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                         i18n::languages::Language language,
                                         absl::string_view todo,
                                         absl::string_view text) const override {
    std::vector<nlp::Segment> segments;
    absl::Status status = preprocessor->PreprocessUsingText(nlp::ExtendedPreprocOptions(language),
                                                            todo, text, &segments);
    if (!status.ok()) return status;
    std::vector<std::string> surfaces;
    for (const nlp::Segment& segment : segments) {
      surfaces.push_back(nlp::PreprocUtilities::GetSurfaceText(segment));
    }
    return absl::StrJoin(surfaces, " ");
  }
  absl::StatusOr<std::string> Postprocess(i18n::languages::Language, absl::string_view,
                                          absl::string_view translation) const override {
    return std::string(translation);
  }
};

// The romanizer reads each run between white space whole, with the
// punctuation and joiners written in it, whatever the pair's tokenizer
// make of it: here a tokenizer that upper-cases its tokens.
TEST(MergedDictLexiconTest, TransliteratesWholeWords) {
  // silent and quiet romanize to nothing, which separates the rule for spaces from the number of
  // words.
  const TableModel model({{"silent", ""}, {"quiet", ""}, {"汉字", "hanzi"}});
  MergedDictState state;
  state.text_processing = std::make_shared<PreprocessorTextProcessing>();
  state.extended_preprocessor = std::make_unique<nlp::ExtendedPreprocessor>(
      "PreprocTestCase/upp:mode=tokenize", "", "", "", false, false);
  // Proves first that the state's tokenizer really changes text. The lower-case results below then
  // show that the words reached the model without going through it.
  ASSERT_EQ(*state.text_processing->Preprocess(state.extended_preprocessor.get(),
                                               i18n::languages::ENGLISH, "upp", "a b"),
            "A B");
  struct Case {
    const char* text;
    const char* romanized;
  };
  // Spaces depend on what has been written, not on a word's place. In "silent dog quiet", silent
  // leaves the result empty, so dog gets no space before it; quiet then adds a space and nothing
  // more, which leaves the trailing space. Runs of separators, and separators at either end, make
  // no empty words: " a\tb  c " gives three.
  const Case cases[] = {
      {" a\tb  c ", "<a> <b> <c>"},
      {"a\nb\r\nc", "<a> <b> <c>"},
      {"꽃이-피다 수도입니다.", "<꽃이-피다> <수도입니다.>"},
      // Joiners of an emoji sequence and of a word stay in it.
      {"\U0001F468\u200D\U0001F469 \u0D28\u0D4D\u200D",
       "<\U0001F468\u200D\U0001F469> <\u0D28\u0D4D\u200D>"},
      // A space goes before every word once something was written.
      {"silent quiet", ""},
      {"silent dog quiet", "<dog> "},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreprocessAndTransliterateWithTranslitModel(state, c.text, "en", model),
              c.romanized)
        << c.text;
  }

  // Chinese text is converted to simplified script first, for either code.
  EXPECT_DEATH(PreprocessAndTransliterateWithTranslitModel(state, "漢字", "zh", model),
               "mergeddictstate.c2c_converter.has_value()");
  state.c2c_converter = std::make_unique<FakeConverter>();
  // The table holds 汉字 and not 漢字, so hanzi proves that the conversion ran before the model was
  // asked. The traditional code takes the same path: the direction doesn't depend on the language
  // code.
  for (const char* code : {"zh", "zh-Hant"}) {
    EXPECT_EQ(PreprocessAndTransliterateWithTranslitModel(state, "漢字", code, model), "hanzi");
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
