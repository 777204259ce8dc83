// The translation driver: which path answers each sentence of a request,
// with which execution source, and how the answers come together.
#include "translating/native_app/dictionary/mergeddicttrans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "tools/testing/heap_usage.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"
#include "translating/native_app/dictionary/between_batches.h"
#include "translating/native_app/dictionary/text_rules/long_sentences.h"
#include "translating/native_app/dictionary/test_dictionary.h"
#include "translating/native_app/dictionary/testing/engine_fakes.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"
#include "util/thread/thread_pool.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::GERMAN;
using offline::service::ExecutionInfo;
using offline::service::Source;
using offline::service::SOURCE_DEFAULT;
using offline::service::SOURCE_MIRRAN;
using offline::service::SOURCE_MULTIPLE_SENTENCES;
using offline::service::SOURCE_PBMT_FALLBACK;
using offline::service::SOURCE_PBMT_PRIMARY;
using offline::service::SOURCE_STT;
using offline::service::SOURCE_TOSKAVEL;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Translates each sentence it is given into "nmt <sentence>" (before) and
// "NMT <sentence>" (after); records its calls. With `failure` set it
// writes "partial" and returns the failure. `rewrite` changes each
// sentence first, as a model may change a number or drop a placeholder.
// Sentences listed in `untranslated` are left as they are and reported
// failed; those listed in `copied` are answered with themselves, as a model
// may copy its input.
class FakeNeuralPath : public NeuralSentencePath {
 public:
  struct Call {
    ::util::ThreadPool* pool;
    std::vector<int> indices;
    std::vector<std::string> sentences;
  };
  absl::Status TranslateSentences(const MergedDictState&, ::util::ThreadPool* thread_pool,
                                  const std::vector<absl::string_view>& sentences,
                                  absl::Span<const int> indices, std::vector<std::string>* before,
                                  std::vector<std::string>* after,
                                  std::vector<int>* failed) const override {
    calls.push_back({thread_pool, std::vector<int>(indices.begin(), indices.end()), {}});
    for (int i : indices) {
      calls.back().sentences.emplace_back(sentences[i]);
      if (failure.ok() && untranslated.count(std::string(sentences[i])) != 0) {
        (*before)[i] = (*after)[i] = std::string(sentences[i]);
        failed->push_back(i);
        continue;
      }
      if (copied.count(std::string(sentences[i])) != 0) {
        (*before)[i] = (*after)[i] = std::string(sentences[i]);
        continue;
      }
      const std::string text = absl::StrReplaceAll(sentences[i], rewrite);
      (*before)[i] = failure.ok() ? absl::StrCat("nmt ", text) : "partial";
      (*after)[i] = failure.ok() ? absl::StrCat("NMT ", text) : "partial";
    }
    return failure;
  }
  void KeepWorkingMemory(bool keep) const override {
    keeps.push_back(keep);
    EXPECT_EQ(keep, keeps.size() % 2 == 1) << "true and false in turn";
  }
  mutable std::vector<Call> calls;
  // KeepWorkingMemory's arguments, in order.
  mutable std::vector<bool> keeps;
  absl::Status failure;
  std::set<std::string> untranslated;
  std::set<std::string> copied;
  std::vector<std::pair<std::string, std::string>> rewrite;
};

class FakeTransLexicon : public LexiconLookup {
 public:
  absl::string_view GetSourceLanguage() const override { return "de"; }
  absl::StatusOr<absl::flat_hash_map<std::string, std::vector<std::string>>> Lookup(
      absl::string_view text) const override {
    return absl::flat_hash_map<std::string, std::vector<std::string>>{
        {"noun", {absl::StrCat(text, "-noun")}}};
  }
  absl::StatusOr<std::string> GetBuildDate() const override { return std::string("2017-12-19"); }
};

// Romanizes by wrapping in brackets.
class BracketRomanizer : public translit::api::TranslitModel {
 public:
  absl::Status Load() override { return absl::OkStatus(); }
  std::string GetTransliteration(absl::string_view text) const override {
    return absl::StrCat("[", text, "]");
  }
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view) const override {
    return {};
  }
  std::string Info() const override { return "brackets"; }
};

// Converts between 们 (simplified) and 們 (traditional).
class FakeTransConverter : public ChineseScriptConverter {
 public:
  bool ConvertString(std::string* text, ChineseScriptDirection direction) const override {
    *text = direction == ChineseScriptDirection::kSimplifiedToTraditional
                ? absl::StrReplaceAll(*text, {{"们", "們"}})
                : absl::StrReplaceAll(*text, {{"們", "们"}});
    return true;
  }
};

std::unique_ptr<offline::STTRapidResponse> SttRules(
    const std::vector<std::pair<std::string, std::string>>& rules) {
  offline::STTRapidResponseRules file;
  for (const auto& [source, target] : rules) {
    auto* rule = file.add_rules();
    rule->set_source(source);
    rule->set_target(target);
  }
  return offline::STTRapidResponse::Create(file.SerializeAsString()).value();
}

std::unique_ptr<offline::FallbackToPB> FallbackRules(const std::string& exact_pattern) {
  offline::FallbackToPBRules file;
  auto* rule = file.add_rules()->mutable_sub_str_match();
  rule->set_source_pattern(exact_pattern);
  rule->set_exact_match(true);
  return offline::FallbackToPB::Create(file.SerializeAsString()).value();
}

