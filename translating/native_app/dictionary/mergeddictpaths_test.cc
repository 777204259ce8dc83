/*
 * Checks the two sentence paths, the restoring of joined words and ellipses, and the dictionary's
 * romanization, mostly on a small German-English dictionary, with fakes in place of the decoder,
 * the text processing, the lexicon and the Chinese script converter. The fixture gives the fakes
 * to the engine's state and keeps pointers to them, so that a test can read after a call what each
 * decoder was given, on which threads, and what the preprocessor saw. Those records grow with each
 * call, so expectations after a second call in a test include the first one's entries. The tests
 * of joins and ellipses are tables of plain strings and need no state.
 */
#include "translating/native_app/dictionary/mergeddictpaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/synchronization/mutex.h"
#include "tools/testing/log_capture.h"
#include "translating/native_app/dictionary/test_dictionary.h"
#include "translating/native_app/dictionary/testing/engine_fakes.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::GERMAN;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using fakes::FakeTextProcessing;
using fakes::GreedyDecoder;

// A lexicon held in a map from the exact query text to its entries by kind. It gives the path
// three different outcomes to handle: entries, an empty answer, and an error status.
class FakeLexicon : public LexiconLookup {
 public:
  using Entries = absl::flat_hash_map<std::string, std::vector<std::string>>;
  FakeLexicon(std::string source_language, std::map<std::string, Entries> entries)
      : source_language_(std::move(source_language)), entries_(std::move(entries)) {}
  absl::string_view GetSourceLanguage() const override { return source_language_; }
  absl::StatusOr<Entries> Lookup(absl::string_view text) const override {
    queries.emplace_back(text);
    // The one query that fails. The path has to log the error and report the sentence as
    // unanswered.
    if (text == "kaputt") return absl::DataLossError("broken entry");
    const auto it = entries_.find(std::string(text));
    // An unknown text is a successful lookup with no entries, not an error, so nothing is logged
    // for it.
    return it == entries_.end() ? Entries() : it->second;
  }
  absl::StatusOr<std::string> GetBuildDate() const override { return std::string(); }
  // Mutable because Lookup is const; it holds the texts as they arrive, after any script
  // conversion by the path.
  mutable std::vector<std::string> queries;

 private:
  std::string source_language_;
  std::map<std::string, Entries> entries_;
};

// Converts between 们 (simplified) and 們 (traditional).
class FakePathsConverter : public ChineseScriptConverter {
 public:
  // Converts in place and notes the direction even where the text has nothing to replace, so the
  // list counts the calls and not just the changes.
  bool ConvertString(std::string* text, ChineseScriptDirection direction) const override {
    directions.push_back(direction);
    *text = direction == ChineseScriptDirection::kSimplifiedToTraditional
                ? absl::StrReplaceAll(*text, {{"们", "們"}})
                : absl::StrReplaceAll(*text, {{"們", "们"}});
    return true;
  }
  mutable std::vector<ChineseScriptDirection> directions;
};

// Builds the rules through their serialized form, as the engine reads them. A text that does not
// parse ends the test at value().
std::unique_ptr<offline::STTRapidResponse> Rules(
    const std::vector<std::pair<std::string, std::string>>& rules) {
  offline::STTRapidResponseRules file;
  for (const auto& [source, target] : rules) {
    auto* rule = file.add_rules();
    rule->set_source(source);
    rule->set_target(target);
  }
  return offline::STTRapidResponse::Create(file.SerializeAsString()).value();
}

class PathsTest : public ::testing::Test {
 protected:
  // Also called by hand in the middle of a test to start again: it replaces the dictionary, its
  // state and the decoders, so pointers taken from decoders_ before such a call must not be used
  // after it.
  void SetUp() override {
    d_ = BuildGermanEnglishDictionary();
    dict_ = std::make_unique<TestDictionary>(std::vector<std::string>{d_.file}, "de", "en");
    ASSERT_TRUE(dict_->ok());
    MergedDictState& s = dict_->state();
    s.src_language = GERMAN;
    s.trg_language = ENGLISH;
    s.decoder_options_version = 256;
    s.is_pbmt_supported = true;
    for (int k = 0; k < kNumPbmtDecoders; ++k) {
      auto decoder = std::make_unique<GreedyDecoder>();
      // The plain pointer has to be taken before the move on the next line, which leaves `decoder`
      // empty.
      decoders_[k] = decoder.get();
      s.pbmt_decoders[k] = std::move(decoder);
    }
    processing_ = std::make_shared<FakeTextProcessing>();
    s.text_processing = processing_;
  }
  MergedDictState& state() { return dict_->state(); }

