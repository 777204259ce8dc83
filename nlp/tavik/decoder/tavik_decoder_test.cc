/*
 * Runs a phrase-based decoder end to end: option messages are turned to text and parsed back, a
 * decoder is created from them, and Decode2 takes numbered tokens with a phrase table and returns
 * entries of source start, length and target text. The small helpers build each part of that path,
 * and the tests vary one part at a time: the feature layout, refused options, candidate choice, a
 * bigram language model, word order, reuse, long input and threads. The language model is attached
 * to the parsed options just before the decoder is created. One model object is shared by the
 * tests that use it.
 */
#include "nlp/tavik/decoder/tavik_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/loaded_lm.h"

namespace {

using ::i18n::languages::ENGLISH;
using ::i18n::languages::FRENCH;
using ::i18n::languages::GERMAN;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using translating::native_app::mergeddict::DecoderTargetAndCost;
using translating::native_app::mergeddict::PhraseBasedDecoder;
using Entry = TavikDecoder::TranslationEntry;
using Input = TavikDecoder::DecoderInput;
using Table = TavikDecoder::PhraseTable;

// Compares the span and the target text alone, so a failing match means a different segmentation
// or a different wording.
MATCHER_P3(IsEntry, start, length, target, "") {
  return arg.src_start == start && arg.src_length == length && arg.target == target;
}

// Options of a pair whose TEXT mode the callback adjusts; costs count
// against a candidate (phrase weight -1).
DecoderOptions Options(i18n::languages::Language source, i18n::languages::Language target,
                       const std::function<void(tavik::DecoderModeOptions*)>& adjust = nullptr) {
  // The message must come with at least one mode, since index 0 is changed below without adding
  // one.
  tavik::DecoderOptions message = tools::TextModeDecoderOptions(source, target);
  message.mutable_mode_options(0)->set_pt_weight(-1);
  message.mutable_mode_options(0)->set_preproc_todo("upper");
  // Runs after the defaults above, so a callback can override them as well as add to them. An
  // empty std::function converts to false and is skipped.
  if (adjust) adjust(message.mutable_mode_options(0));
  DecoderOptions options;
  // Going through the text form means the tests also depend on the options parser. CHECK ends the
  // whole test program, as no test could go on without options.
  CHECK(options.ParseFromString(tools::DecoderOptionsText(message)));
  return options;
}

// Scores with the bigram model below: its cost, dropped context words
// and unknown words all count against a translation.
void WithLanguageModel(tavik::DecoderModeOptions* mode) {
  // The order matters, because the weights are told apart by position: -1 for the model cost, -0.1
  // for dropped context words, -2 for unknown words. The layout test expects them in this same
  // order.
  for (float weight : {-1.0f, -0.1f, -2.0f}) mode->add_lm_weight(weight);
  // Must not exceed the order of the model: a test below sets 3 with the same bigram model and
  // expects a refusal.
  mode->set_ngram_order(2);
}

std::unique_ptr<TavikDecoder> Decoder(const DecoderOptions& options) {
  absl::StatusOr<std::unique_ptr<TavikDecoder>> decoder = TavikDecoder::Create(options);
  CHECK(decoder.ok()) << decoder.status();
  // Moves the pointer out of the StatusOr; a unique_ptr cannot be copied out.
  return *std::move(decoder);
}

// The tokens of a sentence, with their texts kept alive.
class Sentence {
 public:
  // Numbers the tokens upwards from first_number, so "das alte haus" with 5 gives 5, 6 and 7.
  // Repeated spaces make no empty tokens. The words are complete before the first token is made,
  // so no later growth of the vector moves a string that a token may refer to.
  explicit Sentence(absl::string_view text, int first_number = 0)
      : words_(absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    for (size_t i = 0; i < words_.size(); ++i) {
      input_.emplace_back(first_number + static_cast<int>(i), words_[i]);
    }
  }
  const Input& input() const { return input_; }