// The German-English test dictionary with phrase-based support (greedy
// decoders, fake text processing) and the rule "guten tag." -> "good day.".
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dict_ = std::make_unique<TestDictionary>(
        std::vector<std::string>{BuildGermanEnglishDictionary().file}, "de", "en");
    ASSERT_TRUE(dict_->ok());
    MergedDictState& s = state();
    s.src_language = GERMAN;
    s.trg_language = ENGLISH;
    s.is_pbmt_supported = true;
    for (int k = 0; k < kNumPbmtDecoders; ++k) {
      auto decoder = std::make_unique<fakes::GreedyDecoder>();
      decoders_[k] = decoder.get();
      s.pbmt_decoders[k] = std::move(decoder);
    }
    s.text_processing = std::make_shared<fakes::FakeTextProcessing>();
    s.stt_rapid_response = SttRules({{"guten tag.", "good day."}});
  }
  MergedDictState& state() { return dict_->state(); }

  // A neural path of the given generation, returned for inspection.
  FakeNeuralPath* AddNeuralPath(bool first_generation) {
    auto path = std::make_unique<FakeNeuralPath>();
    FakeNeuralPath* view = path.get();
    (first_generation ? state().nmt_v1_decoder : state().offline_translator) = std::move(path);
    return view;
  }

  struct Result {
    absl::Status status;
    std::string translation;
    ExecutionInfo info;
  };
  Result Translate(absl::string_view text, bool split = true) {
    Result r;
    r.status = DoTranslate(state(), "de", "en", text, split, nullptr, &r.translation, nullptr,
                           &r.info, nullptr);
    return r;
  }
  std::vector<Source> SentenceSources(absl::string_view text) {
    std::vector<absl::string_view> sentences;
    translate::sentence_splitter::SentenceSplitter::BreakTextWithStringPiece(text, GERMAN,
                                                                           &sentences);
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<ExecutionInfo> infos;
    EXPECT_TRUE(TranslateSentences(state(), DecoderWorkerOption(nullptr, 1), sentences, &before,
                                   &after, &infos)
                    .ok());
    std::vector<Source> sources;
    for (const ExecutionInfo& info : infos) {
      sources.push_back(info.has_source() ? info.source() : static_cast<Source>(-1));
    }
    return sources;
  }

  std::unique_ptr<TestDictionary> dict_;
  fakes::GreedyDecoder* decoders_[kNumPbmtDecoders] = {};
};

constexpr char kThreeSentences[] = "Guten Tag. Der alte Mann. Xyz abc.";

TEST_F(DriverTest, EachSentenceGoesToThePathThatAnswersIt) {
  struct Case {
    const char* what;
    int neural;  // 0 none, 1 first generation, 2 second generation
    bool fallback;
    std::vector<Source> sources;
    const char* translation;
  };
  const Case cases[] = {
      {"no neural path", 0, true, {SOURCE_STT, SOURCE_PBMT_PRIMARY, SOURCE_PBMT_PRIMARY},
       "Good day. The old man. Xyz abc."},
      {"second generation", 2, false, {SOURCE_STT, SOURCE_TOSKAVEL, SOURCE_TOSKAVEL},
       "Good day. NMT Der alte Mann. NMT Xyz abc."},
      {"second generation with fallback", 2, true,
       {SOURCE_STT, SOURCE_PBMT_FALLBACK, SOURCE_TOSKAVEL},
       "Good day. The old man. NMT Xyz abc."},
      {"first generation with fallback", 1, true,
       {SOURCE_STT, SOURCE_PBMT_FALLBACK, SOURCE_MIRRAN}, "Good day. The old man. NMT Xyz abc."},
  };
  for (const Case& c : cases) {
    SetUp();
    const FakeNeuralPath* neural = c.neural == 0 ? nullptr : AddNeuralPath(c.neural == 1);
    if (c.fallback) state().fallback_to_pb = FallbackRules("der alte mann.");
    EXPECT_EQ(SentenceSources(kThreeSentences), c.sources) << c.what;
    if (neural != nullptr) neural->calls.clear();

    const Result r = Translate(kThreeSentences);
    ASSERT_TRUE(r.status.ok()) << c.what;
    EXPECT_EQ(r.translation, c.translation) << c.what;
    EXPECT_EQ(r.info.source(), SOURCE_MULTIPLE_SENTENCES) << c.what;
    // Each path ran once, for all its sentences; no pool on the request road.
    if (neural != nullptr) {
      ASSERT_EQ(neural->calls.size(), 1u) << c.what;
      EXPECT_EQ(neural->calls[0].pool, nullptr);
      EXPECT_EQ(neural->calls[0].indices,
                (c.fallback ? std::vector<int>{2} : std::vector<int>{1, 2}))
          << c.what;
    }
  }
}

// A line break ends a sentence (a heading or a list item has no full stop)
// and comes back where it stood, blank lines between paragraphs and line
// breaks before the first line and after the last included, from every
// path and in the list form; so do a line's indentation and the tabs and
// runs of spaces between cells, each cell translated on its own. Sentences
// of one line are joined as they stood.
TEST_F(DriverTest, LineBreaksComeBackWhereTheyStood) {
  const struct {
    const char* text;
    const char* phrase_based;
    const char* neural;
  } kCases[] = {
      {"Der alte Mann.\nXyz abc.", "The old man.\nXyz abc.", "NMT Der alte Mann.\nNMT Xyz abc."},
      {"Xyz abc\nDer alte Mann.", "Xyz abc\nThe old man.", "NMT Xyz abc\nNMT Der alte Mann."},
      {"Guten Tag.\n\nDer alte Mann. Xyz abc.\r\n", "Good day.\n\nThe old man. Xyz abc.\r\n",
       "Good day.\n\nNMT Der alte Mann. NMT Xyz abc.\r\n"},
      {"Guten Tag.\r\n  \r\nDer alte Mann.", "Good day.\r\n  \r\nThe old man.",
       "Good day.\r\n  \r\nNMT Der alte Mann."},
      {"\n\nDer alte Mann.\nXyz abc.\n", "\n\nThe old man.\nXyz abc.\n",
       "\n\nNMT Der alte Mann.\nNMT Xyz abc.\n"},
      {"Xyz:\n    Der alte Mann.    abc\n\tMann\n", "Xyz:\n    The old man.    Abc\n\tMan\n",
       "NMT Xyz:\n    NMT Der alte Mann.    NMT abc\n\tNMT Mann\n"},
      {"Mann\tDer alte Mann.\t\tXyz", "Man\tThe old man.\t\tXyz",
       "NMT Mann\tNMT Der alte Mann.\t\tNMT Xyz"},
  };
  for (const int neural : {0, 1, 2}) {
    SetUp();
    if (neural != 0) AddNeuralPath(neural == 1);
    for (const auto& c : kCases) {
      const char* expected = neural == 0 ? c.phrase_based : c.neural;
      const Result r = Translate(c.text);
      ASSERT_TRUE(r.status.ok()) << r.status;
      EXPECT_EQ(r.translation, expected) << neural << ": " << c.text;
      EXPECT_EQ(r.info.source(), SOURCE_MULTIPLE_SENTENCES) << c.text;
      std::vector<std::string> outputs;
      ASSERT_TRUE(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                              {"Guten Tag.", c.text}, &outputs)
                      .ok());
      EXPECT_THAT(outputs, ElementsAre("Good day.", expected)) << neural << ": " << c.text;
    }
  }
}