  GermanEnglishDictionary d_;
  std::unique_ptr<TestDictionary> dict_;
  // Not owned: the decoders belong to the state inside dict_ and live as long as it does.
  GreedyDecoder* decoders_[kNumPbmtDecoders] = {};
  // Shared with the state, so a test can still read the record after it has set the state's
  // text_processing to null.
  std::shared_ptr<FakeTextProcessing> processing_;
};

// --- STT path

TEST_F(PathsTest, RulesThenLexiconThenDictionary) {
  const FakeLexicon::Entries hello = {{"human_quality", {"hi", "hello"}}};
  const FakeLexicon::Entries noun_only = {{"noun", {"cat"}}};
  const FakeLexicon::Entries empty_quality = {{"human_quality", {}}};
  struct Case {
    const char* what;
    bool rules;
    bool lexicon;
    const char* sentence;
    const char* before;  // null: not answered
    const char* after;
  };
  // A lexicon that is present shuts out the dictionary even when it has no answer: "katze" is
  // unanswered with the lexicon, which has only a "noun" entry for it, and "cat" without one. Of
  // several "human_quality" answers the first is taken: "hi", not "hello".
  const Case cases[] = {
      // The rules see the sentence normalized for matching.
      {"rule", true, true, "Guten Morgen", "good morning", "Good morning"},
      {"rule over lexicon", true, true, "hallo", "servus", "Servus"},
      {"lexicon", false, true, "hallo", "hi", "Hi"},
      {"lexicon without an answer", true, true, "katze", nullptr, nullptr},
      {"lexicon with an empty answer list", true, true, "der alte mann", nullptr, nullptr},
      {"failed lexicon lookup", true, true, "kaputt", nullptr, nullptr},
      {"dictionary", true, false, "Der alte Mann", "the elderly man", "The elderly man"},
      {"dictionary alone", false, false, "katze", "cat", "Cat"},
      {"nothing", true, false, "haus", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    state().stt_rapid_response = c.rules ? Rules({{"guten morgen", "good morning"},
                                                  {"hallo", "servus"}})
                                         : nullptr;
    state().offline_dictionary =
        c.lexicon ? std::make_unique<FakeLexicon>(
                        "de", std::map<std::string, FakeLexicon::Entries>{
                                  {"hallo", hello},
                                  {"katze", noun_only},
                                  {"der alte mann", empty_quality}})
                  : nullptr;
    tools::LogCapture log;
    // Preset so that the checks below can tell an output left alone from one that was cleared: an
    // unanswered sentence must change neither string.
    std::string before = "untouched";
    std::string after = "untouched";
    EXPECT_EQ(TranslateOneSentenceSTT(state(), c.sentence, &before, &after), c.before != nullptr)
        << c.what;
    EXPECT_EQ(before, c.before == nullptr ? "untouched" : c.before) << c.what;
    EXPECT_EQ(after, c.after == nullptr ? "untouched" : c.after) << c.what;
    // Only this case is checked for its log line; the failed lookup is reported there and
    // otherwise looks to the caller like any unanswered sentence.
    if (std::string(c.sentence) == "kaputt") {
      EXPECT_THAT(log.Texts(google::GLOG_ERROR), ElementsAre("DATA_LOSS: broken entry"));
    }
  }
}

TEST(ChineseSttTest, SentencesMeetRulesAndLexiconInTheirScript) {
  MergedDictState state;
  state.trg_language = ENGLISH;
  auto converter = std::make_unique<FakePathsConverter>();
  // Taken before the converter moves into the state, which owns it from then on.
  const FakePathsConverter* c2c = converter.get();
  state.c2c_converter = std::move(converter);

  // A traditional-Chinese pair: the rules are written in traditional script.
  state.src_lang = "zh-Hant";
  state.stt_rapid_response = Rules({{"我們", "we"}});
  std::string before;
  std::string after;
  EXPECT_TRUE(TranslateOneSentenceSTT(state, "我们", &before, &after));
  EXPECT_EQ(before, "we");
  EXPECT_EQ(after, "we");  // no text processing: passed through
  EXPECT_THAT(c2c->directions, ElementsAre(ChineseScriptDirection::kSimplifiedToTraditional));

  // Without rules, the lexicon's own source language decides the script:
  // simplified.
  state.stt_rapid_response.reset();
  auto lexicon = std::make_unique<FakeLexicon>(
      "zh", std::map<std::string, FakeLexicon::Entries>{{"我们", {{"human_quality", {"us"}}}}});
  const FakeLexicon* lexicon_view = lexicon.get();
  state.offline_dictionary = std::move(lexicon);
  EXPECT_TRUE(TranslateOneSentenceSTT(state, "我們", &before, &after));
  EXPECT_EQ(before, "us");
  // One query, already in simplified script although the sentence came in traditional.
  EXPECT_THAT(lexicon_view->queries, ElementsAre("我们"));
  // The list covers both calls, one conversion each. The second call goes straight to the
  // lexicon's script: without rules there is no conversion to the pair's traditional script first.
  EXPECT_THAT(c2c->directions, ElementsAre(ChineseScriptDirection::kSimplifiedToTraditional,
                                           ChineseScriptDirection::kTraditionalToSimplified));
}

// --- phrase-based path

std::vector<absl::string_view> Views(const std::vector<std::string>& texts) {
  return std::vector<absl::string_view>(texts.begin(), texts.end());
}

// Built once and not destroyed, so views of it hold for the whole run. Tests refer to the
// sentences by index: 8 is the empty one, and 0 and 4 differ by capitals and the full stop, which
// decides whether the whole-input answer applies.
const std::vector<std::string>& TenSentences() {
  static const auto* const sentences = new std::vector<std::string>{
      "Der alte Mann.",  "Hund nein Haus", "xyz abc",       "Katze, Hund.", "der alte mann",
      "Ja, Haus.",       "alte Katze",     "Mann mann",     "",             "grüße"};
  return *sentences;
}

TEST_F(PathsTest, OneDecoderInIndexOrder) {
  const std::vector<std::string>& texts = TenSentences();
  const std::vector<absl::string_view> sentences = Views(texts);
  const std::vector<int> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Filled with "x" so that the empty result of sentence 8 shows that its slot was written, not
  // skipped.
  std::vector<std::string> before(10, "x");
  std::vector<std::string> after(10, "x");
  TranslateSentencesPB(state(), DecoderWorkerOption(nullptr, 1), sentences, indices, &before,
                       &after);
  // The two spaces in sentence 1 come from the joining: "the dog", the empty target of "nein" and
  // "house", with a single space between neighbours. In "old the cat" each word is its own phrase
  // and the source order stays.
  EXPECT_THAT(before, ElementsAreArray<std::string>({
                          "the old man .",
                          "the dog  house",  // "nein" has the empty translation
                          "xyz abc",         // unknown words pass through
                          "the cat , the dog .",
                          "the elderly man",  // the whole input: its whole-input answer
                          "ja , house .",
                          "old the cat",
                          "man man",
                          "",
                          "greetings",
                      }));
  // The fake postprocessing writes the first letter large whatever the source has ("xyz abc"
  // becomes "Xyz abc") and draws punctuation to the word before, but leaves the double space of
  // sentence 1.
  EXPECT_THAT(after, ElementsAreArray<std::string>({
                         "The old man.", "The dog  house", "Xyz abc", "The cat, the dog.",
                         "The elderly man", "Ja, house.", "Old the cat", "Man man", "",
                         "Greetings"}));
  // The decoder saw the dictionary's spellings of the preprocessed words.
  EXPECT_THAT(decoders_[0]->decoded(),
              ElementsAreArray<std::string>({"der alte mann .", "hund nein haus", "xyz abc",
                                             "katze , hund .", "der alte mann", "ja , haus .",
                                             "alte katze", "mann mann", "", "grüße"}));
  // Without a pool only the state's first decoder may be used.
  for (int k = 1; k < kNumPbmtDecoders; ++k) EXPECT_TRUE(decoders_[k]->decoded().empty());
  // The record is the language's number, the preprocessing string and the sentence with its
  // capitals still there: lower-casing is left to the preprocessing.
  EXPECT_EQ(processing_->preprocessed()[0], absl::StrCat(GERMAN, "|upp:b2a|Der alte Mann."));
}

TEST_F(PathsTest, FourDecodersGiveWhatOneGives) {
  const std::vector<std::string>& texts = TenSentences();
  const std::vector<absl::string_view> sentences = Views(texts);
  // Deliberately out of order, so that a result stored by its place in this list instead of by its
  // sentence's index would land in the wrong slot.
  const std::vector<int> indices = {9, 7, 5, 3, 1, 0, 2, 4, 6, 8};
  std::vector<std::string> one_before(10), one_after(10);
  TranslateSentencesPB(state(), DecoderWorkerOption(nullptr, 1), sentences, indices, &one_before,
                       &one_after);
  // What the decoder sees of each sentence.
  std::map<int, std::string> input_of;
  // The decoder's record follows the index list, so entry j belongs to sentence indices[j]; with j
  // = 0 that is sentence 9, "grüße". This must be read before SetUp replaces the decoders.
  for (size_t j = 0; j < indices.size(); ++j) {
    input_of[indices[j]] = decoders_[0]->decoded()[j];
  }

  SetUp();  // fresh decoders
  // Eight workers are offered, but the count is the smallest of 8 workers, 10 sentences and 4, so
  // four decoders run.
  util::ThreadPool pool("pbmt", 8);
  std::vector<std::string> before(10), after(10);
  TranslateSentencesPB(state(), DecoderWorkerOption(&pool, 8), sentences, indices, &before,
                       &after);
  EXPECT_EQ(before, one_before);
  EXPECT_EQ(after, one_after);
  // Decoder k decoded the k-th contiguous slice of the index list, in order:
  // 3, 3, 2 and 2 sentences, on the pool's threads.
  const std::vector<std::vector<int>> slices = {{9, 7, 5}, {3, 1, 0}, {2, 4}, {6, 8}};
  for (int k = 0; k < kNumPbmtDecoders; ++k) {
    std::vector<std::string> expected;
    for (int index : slices[k]) expected.push_back(input_of[index]);
    EXPECT_EQ(decoders_[k]->decoded(), expected) << k;
    // The calling thread only waits while the slices are decoded, so its id must appear at none of
    // the decoders.
    EXPECT_EQ(decoders_[k]->threads().count(std::this_thread::get_id()), 0u) << k;
  }
}

TEST_F(PathsTest, DecoderCountsFollowPoolWorkersAndSentences) {
  util::ThreadPool pool("pbmt", 3);
  struct Case {
    util::ThreadPool* pool;
    int workers;
    size_t sentences;
    int decoders;
  };
  // The pool has three threads, yet eight workers and ten sentences give four decoders: the worker
  // count given to the option matters here, not the pool's size. Without a pool the count is 1
  // even with eight workers.
  const Case cases[] = {
      {nullptr, 8, 10, 1}, {&pool, 8, 10, 4}, {&pool, 3, 2, 2},
      {&pool, 3, 1, 1},    {&pool, 2, 10, 2}, {&pool, 1, 10, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecoderWorkerOption(c.pool, c.workers).GetNumPBMTDecoders(c.sentences), c.decoders)
        << c.workers << " " << c.sentences;
  }

  // Two sentences on three workers: one each on decoders 0 and 1; a single
  // sentence with a pool runs on the caller's thread with decoder 0.
  const std::vector<std::string>& texts = TenSentences();
  const std::vector<absl::string_view> sentences = Views(texts);
  std::vector<std::string> before(10), after(10);
  // The count comes from the two indices, not from the ten sentences: the smallest of 3, 2 and 4
  // is 2. Counting the sentences would give 3 and bring in decoder 2, which is checked to be idle.
  TranslateSentencesPB(state(), DecoderWorkerOption(&pool, 3), sentences, {4, 2}, &before,
                       &after);
  EXPECT_THAT(decoders_[0]->decoded(), ElementsAre("der alte mann"));
  EXPECT_THAT(decoders_[1]->decoded(), ElementsAre("xyz abc"));
  EXPECT_TRUE(decoders_[2]->decoded().empty());
  TranslateSentencesPB(state(), DecoderWorkerOption(&pool, 3), sentences, {6}, &before, &after);
  // The first entry is left from the call before; only "alte katze" is new.
  EXPECT_THAT(decoders_[0]->decoded(), ElementsAre("der alte mann", "alte katze"));
  // The earlier call ran on the pool, so this thread's id can only come from the call with the
  // single sentence.
  EXPECT_EQ(decoders_[0]->threads().count(std::this_thread::get_id()), 1u);
  // Results go to the sentence's own index, 6, although it was first in its list.
  EXPECT_EQ(after[6], "Old the cat");
}

TEST_F(PathsTest, EmptyIndexListLeavesTheOutputs) {
  const std::vector<absl::string_view> sentences = Views(TenSentences());
  std::vector<std::string> before(10, "keep");
  std::vector<std::string> after(10, "keep");
  util::ThreadPool pool("pbmt", 4);
  // The smallest of 4 workers, no sentences and 4 would be 0 decoders, so an empty list is tried
  // with a pool as well as without one.
  TranslateSentencesPB(state(), DecoderWorkerOption(&pool, 4), sentences, {}, &before, &after);
  TranslateSentencesPB(state(), DecoderWorkerOption(nullptr, 1), sentences, {}, &before, &after);
  EXPECT_EQ(before, std::vector<std::string>(10, "keep"));
  EXPECT_EQ(after, std::vector<std::string>(10, "keep"));
  EXPECT_TRUE(decoders_[0]->decoded().empty());
}

TEST_F(PathsTest, UnsegmentedScriptsGetASpaceAfterEveryCharacter) {
  struct Case {
    const char* language;
    uint16_t version;
    const char* sentence;
    const char* preprocessed;  // what the preprocessor is given
  };
  // The space goes between characters of the script only: in "ab" followed by two Lao letters,
  // neither the Latin letters nor the step from "b" to the first Lao letter gets one, and none is
  // left at the end.
  const Case cases[] = {
      {"zh", 256, "中文字", "中 文 字"},
      {"zh", 257, "中文字", "中文字"},  // Chinese has a word segmenter
      {"ja", 257, "日本語", "日本語"},
      {"lo", 257, "\u0e81\u0e82", "\u0e81 \u0e82"},
      {"lo", 256, "ab\u0e81\u0e82", "ab\u0e81 \u0e82"},
      {"de", 256, "中文字", "中文字"},
  };
  for (const Case& c : cases) {
    // Only the language code changes; src_language stays GERMAN, which is why the expected records
    // below all start with it. The spacing thus follows the code and the version.
    state().src_lang = c.language;
    state().decoder_options_version = c.version;
    const size_t before = processing_->preprocessed().size();
    std::string output;
    // Called directly with one decoder, so no postprocessing takes part, and each case adds
    // exactly one record to the preprocessor's list.
    TranslateOneSentencePB(state(), *decoders_[0], c.sentence, &output);
    ASSERT_EQ(processing_->preprocessed().size(), before + 1);
    EXPECT_EQ(processing_->preprocessed().back(),
              absl::StrCat(GERMAN, "|upp:b2a|", c.preprocessed))
        << c.language << " " << c.version;
  }
}

// Words the tokenizer cut into pieces (names of manual pages and function
// calls, "HFS+", "#12") come back as the source wrote them; prose keeps the
// translation's spacing, and a piece that is only part of a word in the
// translation is left alone.
TEST(KeepSourceJoinsTest, JoinsThePiecesOfSourceWords) {
  // In the settimeofday case the name and its parenthesis join, but NULL came back as "NADA",
  // which ends the run; the space before "0" stays because the source has white space there too.
  // "Hola , mundo ." stays as it is, since the words beside its signs were translated and no two
  // neighbouring pieces match the source.
  const struct {
    const char* source;
    const char* translation;
    const char* expected;
  } kCases[] = {
      {"See lsblk(8) and man-pages(7).", "Ver lsblk (8) y man-pages (7).",
       "Ver lsblk(8) y man-pages(7)."},
      {"call settimeofday(NULL, 0) first", "llamar settimeofday (NADA, 0) primero",
       "llamar settimeofday(NADA, 0) primero"},
      {"an HFS+ volume", "un HFS + volumen", "un HFS+ volumen"},
      {"a PKCS #12 file", "un PKCS # 12 fichero", "un PKCS #12 fichero"},
      {"I know C++ well.", "Sé C + + bien.", "Sé C++ bien."},
      {"see ldap.conf(5)", "ver ldap . conf (5)", "ver ldap.conf(5)"},
      // Pieces the path translated break the run; what is left still joins.
      {"the file(s) here", "el fichero (s) aquí", "el fichero (s) aquí"},
      {"Hello, world (see below).", "Hola, mundo (ver abajo).", "Hola, mundo (ver abajo)."},
      {"Hello, world.", "Hola , mundo .", "Hola , mundo ."},
      // Whole words only: "a" of "a(1)" is not the end of "casa".
      {"a(1) here", "casa (1) aquí", "casa (1) aquí"},
      {"x+y here", "x + yes here", "x+ yes here"},
      {"x+ y", "x + y", "x+ y"},
      // A run that starts with a sign joins only where it stands alone.
      {"By adding :packadd! lines", "Añadiendo: packadd! líneas", "Añadiendo: packadd! líneas"},
      {"use :packadd! here", "usar : packadd! aquí", "usar :packadd! aquí"},
      {"", "a ( b", "a ( b"},
      // Two signs join beside the piece the source writes them with: the
      // quote after "shell.", not the one after "e.g.".
      {"Write it, e.g. \"type the shell.\"", "Escribirlo, e.g. \"tipo la shell . \"",
       "Escribirlo, e.g. \"tipo la shell.\""},
      {"as follows:[99]", "como sigue: [99]", "como sigue:[99]"},
      {"If no 'file'(s) are given", "Si no 'fichero' (s) son dados",
       "Si no 'fichero'(s) son dados"},
      {"Run it -- or stop?!", "Ejecutarlo - - o parar ? !", "Ejecutarlo -- o parar ?!"},
      {"Use --all", "Usar - - all o x- - y", "Usar --all o x- - y"},
  };
  // For "x+y" against "x + yes" the first two pieces join, but "yes" is not the whole piece "y",
  // so its space stays and the result is "x+ yes".
  for (const auto& c : kCases) {
    EXPECT_EQ(KeepSourceJoins(c.source, c.translation), c.expected) << c.source;
  }
}

// Each join is decided where it stands: the translation of a text is that
// of its parts, whatever else the text holds, so that a join holds however
// often the source's word comes back ("b.c" of "a.b.c.d" is joined beside a
// joined "a.b.c" too), and the time grows with the texts, not with how often
// their pieces repeat.
TEST(KeepSourceJoinsTest, JoinsAreDecidedWhereTheyStand) {
  std::string repeated_source;
  std::string repeated_translation;
  std::string repeated_joined;
  // The source becomes a single word of 160,000 characters, as it has no white space. The
  // semicolon of one round therefore also touches the "Tom" of the next, and the joined text has
  // no space between rounds.
  for (int i = 0; i < 20000; ++i) {
    repeated_source += "Tom&amp;";
    repeated_translation += "Tom & amp ; ";
    repeated_joined += "Tom&amp;";
  }
  const struct {
    std::string source;
    std::string first;
    std::string second;
    std::string expected;  // of the first part, then of the second
  } kCases[] = {
      {"see a.b.c.d", "a . b . c", "b . c . d", "a.b.c|b.c.d"},
      {"the file(s) and man-pages(7)", "man-pages (7)", "el fichero (s)",
       "man-pages(7)|el fichero (s)"},
      {"use :packadd! or :packadd", ": packadd!", "usar : packadd", ":packadd!|usar :packadd"},
      {repeated_source, repeated_translation + "x", "Tom & amp", repeated_joined + " x|Tom&amp"},
  };
  for (const auto& c : kCases) {
    // "entonces" stands in none of the sources, so it breaks any run between the two parts, and
    // neither can lend pieces to the other.
    const std::string joined = KeepSourceJoins(c.source, c.first + " entonces " + c.second);
    const std::string first = KeepSourceJoins(c.source, c.first);
    const std::string second = KeepSourceJoins(c.source, c.second);
    // Fixes the result of each part by itself; the next check then demands the same of the
    // combined text. The source is cut to 40 characters so that a failure of the long case stays
    // readable.
    EXPECT_EQ(first + "|" + second, c.expected) << c.source.substr(0, 40);
    EXPECT_EQ(joined, first + " entonces " + second) << c.source.substr(0, 40);
  }
}

// The preprocessing writes "…" as three periods and the tokenizer splits
// them from the word before: the translation takes the source's ellipses
// back, character and spacing, where it holds as many.
TEST(KeepSourceEllipsesTest, WritesEllipsesAsTheSourceDoes) {
  // Ellipses are counted on both sides before anything is changed. "Go.. now…" and "Ir .. ahora
  // ..." hold one each, as the pairs of periods do not count, so the last is rewritten and joined
  // to "ahora". "First… then…" holds two against one in its translation, which is then left whole,
  // even its first ellipsis.
  const struct {
    const char* source;
    const char* translation;
    const char* expected;
  } kCases[] = {
      {"Open File…", "Abrir fichero ...", "Abrir fichero…"},
      {"Loading...", "Cargando ...", "Cargando..."},
      {"Loading…", "Cargando...", "Cargando…"},
      {"Wait… then go", "Esperar ... entonces ir", "Esperar… entonces ir"},
      {"one, two, …", "uno, dos, ...", "uno, dos, …"},
      {"… and more", "... y más", "… y más"},
      {"First… then… done", "Primero ... entonces ... hecho", "Primero… entonces… hecho"},
      {"A…", "...", "…"},
      // Nothing to take: no ellipsis in the source, not as many in the
      // translation, runs of periods that are no ellipses.
      {"Open the file.", "Abrir el fichero ...", "Abrir el fichero ..."},
      {"Open…", "Abrir", "Abrir"},
      {"First… then…", "Primero ... entonces", "Primero ... entonces"},
      {"Go....", "Ir ....", "Ir ...."},
      {"Go.. now…", "Ir .. ahora ...", "Ir .. ahora…"},
      {"Read the file .. then…", "Leer el fichero .. entonces ...",
       "Leer el fichero .. entonces…"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(KeepSourceEllipses(c.source, c.translation), c.expected) << c.source;
  }
}

TEST_F(PathsTest, FailedPreAndPostprocessingKeepTheText) {
  const std::vector<std::string> texts = {"Hund #.", "Haus"};
  const std::vector<absl::string_view> sentences = Views(texts);
  std::vector<std::string> before(2), after(2);
  tools::LogCapture log;
  TranslateSentencesPB(state(), DecoderWorkerOption(nullptr, 1), sentences, {0, 1}, &before,
                       &after);
  // The unpreprocessed words are translated; the postprocessor refuses the
  // "#" and the translation stays as decoded.
  EXPECT_THAT(before, ElementsAre("the dog #.", "house"));
  // The refusal concerns its own sentence only: the second is still postprocessed and gets its
  // capital.
  EXPECT_THAT(after, ElementsAre("the dog #.", "House"));
  // The list is exact: one failure of each kind for the first sentence and nothing for "Haus".
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre("PBMT preprocessing failed: INTERNAL: no #",
                          "Postprocessing failed: INTERNAL: no #"));

  // Without text processing both pass through.
  state().text_processing = nullptr;
  // The list given to Views is a temporary that lives until the end of this statement, long enough
  // for the call that reads the views.
  TranslateSentencesPB(state(), DecoderWorkerOption(nullptr, 1), Views({"Hund, Haus"}), {0},
                       &before, &after);
  // The comma stays on its word, so "Hund," is not in the dictionary and passes through, while
  // "Haus" is translated. The missing capital in the second output shows that no postprocessing
  // ran.
  EXPECT_EQ(before[0], "Hund, house");
  EXPECT_EQ(after[0], "Hund, house");
}

TEST_F(PathsTest, TranslationEntriesAndPassThrough) {
  // Positions and lengths count words, not characters: the first phrase covers words 0 to 2 and
  // the second starts at word 3. With "haus" behind it "der alte mann" is not the whole input,
  // hence "the old man" and not "the elderly man".
  const std::vector<TranslationEntry> entries = DoTranslateStringVecAndGetTranslationEntries(
      state(), *decoders_[0], {"der", "alte", "mann", "haus"});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].src_start, 0);
  EXPECT_EQ(entries[0].src_length, 3);
  EXPECT_EQ(entries[0].target, "the old man");
  EXPECT_EQ(entries[1].src_start, 3);
  EXPECT_EQ(entries[1].src_length, 1);
  EXPECT_EQ(entries[1].target, "house");

  // Starts with a leftover entry to show that the call replaces the list instead of adding to it:
  // two words give two entries, not three.
  std::vector<TranslationEntry> identity = {{9, 9, "stale"}};
  // With pass_through set, the targets are the given texts: "Haus" keeps its capital although its
  // number is that of the dictionary's "haus".
  DoTranslate(state(), *decoders_[0], {"der", "Haus"}, {d_.de.at("der"), d_.de.at("haus")},
              &identity, true);
  ASSERT_EQ(identity.size(), 2u);
  EXPECT_EQ(identity[0].target, "der");
  EXPECT_EQ(identity[1].target, "Haus");
}