 private:
  std::vector<std::string> words_;
  Input input_;
};

std::string Translate(const PhraseBasedDecoder& decoder, absl::string_view sentence,
                      const Table& phrases) {
  // The temporary Sentence lives until the end of this full expression, so its words outlast the
  // Decode2 call.
  const std::vector<Entry> entries = decoder.Decode2(Sentence(sentence).input(), phrases, false);
  return absl::StrJoin(entries, " ",
                       [](std::string* out, const Entry& entry) { out->append(entry.target); });
}

// A bigram model of English that knows "the house" and "red house".
std::shared_ptr<const OfflineLMApproxMap> EnglishModel() {
  // Built once, on first use, and never deleted, so no destructor runs at program exit. Callers
  // get copies of one shared_ptr and therefore the same model object.
  static const auto* const kModel = [] {
    // Each row gives the words, a log score and a backoff weight that applies when a longer match
    // is missing. "the house" is listed with -0.3, while "the home" is not and falls back to -0.3
    // for "the" plus -2 for "home", -2.3 together.
    auto lm = tools::lm_image::LoadLm({
        {{"<s>"}, -1, -0.5},
        {{"</s>"}, -1, 0},
        {{"the"}, -1, -0.3},
        {{"red"}, -1.5, -0.3},
        {{"house"}, -2, -0.3},
        {{"home"}, -2, -0.3},
        {{"<s>", "the"}, -0.2, 0},
        {{"<s>", "red"}, -0.5, 0},
        {{"the", "house"}, -0.3, 0},
        {{"red", "house"}, -0.2, 0},
        {{"house", "</s>"}, -0.2, 0},
    });
    CHECK(lm.ok()) << lm.status();
    return new std::shared_ptr<const OfflineLMApproxMap>(*lm);
  }();
  return *kModel;
}

// Checks that features come in a fixed order and that their weights, laid end to end, form the
// dense weight vector. The language model is one feature with three weights, so the "both" case
// has four names but six weights.
TEST(TavikDecoderTest, BuildsTheFeatureLayoutFromTheOptions) {
  const struct {
    const char* name;
    bool with_lm;
    // Zero leaves the distortion feature out altogether; a weight of either sign adds it.
    float monotone_weight;
    std::vector<std::string> features;
    // The comparison is exact, so the weight that passes through a float is written -0.1f: widened
    // to double it differs from -0.1. The other values are exact in both types.
    std::vector<double> weights;
  } kCases[] = {
      {"phrases only", false, 0, {"OFFLINE_CDEFAULT", "OFFLINE_PHRASE"}, {-100, -1}},
      {"negative distortion", false, -0.5,
       {"OFFLINE_CDEFAULT", "OFFLINE_PHRASE", "OFFLINE_DISTORTION"}, {-100, -1, -0.5}},
      {"positive distortion", false, 2,
       {"OFFLINE_CDEFAULT", "OFFLINE_PHRASE", "OFFLINE_DISTORTION"}, {-100, -1, 2}},
      {"language model", true, 0,
       {"OFFLINE_CDEFAULT", "OFFLINE_PHRASE", "OFFLINE_LM"},
       {-100, -1, -1, -0.1f, -2}},
      {"both", true, -0.25,
       {"OFFLINE_CDEFAULT", "OFFLINE_PHRASE", "OFFLINE_LM", "OFFLINE_DISTORTION"},
       {-100, -1, -1, -0.1f, -2, -0.25}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DecoderOptions options = Options(GERMAN, ENGLISH, [&](tavik::DecoderModeOptions* mode) {
      mode->set_monotone_weight(c.monotone_weight);
      if (c.with_lm) WithLanguageModel(mode);
    });
    if (c.with_lm) options.lm = EnglishModel();
    const std::unique_ptr<TavikDecoder> decoder = Decoder(options);
    std::vector<std::string> names;
    std::vector<double> weights;
    // Flattens the weights feature by feature, in the order of the names, so the result can be
    // held against both the expected list and the dense vector.
    for (const vesk_mt::FF& ff : decoder->ffs()) {
      names.push_back(ff.name());
      weights.insert(weights.end(), ff.weights().begin(), ff.weights().end());
    }
    EXPECT_THAT(names, ElementsAreArray(c.features));
    EXPECT_THAT(weights, ElementsAreArray(c.weights));
    EXPECT_EQ(decoder->num_features(), static_cast<int>(c.weights.size()));
    EXPECT_THAT(decoder->weights().dense(), ElementsAreArray(c.weights));
    EXPECT_TRUE(decoder->weights().sparse().empty());
    EXPECT_EQ(decoder->GetSourceLanguage(), GERMAN);
    EXPECT_EQ(decoder->GetPreprocTodo(), "upper");
    EXPECT_EQ(decoder->GetOptions().trg_lang, ENGLISH);
    EXPECT_EQ(decoder->GetModeOptions().pt_weight, -1);
    EXPECT_EQ(decoder->GetOptions().lm, options.lm);
  }
}

TEST(TavikDecoderTest, CreateRefusesOptionsThatWouldStopTheDecoder) {
  bool ok = false;
  uint64_t used = 0;
  const char garbage[] = "SANDOM00 but nothing else";
  // The constructor reports failure through its ok argument and still leaves an object behind.
  // That gives a model pointer that is not null but holds no loaded model, which one case below
  // needs.
  const auto unloaded =
      std::make_shared<const OfflineLMApproxMap>(garbage, sizeof(garbage), 8, &ok, &used);
  ASSERT_FALSE(ok);
  const struct {
    const char* name;
    // Changes the parsed options rather than the message, so the refusal has to come from Create
    // and not from the parser.
    std::function<void(DecoderOptions*)> change;
    absl::StatusCode code;
  } kCases[] = {
      {"no TEXT mode", [](DecoderOptions* o) { o->modes.erase(tavik::TEXT); },
       absl::StatusCode::kInvalidArgument},
      {"no model weights", [](DecoderOptions* o) { o->lm = EnglishModel(); },
       absl::StatusCode::kInvalidArgument},
      {"model not loaded",
       [&](DecoderOptions* o) {
         o->lm = unloaded;
         // Supplies the three weights so that the unloaded model is the reason for the refusal:
         // missing weights would give kInvalidArgument, as in the case above, instead of
         // kFailedPrecondition.
         o->modes[tavik::TEXT].lm_weight = {-1, -1, -1};
       },
       absl::StatusCode::kFailedPrecondition},
      {"order above the model's",
       [](DecoderOptions* o) {
         o->lm = EnglishModel();
         o->modes[tavik::TEXT].lm_weight = {-1, -1, -1};
         // One more than the order of the bigram model.
         o->modes[tavik::TEXT].ngram_order = 3;
       },
       absl::StatusCode::kInvalidArgument},
      {"no beam", [](DecoderOptions* o) { o->modes[tavik::TEXT].beamsize_coverage = 0; },
       absl::StatusCode::kInvalidArgument},
  };
  for (const auto& c : kCases) {
    // Starts from fresh options for each case, so one change cannot carry over into the next.
    DecoderOptions options = Options(GERMAN, ENGLISH);
    c.change(&options);
    EXPECT_EQ(TavikDecoder::Create(options).status().code(), c.code) << c.name;
  }
}

TEST(TavikDecoderTest, PassesTokensThroughWithoutCandidates) {
  const std::unique_ptr<TavikDecoder> decoder = Decoder(Options(GERMAN, ENGLISH));
  // Starts at 5 to show that entries carry the numbers of the tokens, not their positions in the
  // input.
  const Sentence sentence("das alte haus", 5);
  const Table phrases = {{"haus", {{"house", 1}}}};
  EXPECT_THAT(decoder->Decode2(sentence.input(), {}, false),
              ElementsAre(IsEntry(5, 1, "das"), IsEntry(6, 1, "alte"), IsEntry(7, 1, "haus")));
  // The table does translate "haus", yet with the last argument true the words come back
  // unchanged.
  EXPECT_THAT(decoder->Decode2(sentence.input(), phrases, true),
              ElementsAre(IsEntry(5, 1, "das"), IsEntry(6, 1, "alte"), IsEntry(7, 1, "haus")));
  // No tokens give no entries, whether or not there are phrases.
  EXPECT_THAT(decoder->Decode2({}, {}, false), ElementsAre());
  EXPECT_THAT(decoder->Decode2({}, phrases, false), ElementsAre());
}

// Costs are weighted by -1, so a lower cost wins. "the old" is taken at cost 1 in the first case,
// but at 250 in the second it loses to copying "der" and "alte" one by one.
TEST(TavikDecoderTest, ChoosesCandidatesAndCopiesTheRest) {
  const std::unique_ptr<TavikDecoder> decoder = Decoder(Options(GERMAN, ENGLISH));
  const struct {
    const char* name;
    const char* sentence;
    Table phrases;
    std::vector<std::tuple<int, int, std::string>> entries;
  } kCases[] = {
      {"a two-word candidate and a word without one",
       "der alte mann",
       {{"der alte", {{"the old", 1}}}},
       {{0, 2, "the old"}, {2, 1, "mann"}}},
      // The identity phrases of "der" and "alte" stay: a cheaper
      // translation of "alte" alone wins over the pair.
      {"words of a longer candidate keep their own phrases",
       "der alte mann",
       {{"der alte", {{"the old", 250}}}, {"mann", {{"man", 1}}}},
       {{0, 1, "der"}, {1, 1, "alte"}, {2, 1, "man"}}},
      // Of two equal texts the lower cost is kept, so "house" (1) beats
      // "home" (3); the cost-5 copy would have lost.
      {"equal texts keep the lower cost",
       "haus",
       {{"haus", {{"house", 5}, {"house", 1}, {"home", 3}}}},
       {{0, 1, "house"}}},
      // "the  house" (5) comes first in set order and hides "the house"
      // (1), so "a house" (3) wins.
      {"texts that split alike keep the first in set order",
       "haus",
       {{"haus", {{"the house", 1}, {"the  house", 5}, {"a house", 3}}}},
       {{0, 1, "a house"}}},
      // A candidate key that names no span of the sentence is ignored.
      {"unused candidates", "ja", {{"nein", {{"no", 1}}}}, {{0, 1, "ja"}}},
  };
  for (const auto& c : kCases) {
    // Builds one matcher per expected entry, so both the number of entries and their order are
    // checked.
    std::vector<::testing::Matcher<const Entry&>> expected;
    for (const auto& [start, length, target] : c.entries) {
      expected.push_back(IsEntry(start, length, target));
    }
    EXPECT_THAT(decoder->Decode2(Sentence(c.sentence).input(), c.phrases, false),
                ElementsAreArray(expected))
        << c.name;
  }
}

TEST(TavikDecoderTest, AWordWithoutAnyPhrasePassesThroughInsteadOfLosingTheSentence) {
  const std::unique_ptr<TavikDecoder> decoder = Decoder(Options(GERMAN, ENGLISH));
  // "x" is a key with no candidates, so it has no phrase at all and the
  // search cannot cover it.
  const Table phrases = {{"x", {}}, {"y", {{"why", 1}}}};
  // The fallback covers the whole input: "y" is copied too, although it has the candidate "why".
  // An absent key differs from an empty one, as a word missing from the table still gets an
  // identity phrase.
  EXPECT_THAT(decoder->Decode2(Sentence("x y").input(), phrases, false),
              ElementsAre(IsEntry(0, 1, "x"), IsEntry(1, 1, "y")));
}

TEST(TavikDecoderTest, TheLanguageModelChoosesBetweenCandidates) {
  // "home" is the cheaper candidate, but the model knows "the house".
  const Table phrases = {{"das", {{"the", 1}}}, {"haus", {{"home", 1}, {"house", 1.5}}}};
  // On phrase costs alone "the home" comes to 1 + 1 = 2 and "the house" to 1 + 1.5 = 2.5.
  EXPECT_EQ(Translate(*Decoder(Options(GERMAN, ENGLISH)), "das haus", phrases), "the home");

  DecoderOptions options = Options(GERMAN, ENGLISH, [](tavik::DecoderModeOptions* mode) {
    WithLanguageModel(mode);
  });
  options.lm = EnglishModel();
  // "house" costs 0.5 more as a phrase, but after "the" the model scores it -0.3 against -2.3 for
  // "home", which more than makes up for it.
  EXPECT_EQ(Translate(*Decoder(options), "das haus", phrases), "the house");
}

TEST(TavikDecoderTest, TheLanguageModelReordersWithinTheJumpWidth) {
  const Table phrases = {{"maison", {{"house", 1}}}, {"rouge", {{"red", 1}}}};
  // Varies just the jump width and the distortion weight. The table rows favour "red house"
  // clearly: its bigrams are listed, whereas "house red" needs a backoff at each step.
  auto options = [](uint32_t jump_width, float distortion) {
    DecoderOptions options = Options(FRENCH, ENGLISH, [&](tavik::DecoderModeOptions* mode) {
      WithLanguageModel(mode);
      mode->set_jump_width(jump_width);
      mode->set_monotone_weight(distortion);
    });
    options.lm = EnglishModel();
    return options;
  };
  const Sentence sentence("maison rouge");
  // Without a jump the words stay in source order.
  EXPECT_EQ(Translate(*Decoder(options(0, 0)), "maison rouge", phrases), "house red");
  // With a jump back over two words the model puts the adjective first;
  // the starts count the source words in target order.
  EXPECT_THAT(Decoder(options(2, -0.1f))->Decode2(sentence.input(), phrases, false),
              ElementsAre(IsEntry(0, 1, "red"), IsEntry(1, 1, "house")));
  // A heavy distortion weight outweighs the model: the jump ahead costs 4.
  EXPECT_EQ(Translate(*Decoder(options(2, -10)), "maison rouge", phrases), "house red");
}

// A decoder keeps its search structures from one sentence to the next, so
// every sentence must come out as a fresh decoder translates it, whatever
// came before it: longer or shorter sentences, other candidates, a
// sentence without a translation.
TEST(TavikDecoderTest, EverySentenceComesOutAsAFreshDecoderTranslatesIt) {
  DecoderOptions options = Options(FRENCH, ENGLISH, [](tavik::DecoderModeOptions* mode) {
    WithLanguageModel(mode);
    mode->set_jump_width(2);
    mode->set_monotone_weight(-0.1f);
  });
  options.lm = EnglishModel();
  const struct {
    const char* sentence;
    Table phrases;
  } kCases[] = {
      {"la maison rouge",
       {{"la", {{"the", 1}}},
        {"maison", {{"house", 1.5}, {"home", 1}}},
        {"rouge", {{"red", 1}}},
        {"la maison", {{"the house", 2}}}}},
      {"rouge", {{"rouge", {{"red", 1}}}}},
      {"x maison", {{"x", {}}, {"maison", {{"house", 1}}}}},  // "x" has no phrase
      {"maison rouge la maison rouge et la maison",
       {{"maison", {{"house", 1}, {"home", 1.2}}},
        {"rouge", {{"red", 1}}},
        {"la", {{"the", 1}}},
        {"maison rouge", {{"red house", 1.5}}}}},
      {"la", {{"la", {{"the", 1}}}}},
  };
  // Writes spans along with texts, such as "0+1:red", so a different split into phrases shows up
  // even when the words agree.
  auto text = [](const std::vector<Entry>& entries) {
    return absl::StrJoin(entries, " ", [](std::string* out, const Entry& entry) {
      absl::StrAppend(out, entry.src_start, "+", entry.src_length, ":", entry.target);
    });
  };
  // Lives across both rounds, whereas the decoder it is compared with is created anew for each
  // sentence.
  const std::unique_ptr<TavikDecoder> reused = Decoder(options);
  // The second round lets the first sentence follow the last one, so it too is decoded with
  // structures left by another sentence.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : kCases) {
      const Sentence sentence(c.sentence);
      EXPECT_EQ(text(reused->Decode2(sentence.input(), c.phrases, false)),
                text(Decoder(options)->Decode2(sentence.input(), c.phrases, false)))
          << c.sentence << " in round " << round;
    }
  }
}