// A sentence never ends inside code, a comment or a tag, whatever they
// hold (";" and "|" end sentences, and code may hold line breaks); block
// elements (list items, paragraphs, cells) are translated each on its own,
// with their tags where they stood, and inline ones within their sentence.
TEST_F(DriverTest, SentencesEndAtBlockTagsButNeverInsideCode) {
  const struct {
    const char* text;
    std::vector<std::string> sentences;  // as the neural path gets them
    const char* neural;
  } kCases[] = {
      {"Der alte Mann `a | b; c` Xyz abc.", {"Der alte Mann `a | b; c` Xyz abc."},
       "NMT Der alte Mann `a | b; c` Xyz abc."},
      {"Xyz <code>a | b</code> abc <style>p { x: 1; }</style>.",
       {"Xyz <code>a | b</code> abc <style>p { x: 1; }</style>."},
       "NMT Xyz <code>a | b</code> abc <style>p { x: 1; }</style>."},
      {"Xyz <!-- a. b | c --> abc. Der alte Mann.",
       {"Xyz <!-- a. b | c --> abc.", "Der alte Mann."},
       "NMT Xyz <!-- a. b | c --> abc. NMT Der alte Mann."},
      {"Xyz <pre>a.\n\tb;</pre>\nDer alte Mann.", {"Xyz <pre>a.\n\tb;</pre>", "Der alte Mann."},
       "NMT Xyz <pre>a.\n\tb;</pre>\nNMT Der alte Mann."},
      {"<ul><li>Der alte Mann.</li>\n <li><b>Xyz abc</b></li></ul>",
       {"Der alte Mann.", "<b>Xyz abc</b>"},
       "<ul><li>NMT Der alte Mann.</li>\n <li>NMT <b>Xyz abc</b></li></ul>"},
      {"<p>Xyz.<br/>Der alte Mann.</p><td>Mann</td>", {"Xyz.", "Der alte Mann.", "Mann"},
       "<p>NMT Xyz.<br/>NMT Der alte Mann.</p><td>NMT Mann</td>"},
      // A list item's mark stands before its sentence; a word's dash is its own.
      {"* Der alte Mann.\n - Xyz\n\u2022\tabc -x", {"Der alte Mann.", "Xyz", "abc -x"},
       "* NMT Der alte Mann.\n - NMT Xyz\n\u2022\tNMT abc -x"},
      {"-x Mann", {"-x Mann"}, "NMT -x Mann"},
      // Tags alone come back; white space alone is no text.
      {"<br>\n<hr/>", {}, "<br>\n<hr/>"},
      {" \n\t", {}, ""},
  };
  for (const auto& c : kCases) {
    SetUp();
    FakeNeuralPath* neural = AddNeuralPath(/*first_generation=*/false);
    const Result r = Translate(c.text);
    ASSERT_TRUE(r.status.ok()) << c.text << ": " << r.status;
    EXPECT_EQ(r.translation, c.neural) << c.text;
    std::vector<std::string> sentences;
    for (const FakeNeuralPath::Call& call : neural->calls) {
      sentences.insert(sentences.end(), call.sentences.begin(), call.sentences.end());
    }
    EXPECT_EQ(sentences, c.sentences) << c.text;
    std::vector<std::string> outputs;
    ASSERT_TRUE(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                            {c.text}, &outputs)
                    .ok());
    EXPECT_THAT(outputs, ElementsAre(c.neural)) << c.text;
  }
}

TEST_F(DriverTest, ProbeText) {
  struct Case {
    const char* what;
    int neural;  // as above
    std::string timestamp;
    bool lexicon;
    bool pbmt;
    const char* translation;
    Source source;
  };
  const Case cases[] = {
      {"first generation without timestamp", 1, "", false, true, "20171219-0730_N",
       SOURCE_DEFAULT},
      {"first generation", 1, "20240101-1200", true, true, "20240101-1200_N", SOURCE_DEFAULT},
      {"lexicon", 2, "", true, true, "2017-12-19", SOURCE_DEFAULT},
      {"phrase-based", 2, "", false, true, "Zarvobuilddate", SOURCE_PBMT_FALLBACK},
      {"neural only", 2, "", false, false, "NMT zarvobuilddate", SOURCE_TOSKAVEL},
      {"no neural path: any sentence", 0, "", false, true, "Zarvobuilddate", SOURCE_PBMT_PRIMARY},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.neural != 0) AddNeuralPath(c.neural == 1);
    state().nmt_model_timestamp = c.timestamp;
    if (c.lexicon) state().offline_dictionary = std::make_unique<FakeTransLexicon>();
    state().is_pbmt_supported = c.pbmt;
    const Result r = Translate(kDiagnosticProbeText);
    ASSERT_TRUE(r.status.ok()) << c.what;
    EXPECT_EQ(r.translation, c.translation) << c.what;
    ASSERT_TRUE(r.info.has_source()) << c.what;
    EXPECT_EQ(r.info.source(), c.source) << c.what;
  }
}