TEST_F(PathsTest, RomanizationFromTheDictionary) {
  // "cat" has no transliteration and is dropped together with its space.
  EXPECT_EQ(GetTransliteration(state(), "house, dog! cat"), "haus hunt");
  EXPECT_EQ(GetTransliteration(state(), "(dog)[house]{dog}"), "hunt haus hunt");
  // The apostrophe and the grave accent stay inside a word.
  EXPECT_EQ(GetTransliteration(state(), "house's dog`s"), "");
  EXPECT_EQ(GetTransliteration(state(), "HOUSE"), "haus");
  EXPECT_EQ(GetTransliteration(state(), ""), "");

  std::string out;
  TransliterateWithPhrases(state(), "ignored", {"house dog", "cat", "dog"}, &out);
  // The space goes in before a phrase whenever the output is not empty, even if the phrase adds
  // nothing: "haus hunt", then a space for "cat", then a space and "hunt", which leaves two
  // spaces.
  EXPECT_EQ(out, "haus hunt  hunt");
  out = "x";
  // Existing output is kept and continued, not overwritten.
  TransliterateWithPhrases(state(), "", {"dog"}, &out);
  EXPECT_EQ(out, "x hunt");
  TransliterateWithPhrases(state(), "", {}, &out);
  EXPECT_EQ(out, "x hunt");

  // Without segments the two functions differ in form: the appending one leaves its output as it
  // was, the other returns an empty string, even for "dog", which had an answer above.
  state().translit_segments.clear();
  TransliterateWithPhrases(state(), "", {"dog"}, &out);
  EXPECT_EQ(out, "x hunt");
  EXPECT_EQ(GetTransliteration(state(), "dog"), "");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