TEST(TavikDecoderTest, LongSentencesAreDecodedInPieces) {
  const std::unique_ptr<TavikDecoder> decoder = Decoder(Options(GERMAN, ENGLISH));
  // Leaves three words for the second piece.
  const int n = vesk_mt::Decoder::kMaxSourceWords + 3;
  std::vector<std::string> words;
  // Even positions hold "ja" and odd ones "nein", so the second piece reads "ja nein ja" and
  // splits into "yes" and "no-yes".
  for (int i = 0; i < n; ++i) words.push_back(i % 2 == 0 ? "ja" : "nein");
  const Sentence sentence(absl::StrJoin(words, " "));
  // "nein ja" across the cut at kMaxSourceWords cannot be taken there.
  const Table phrases = {{"ja", {{"yes", 1}}}, {"nein ja", {{"no-yes", 1}}}};
  const std::vector<Entry> entries = decoder->Decode2(sentence.input(), phrases, false);
  // Each entry must start where the one before it ended, which rules out gaps, overlaps and
  // numbers that restart at the cut.
  int covered = 0;
  for (const Entry& entry : entries) {
    EXPECT_EQ(entry.src_start, covered);
    covered += entry.src_length;
  }
  EXPECT_EQ(covered, n);
  // The first piece ends with "nein" (its last word), which passes
  // through; the second starts with "ja".
  const Entry& last_of_first = entries[entries.size() - 3];
  EXPECT_THAT(last_of_first, IsEntry(vesk_mt::Decoder::kMaxSourceWords - 1, 1, "nein"));
  // The second piece yields two entries, so they are the last two and the end of the first piece
  // is third from the back.
  EXPECT_THAT(entries[entries.size() - 2], IsEntry(vesk_mt::Decoder::kMaxSourceWords, 1, "yes"));
  EXPECT_THAT(entries.back(), IsEntry(n - 2, 2, "no-yes"));
}