TEST_F(DriverTest, TextsWithoutSentences) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"truncated character", "Haus \xc3", false},
      {"stray continuation byte", "\x80Haus", false},
      {"encoded surrogate", "\xed\xa0\x80", false},
  };
  for (const Case& c : cases) {
    std::string translation = "stale";
    ExecutionInfo info;
    const absl::Status status = DoTranslate(state(), "de", "en", c.text, true, nullptr,
                                            &translation, nullptr, &info, nullptr);
    EXPECT_EQ(status.ok(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.what;
    }
    EXPECT_EQ(translation, "") << c.what;
    EXPECT_FALSE(info.has_source()) << c.what;
  }
  // A state holding no dictionary echoes the text; no translation output,
  // nothing at all.
  MergedDictState empty;
  std::string translation;
  ASSERT_TRUE(DoTranslate(empty, "de", "en", "Hallo \xff", true, nullptr, &translation, nullptr,
                          nullptr, nullptr)
                  .ok());
  EXPECT_EQ(translation, "Hallo \xff");
  EXPECT_TRUE(DoTranslate(state(), "de", "en", "\xff", true, nullptr, nullptr, nullptr, nullptr,
                          nullptr)
                  .ok());
}

TEST_F(DriverTest, WithoutSplittingTheTextIsOneSentence) {
  const Result r = Translate("Der alte Mann. Xyz abc.", /*split=*/false);
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.translation, "The old man. Xyz abc.");
  EXPECT_EQ(r.info.source(), SOURCE_PBMT_PRIMARY);
  EXPECT_THAT(decoders_[0]->decoded(), ElementsAre("der alte mann . Xyz abc ."));
}

TEST_F(DriverTest, ChineseScriptsAndTransliterations) {
  MergedDictState& s = state();
  s.c2c_converter = std::make_unique<FakeTransConverter>();
  s.stt_rapid_response = SttRules({{"我们", "他们"}});
  s.src_translit_model = std::make_unique<BracketRomanizer>();
  s.trg_translit_model = std::make_unique<BracketRomanizer>();
  // A traditional source is matched in simplified script; a traditional
  // target gets traditional script, while its romanization is made before.
  std::string source_transliteration;
  std::string translation;
  std::string target_transliteration;
  ExecutionInfo info;
  ASSERT_TRUE(DoTranslate(s, "zh-Hant", "zh-Hant", "我們", true, &source_transliteration,
                          &translation, &target_transliteration, &info, nullptr)
                  .ok());
  EXPECT_EQ(translation, "他們");
  EXPECT_EQ(info.source(), SOURCE_STT);
  EXPECT_EQ(source_transliteration, "[我们]");  // romanized in simplified script
  EXPECT_EQ(target_transliteration, "[他们]");

  // Without a target romanizer the dictionary romanizes the translation
  // before postprocessing, phrase by phrase.
  s.trg_translit_model.reset();
  ASSERT_TRUE(DoTranslate(s, "de", "en", "Haus. Hund.", true, nullptr, &translation,
                          &target_transliteration, &info, nullptr)
                  .ok());
  EXPECT_EQ(translation, "House. The dog.");
  EXPECT_EQ(target_transliteration, "haus hunt");
}

// A text of many batches of sentences is romanized whole: its target
// romanization is that of its sentences joined by spaces, with a
// romanizer and with the dictionary's phrases alike.
TEST_F(DriverTest, TargetRomanizationCoversEveryBatch) {
  const std::string kSentence = "Der alte Mann.";
  std::string text = kSentence;
  while (text.size() < 200000) text += " " + kSentence;
  const size_t count = (text.size() + 1) / (kSentence.size() + 1);
  for (const bool model : {true, false}) {
    if (model) state().trg_translit_model = std::make_unique<BracketRomanizer>();
    const auto romanized = [this](absl::string_view source) {
      std::string translation;
      std::string target_transliteration;
      ExecutionInfo info;
      EXPECT_TRUE(DoTranslate(state(), "de", "en", source, true, nullptr, &translation,
                              &target_transliteration, &info, nullptr)
                      .ok());
      return target_transliteration;
    };
    const std::string one = romanized(kSentence);
    ASSERT_FALSE(one.empty()) << model;
    std::string expected = one;
    for (size_t k = 1; k < count; ++k) expected += " " + one;
    EXPECT_EQ(romanized(text), expected) << model;
  }
}

TEST_F(DriverTest, LexiconOnlyForTextsWithoutSpaces) {
  state().offline_dictionary = std::make_unique<FakeTransLexicon>();
  for (const auto& [text, entries] :
       {std::pair<std::string, size_t>{"Haus", 1}, {"Der Hund", 0}}) {
    Lexicon lexicon = {{"stale", "entry"}};
    std::string translation;
    ExecutionInfo info;
    ASSERT_TRUE(
        DoTranslate(state(), "de", "en", text, true, nullptr, &translation, nullptr, &info,
                    &lexicon)
            .ok());
    EXPECT_EQ(lexicon.size(), entries) << text;
    if (entries != 0) {
      EXPECT_THAT(lexicon, ElementsAre(Pair("noun", "Haus-noun")));
    }
  }
}

TEST_F(DriverTest, FailedNeuralPathFallsBackToPhraseBasedOrFails) {
  for (const bool first_generation : {true, false}) {
    SetUp();
    FakeNeuralPath* neural = AddNeuralPath(first_generation);
    neural->failure = absl::InternalError("model broke");
    // With the phrase-based path the neural sentences go there, rule
    // answers stay.
    Result r = Translate("Guten Tag. Der alte Mann.");
    ASSERT_TRUE(r.status.ok()) << r.status;
    EXPECT_EQ(r.translation, "Good day. The old man.");
    EXPECT_EQ(SentenceSources("Guten Tag. Der alte Mann."),
              (std::vector<Source>{offline::service::SOURCE_STT,
                                   offline::service::SOURCE_PBMT_FALLBACK}));
    std::vector<std::string> outputs;
    ASSERT_TRUE(
        DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true, {"Der alte Mann."},
                    &outputs)
            .ok());
    EXPECT_THAT(outputs, ElementsAre("The old man."));

    // Without one the request fails with the neural error, never with empty
    // or partial text as a success.
    state().is_pbmt_supported = false;
    r = Translate("Guten Tag. Der alte Mann.");
    EXPECT_EQ(r.status, absl::InternalError("model broke"));
    EXPECT_EQ(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                          {"Der alte Mann."}, &outputs),
              absl::InternalError("model broke"));
    EXPECT_THAT(outputs, IsEmpty());
  }
}

// A sentence the neural path gives no translation (an unfinished, empty or
// looping decode) is a failure of that sentence alone: it goes to the
// phrase-based path while the others keep their neural answer; without
// that path the request fails instead of answering with the source text.
TEST_F(DriverTest, SentencesTheNeuralPathLeavesUntranslatedFallBackOrFail) {
  for (const bool first_generation : {true, false}) {
    SCOPED_TRACE(first_generation ? "first generation" : "second generation");
    SetUp();
    FakeNeuralPath* neural = AddNeuralPath(first_generation);
    neural->untranslated = {"Der alte Mann."};
    const Source neural_source = first_generation ? SOURCE_MIRRAN : SOURCE_TOSKAVEL;
    Result r = Translate("Guten Tag. Der alte Mann. Xyz abc.");
    ASSERT_TRUE(r.status.ok()) << r.status;
    EXPECT_EQ(r.translation, "Good day. The old man. NMT Xyz abc.");
    EXPECT_EQ(SentenceSources("Guten Tag. Der alte Mann. Xyz abc."),
              (std::vector<Source>{SOURCE_STT, SOURCE_PBMT_FALLBACK, neural_source}));
    r = Translate("Der alte Mann.");
    ASSERT_TRUE(r.status.ok()) << r.status;
    EXPECT_EQ(r.translation, "The old man.");
    EXPECT_EQ(r.info.source(), SOURCE_PBMT_FALLBACK);

    state().is_pbmt_supported = false;
    r = Translate("Guten Tag. Der alte Mann. Xyz abc.");
    EXPECT_EQ(r.status, absl::InternalError("The neural model gave no translation for 1 of 2 "
                                            "sentences, and the package has no other path."));
    EXPECT_EQ(r.translation, "");
    std::vector<std::string> outputs;
    EXPECT_EQ(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                          {"Xyz abc.", "Der alte Mann."}, &outputs)
                  .code(),
              absl::StatusCode::kInternal);
    EXPECT_THAT(outputs, IsEmpty());
  }
}

// Numbers and markup come back byte for byte from every path. A neural
// translation that changed a number is made again with placeholders; one
// that then lost a placeholder goes to the phrase-based path, or without
// one is translated piece by piece. (The fake preprocessing cuts words at
// spaces only: "&quot;Haus&quot;," is one word the dictionary lacks.)
TEST_F(DriverTest, ProtectedSpansComeBackFromEveryPath) {
  constexpr char kSentence[] = "Der alte Mann 1234567890 &quot;Haus&quot;, 14:35:00.";
  constexpr char kMasked[] = "Der alte Mann [1] [2]Haus[3], [4].";
  const std::vector<std::pair<std::string, std::string>> kChangesNumbers = {{"0", "9"}};
  const std::vector<std::pair<std::string, std::string>> kDropsPlaceholder = {{"0", "9"},
                                                                              {"[1]", ""}};
  const struct {
    const char* what;
    int neural;  // 0 none, 1 first generation, 2 second generation
    std::vector<std::pair<std::string, std::string>> rewrite;
    bool phrase_based;
    std::vector<std::string> neural_inputs;
    Source source;
    const char* translation;
  } kCases[] = {
      {"phrase-based", 0, {}, true, {}, SOURCE_PBMT_PRIMARY,
       "The old man 1234567890 &quot;Haus&quot;, 14:35:00."},
      {"neural", 2, {}, true, {kSentence}, SOURCE_TOSKAVEL,
       "NMT Der alte Mann 1234567890 &quot;Haus&quot;, 14:35:00."},
      {"neural, a number changed", 2, kChangesNumbers, true, {kSentence, kMasked},
       SOURCE_TOSKAVEL, "NMT Der alte Mann 1234567890 &quot;Haus&quot;, 14:35:00."},
      {"neural, a placeholder lost", 1, kDropsPlaceholder, true, {kSentence, kMasked},
       SOURCE_PBMT_FALLBACK, "The old man 1234567890 &quot;Haus&quot;, 14:35:00."},
      {"neural, a placeholder lost, no phrase-based path", 2, kDropsPlaceholder, false,
       {kSentence, kMasked, "Der alte Mann", "Haus", ",", "."}, SOURCE_TOSKAVEL,
       "NMT Der alte Mann 1234567890 &quot;NMT Haus&quot;NMT , 14:35:00NMT ."},
  };
  for (const auto& c : kCases) {
    SetUp();
    FakeNeuralPath* neural = c.neural == 0 ? nullptr : AddNeuralPath(c.neural == 1);
    if (neural != nullptr) neural->rewrite = c.rewrite;
    state().is_pbmt_supported = c.phrase_based;
    const Result r = Translate(kSentence);
    ASSERT_TRUE(r.status.ok()) << c.what << ": " << r.status;
    EXPECT_EQ(r.translation, c.translation) << c.what;
    EXPECT_EQ(r.info.source(), c.source) << c.what;
    if (neural == nullptr) continue;
    std::vector<std::string> inputs;
    for (const FakeNeuralPath::Call& call : neural->calls) {
      inputs.insert(inputs.end(), call.sentences.begin(), call.sentences.end());
    }
    EXPECT_EQ(inputs, c.neural_inputs) << c.what;
  }
}