TEST(TavikDecoderTest, DecodersSharingAModelTranslateOnSeveralThreads) {
  DecoderOptions options = Options(FRENCH, ENGLISH, [](tavik::DecoderModeOptions* mode) {
    WithLanguageModel(mode);
    mode->set_jump_width(2);
    mode->set_monotone_weight(-0.1f);
  });
  options.lm = EnglishModel();
  // Eight threads take turns between two decoders, four on each, so both a shared model and a
  // shared decoder are used concurrently.
  const std::unique_ptr<TavikDecoder> first = Decoder(options);
  const std::unique_ptr<TavikDecoder> second = Decoder(options);
  const Table phrases = {{"maison", {{"house", 1}}}, {"rouge", {{"red", 1}}}};
  // Sized before the threads start: each writes its own element, and the vector never reallocates
  // under them.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    const TavikDecoder& decoder = t % 2 == 0 ? *first : *second;
    // Capturing the reference binds to the decoder itself, which outlives the loop body. The index
    // changes with each pass and so is captured by value.
    threads.emplace_back([&decoder, &phrases, &results, t] {
      for (int k = 0; k < 20; ++k) results[t] = Translate(decoder, "maison rouge", phrases);
    });
  }
  // Joining comes before the results are read and before the captured locals go away.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "red house");
}

}  // namespace