// Nothing tells whether a neural answer for a whole sentence whose words
// tags part kept each element's words in their element: such a sentence
// goes to the phrase-based path, or without one the neural path translates
// the text of each element on its own. A sentence within one element is
// translated whole.
TEST_F(DriverTest, TheNeuralPathTranslatesNoSentenceWhoseWordsTagsPartWhole) {
  const struct {
    const char* text;
    bool phrase_based;
    std::vector<std::string> neural_inputs;
    Source source;
    const char* translation;
  } kCases[] = {
      // (The fake preprocessing cuts words at spaces only: "<b>Der" is no word
      // the dictionary has.)
      {"<b>Der alte</b> Mann.", true, {}, SOURCE_PBMT_FALLBACK, "<b>Der alte</b> man."},
      {"<b>Der alte</b> Mann.", false, {"Der alte", "Mann."}, SOURCE_TOSKAVEL,
       "<b>NMT Der alte</b> NMT Mann."},
      {"Der <i>alte</i> <span class=\"x\">Mann</span>", false, {"Der", "alte", "Mann"},
       SOURCE_TOSKAVEL, "NMT Der <i>NMT alte</i> <span class=\"x\">NMT Mann</span>"},
      {"<b>Der alte Mann.</b>", true, {"<b>Der alte Mann.</b>"}, SOURCE_TOSKAVEL,
       "NMT <b>Der alte Mann.</b>"},
      {"Der alte &amp; Mann.", true, {"Der alte &amp; Mann."}, SOURCE_TOSKAVEL,
       "NMT Der alte &amp; Mann."},
  };
  for (const auto& c : kCases) {
    SetUp();
    FakeNeuralPath* neural = AddNeuralPath(/*first_generation=*/false);
    state().is_pbmt_supported = c.phrase_based;
    const Result r = Translate(c.text);
    ASSERT_TRUE(r.status.ok()) << c.text << ": " << r.status;
    EXPECT_EQ(r.translation, c.translation) << c.text;
    EXPECT_EQ(r.info.source(), c.source) << c.text;
    std::vector<std::string> inputs;
    for (const FakeNeuralPath::Call& call : neural->calls) {
      inputs.insert(inputs.end(), call.sentences.begin(), call.sentences.end());
    }
    EXPECT_EQ(inputs, c.neural_inputs) << c.text;
  }
}

// A neural answer that is its sentence again is no translation: the model
// copied its input, the sentence itself or, after a translation that changed
// a span, the sentence with placeholders (which restored is the sentence).
// It goes to the phrase-based path; without one, it is translated piece by
// piece. A sentence without a letter may well come back as it is.
TEST_F(DriverTest, NeuralAnswersThatCopyTheSentenceAreNoTranslation) {
  const std::vector<std::pair<std::string, std::string>> kChangesNumbers = {{"0", "9"}};
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::string>> rewrite;
    std::set<std::string> copied;
    bool phrase_based;
    Source source;
    const char* translation;
    // Split into sentences (white space between cells would cut this text).
    bool split = true;
  } kCases[] = {
      {"Der alte Mann.", {}, {"Der alte Mann."}, true, SOURCE_PBMT_FALLBACK, "The old man."},
      {"Der alte Mann 1234567890.", kChangesNumbers, {"Der alte Mann [1]."}, true,
       SOURCE_PBMT_FALLBACK, "The old man 1234567890."},
      {"Der  alte\tMann.", {}, {"Der  alte\tMann."}, true, SOURCE_PBMT_FALLBACK,
       "The old man.", /*split=*/false},
      {"Der alte Mann 1234567890.", kChangesNumbers, {"Der alte Mann [1]."}, false,
       SOURCE_TOSKAVEL, "NMT Der alte Mann 1234567890NMT ."},
  };
  for (const auto& c : kCases) {
    SetUp();
    FakeNeuralPath* neural = AddNeuralPath(/*first_generation=*/false);
    neural->rewrite = c.rewrite;
    neural->copied = c.copied;
    state().is_pbmt_supported = c.phrase_based;
    const Result r = Translate(c.text, c.split);
    ASSERT_TRUE(r.status.ok()) << c.text << ": " << r.status;
    EXPECT_EQ(r.translation, c.translation) << c.text;
    EXPECT_EQ(r.info.source(), c.source) << c.text;
  }
}

// The list form hands its sentences to the dispatcher in batches too, and
// each input gets its own sentences' translations back.
TEST_F(DriverTest, ListFormDispatchesLongListsInBatches) {
  // More than a batch of text, with fewer words for the neural path than
  // one call may send it (the rule answers take none).
  std::vector<std::string> texts;
  for (const auto& [sentence, size] : std::vector<std::pair<const char*, size_t>>{
           {"Der alte Mann. ", 18000}, {"Guten Tag. ", 40000}, {"Xyz abc. ", 18000}}) {
    std::string text;
    while (text.size() < size) text += sentence;
    texts.push_back(text);
  }
  const FakeNeuralPath* neural = AddNeuralPath(false);
  std::vector<std::string> expected;
  for (const std::string& text : texts) expected.push_back(Translate(text).translation);
  neural->calls.clear();
  std::vector<std::string> outputs;
  ASSERT_TRUE(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                          {texts[0], texts[1], texts[2]}, &outputs)
                  .ok());
  EXPECT_EQ(outputs, expected);
  EXPECT_GT(neural->calls.size(), 1u);
  for (const auto& call : neural->calls) {
    size_t bytes = 0;
    for (const std::string& sentence : call.sentences) bytes += sentence.size();
    EXPECT_LT(bytes, 2 * 65536u);
  }
}

// A long text lets other work take its turn between its batches. The
// phrase-based path takes it in batches of TranslationBatchBytes(); the
// neural path's batches are bounded by their words too (512 of them, a
// second or two of its model's time), as long as the call's neural budget
// lasts: past it the phrase-based path takes the sentences, and bytes alone
// bound the batches again. The neural path keeps the working memory of one
// batch for the next (runners prepared for long sentences) until the text
// is done.
TEST_F(DriverTest, ANeuralBatchIsBoundedByItsWords) {
  const struct {
    bool neural;
    size_t sentences;  // of four words and some 20 bytes
    size_t pauses;
  } kCases[] = {
      {false, 1000, 0},  // one batch of bytes
      {false, 7000, 2},  // three
      {true, 100, 0},    // one batch of 400 words
      {true, 1000, 7},   // eight of 128 sentences
      // 16 of 128 sentences spend the budget, then two batches of bytes.
      {true, 7000, 17},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(absl::StrCat(c.neural ? "neural, " : "phrase-based, ", c.sentences));
    SetUp();
    const FakeNeuralPath* neural = c.neural ? AddNeuralPath(false) : nullptr;
    std::string text;
    for (size_t i = 0; i < c.sentences; ++i) text += "Der alte Mann kommt. ";
    size_t pauses = 0;
    Result r;
    {
      const ScopedWorkBetweenBatches turns([&pauses] { ++pauses; });
      r = Translate(text);
    }
    ASSERT_TRUE(r.status.ok()) << r.status;
    EXPECT_EQ(pauses, c.pauses);
    if (neural == nullptr) continue;
    if (c.pauses == 0) {
      EXPECT_THAT(neural->keeps, IsEmpty());
    } else {
      EXPECT_THAT(neural->keeps, ElementsAre(true, false));
    }
    size_t most_words = 0;
    for (const auto& call : neural->calls) {
      size_t words = 0;
      for (const std::string& sentence : call.sentences) words += NeuralWords(sentence);
      most_words = std::max(most_words, words);
    }
    EXPECT_EQ(most_words, std::min<size_t>(4 * c.sentences, 512));
  }
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The words the neural budget counts: runs between white space, a long run
// once for each 8 bytes begun (a text written without spaces).
TEST(NeuralWordsTest, CountsRunsBetweenWhiteSpace) {
  const struct {
    const char* sentence;
    size_t words;
  } kCases[] = {
      {"", 0},
      {" \t\n", 0},
      {"x x x", 3},
      {"  NASA NASA  ", 2},
      {"The door is open.", 4},
      {"12345678", 1},
      {"123456789", 2},
      {"\u6211\u4eec\u662f\u5b66\u751f", 2},  // 15 bytes
  };
  for (const auto& c : kCases) EXPECT_EQ(NeuralWords(c.sentence), c.words) << c.sentence;
}

// One call sends the neural path its text's first kMaxNeuralWordsPerCall
// words, across all its batches; the sentences after them go to the
// phrase-based path, or, without one, the call is refused with a message
// that says why. Rule answers take nothing from the budget.
TEST_F(DriverTest, OneCallSendsTheNeuralPathABoundedNumberOfWords) {
  for (const bool list_form : {false, true}) {
    SCOPED_TRACE(list_form ? "list form" : "one text");
    SetUp();
    FakeNeuralPath* neural = AddNeuralPath(false);
    // Sentences of four words, three times the budget's worth, each with
    // two rule answers after it, so that the budget runs out in the
    // second batch; a run of one-letter words at the end.
    std::string text;
    const size_t sentences = 3 * kMaxNeuralWordsPerCall / 4;
    for (size_t i = 0; i < sentences; ++i) text += "Der alte Mann kommt. Guten Tag. Guten Tag. ";
    text += "x x x x.";
    std::string translation;
    if (list_form) {
      std::vector<std::string> outputs;
      ASSERT_TRUE(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                              {text.substr(0, text.size() / 2), text.substr(text.size() / 2)},
                              &outputs)
                      .ok());
      translation = absl::StrJoin(outputs, " ");
    } else {
      const Result r = Translate(text);
      ASSERT_TRUE(r.status.ok()) << r.status;
      translation = r.translation;
    }
    EXPECT_GT(neural->calls.size(), 1u);
    size_t words = 0;
    for (const auto& call : neural->calls) {
      for (const std::string& sentence : call.sentences) words += NeuralWords(sentence);
    }
    EXPECT_EQ(words, kMaxNeuralWordsPerCall);
    EXPECT_EQ(Occurrences(translation, "NMT "), kMaxNeuralWordsPerCall / 4);
    EXPECT_EQ(Occurrences(translation, "Good day."), 2 * sentences);
    EXPECT_LT(translation.rfind("NMT "), translation.size() / 2);

    state().is_pbmt_supported = false;
    const Result refused = Translate(text);
    EXPECT_EQ(refused.status.code(), absl::StatusCode::kResourceExhausted);
    EXPECT_THAT(refused.status.message(),
                testing::HasSubstr("more words than the neural model translates in one call"));
    EXPECT_EQ(refused.translation, "");
  }
}

TEST_F(DriverTest, ListFormDispatchesAllSentencesTogether) {
  const std::vector<absl::string_view> inputs = {"Guten Tag. Der alte Mann.", "", "Xyz abc."};
  std::vector<std::string> outputs = {"stale"};
  ASSERT_TRUE(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true, inputs,
                          &outputs)
                  .ok());
  EXPECT_THAT(outputs, ElementsAre("Good day. The old man.", "", "Xyz abc."));

  // The caller's pool spreads the phrase-based sentences over decoders and
  // reaches the first-generation path.
  SetUp();
  const FakeNeuralPath* neural = AddNeuralPath(/*first_generation=*/true);
  state().fallback_to_pb = FallbackRules("der alte mann.");
  ::util::ThreadPool pool("list", 4);
  const std::vector<absl::string_view> more = {"Der alte Mann.", "Xyz abc.", "Der alte Mann."};
  ASSERT_TRUE(DoTranslate(state(), DecoderWorkerOption(&pool, 4), "de", "en", false, more,
                          &outputs)
                  .ok());
  EXPECT_THAT(outputs, ElementsAre("The old man.", "NMT Xyz abc.", "The old man."));
  EXPECT_THAT(decoders_[0]->decoded(), ElementsAre("der alte mann ."));
  EXPECT_THAT(decoders_[1]->decoded(), ElementsAre("der alte mann ."));
  EXPECT_EQ(decoders_[0]->threads().count(std::this_thread::get_id()), 0u);
  ASSERT_EQ(neural->calls.size(), 1u);
  EXPECT_EQ(neural->calls[0].pool, &pool);

  // An input that is not UTF-8 translates nothing.
  EXPECT_EQ(DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "de", "en", true,
                        {"Haus", "\xc3\x28"}, &outputs)
                .code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(outputs, IsEmpty());
}

// What the dispatcher keeps for each sentence (its spans, its
// translations before and after postprocessing, its execution info) is kept
// for a batch of sentences at a time: a text's translation takes a small
// multiple of its length in memory, however many sentences it has.
TEST_F(DriverTest, MemoryGrowsWithTheTextAlone) {
  constexpr int64_t kBytesPerTextByte = 16;
  std::string text;
  while (text.size() < (size_t{1} << 20)) text += "Der alte Mann. Tom &amp; Jerry! ";
  for (const int neural : {0, 2}) {
    SetUp();
    if (neural != 0) AddNeuralPath(false);
    const tools::HeapUsage usage;
    const Result r = Translate(text);
    const int64_t peak = usage.peak();
    ASSERT_TRUE(r.status.ok()) << r.status;
    EXPECT_EQ(r.translation.substr(0, 34), neural == 0 ? "The old man. Tom &amp; Jerry! The "
                                                       : "NMT Der alte Mann. Tom &amp; Jerry");
    EXPECT_LE(peak, kBytesPerTextByte * static_cast<int64_t>(text.size()))
        << neural << ": " << peak << " bytes at the peak for a text of " << text.size();
  }
}

// A sentence without a letter outside its protected spans (markup,
// references, numbers, signs) has nothing to translate: it comes back as
// written, from no path, however long.
TEST_F(DriverTest, SentencesWithoutWordsAreKeptAsWritten) {
  std::string joined;
  while (joined.size() < 3 * kMaxSentenceBytes) joined += "Tom&amp;";
  const std::string kTexts[] = {"1234567890 + 12.", "<b></b>", "Tom&amp;Jerry", "`` `` ``",
                                "(((( ))))", "&#233;&#233;", joined};
  for (const int neural : {0, 1, 2}) {
    SetUp();
    const FakeNeuralPath* path = neural == 0 ? nullptr : AddNeuralPath(neural == 1);
    for (const std::string& text : kTexts) {
      const Result r = Translate(text);
      ASSERT_TRUE(r.status.ok()) << r.status;
      EXPECT_EQ(r.translation, text) << neural;
    }
    EXPECT_THAT(decoders_[0]->decoded(), IsEmpty()) << neural;
    if (path != nullptr) {
      EXPECT_THAT(path->calls, IsEmpty()) << neural;
    }
    // Beside a sentence with words it stays as written too.
    const Result r = Translate("<b></b>\nDer alte Mann.");
    EXPECT_EQ(r.translation, neural == 0 ? "<b></b>\nThe old man." : "<b></b>\nNMT Der alte Mann.");
  }
}

// A sentence too long to translate whole reaches the paths in pieces of
// bounded size, each a sentence of its own, and its translation is theirs
// joined as the pieces were: by a space where the text had white space.
TEST_F(DriverTest, LongSentencesAreTranslatedInPieces) {
  std::string words;
  while (words.size() < 3 * kMaxSentenceBytes) words += "Der alte Mann xyz ";
  words += "Haus.";
  std::string joined;
  while (joined.size() < 2 * kMaxSentenceBytes) joined += "Haus;Hund;";
  joined += "Haus";
  for (const int neural : {0, 2}) {
    for (const std::string& text : {words, joined}) {
      SetUp();
      const FakeNeuralPath* path = neural == 0 ? nullptr : AddNeuralPath(false);
      std::string expected;
      for (const SentencePiece& piece : CutLongSentence(text, kMaxSentenceBytes, "de")) {
        if (!expected.empty() && piece.after_space) expected += ' ';
        expected += Translate(piece.text).translation;
      }
      const size_t decoded_before = decoders_[0]->decoded().size();
      if (path != nullptr) path->calls.clear();

      const Result r = Translate(text);
      ASSERT_TRUE(r.status.ok()) << r.status;
      EXPECT_EQ(r.translation, expected) << neural << ": " << text.substr(0, 20);
      EXPECT_EQ(r.info.source(), SOURCE_MULTIPLE_SENTENCES);
      std::vector<std::string> seen = decoders_[0]->decoded();
      seen.erase(seen.begin(), seen.begin() + decoded_before);
      if (path != nullptr) seen = path->calls.at(0).sentences;
      EXPECT_GT(seen.size(), 1u);
      for (const std::string& sentence : seen) {
        EXPECT_LE(sentence.size(), kMaxSentenceBytes) << neural << ": " << text.substr(0, 20);
      }
    }
  }
}

// A block of code longer than a piece comes back as written, and no path
// sees any of it.
TEST_F(DriverTest, CodeLongerThanAPieceComesBackWhole) {
  std::string code = "<pre>";
  while (code.size() < 2 * kMaxSentenceBytes) code += "if (x > 0) { y = compute(x); }\n";
  code += "</pre>";
  const std::string text = "Der alte Mann " + code + " Haus.";
  for (const int neural : {0, 2}) {
    SetUp();
    const FakeNeuralPath* path = neural == 0 ? nullptr : AddNeuralPath(false);
    const Result r = Translate(text);
    ASSERT_TRUE(r.status.ok()) << r.status;
    EXPECT_THAT(r.translation, ::testing::HasSubstr(code)) << neural;
    std::vector<std::string> seen = decoders_[0]->decoded();
    if (path != nullptr) {
      for (const auto& call : path->calls) {
        seen.insert(seen.end(), call.sentences.begin(), call.sentences.end());
      }
    }
    for (const std::string& sentence : seen) {
      EXPECT_THAT(sentence, ::testing::Not(::testing::HasSubstr("compute"))) << neural;
    }
  }
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
