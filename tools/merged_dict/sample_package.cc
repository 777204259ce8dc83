/*
 * Builds one set of German-English segments and serializes it either as three files or as one.
 * WriteSample does the work for both forms. It adds words before phrases, n-grams and
 * translations, because later segments are made from the numbers and references of earlier ones. A
 * failed Build or language model write prints its message and aborts, so callers receive plain
 * strings and need no error handling.
 */
#include "tools/merged_dict/sample_package.h"

#include <cstdlib>
#include <cstdio>
#include <utility>

#include "i18n/languages/language.pb.h"
#include "tools/compound_splitter_model/compound_model_writer.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/reordering_model/reordering_model_writer.h"

namespace tools {
namespace {

template <typename T>
T Must(absl::StatusOr<T> value) {
  if (!value.ok()) {
    std::fprintf(stderr, "sample package: %s\n", std::string(value.status().message()).c_str());
    std::abort();
  }
  // Moves the value out, which spares a copy of a whole serialized file.
  return *std::move(value);
}

std::string Finish(const MergedDictWriter& w) { return Must(w.Build()); }

// A trigram model of the English words.
std::string LanguageModel() {
  // The one trigram, "<s> the dog", has both of its bigrams in the list, and every word used in a
  // longer row has a row of its own, so no entry rests on an absent shorter one.
  const std::vector<lm_image::Ngram> ngrams = {
      {{"<s>"}, -99.0f, -0.5f},          {{"</s>"}, -1.0f, 0.0f},
      {{"the"}, -1.0f, -0.3f},           {{"dog"}, -2.0f, -0.2f},
      {{"cat"}, -2.0f, -0.2f},           {{"house"}, -2.0f, 0.0f},
      {{"houses"}, -2.5f, 0.0f},         {{"greetings"}, -3.0f, 0.0f},
      {{"the", "dog"}, -0.5f, -0.1f},    {{"the", "cat"}, -0.7f, -0.1f},
      {{"<s>", "the"}, -0.4f, -0.1f},    {{"<s>", "the", "dog"}, -0.3f, 0.0f},
  };
  return Must(lm_image::WriteLmImage(ngrams, lm_image::LmImageOptions()));
}

std::string DecoderOptionsPayload() {
  tavik::DecoderOptions options =
      TextModeDecoderOptions(i18n::languages::GERMAN, i18n::languages::ENGLISH);
  // Edits the mode that TextModeDecoderOptions has already added; index 0 must exist before it can
  // be changed.
  tavik::DecoderModeOptions* text = options.mutable_mode_options(0);
  for (int i = 0; i < 3; ++i) text->add_lm_weight(1.0f);
  text->set_preproc_todo(kSampleDecoderTodo);
  return DecoderOptionsText(options);
}

// Writes the sample into `both`, `from` and `update` (which may be one
// writer).
void WriteSample(MergedDictWriter& both, MergedDictWriter& from, MergedDictWriter& update) {
  EncodingSpec encoding;
  encoding.builddate = kSampleBuildDate;
  encoding.dict_flags = 1;
  both.AddEncoding(encoding);
  // Later entries find these words by their text through WordNumber, so a word changed here must
  // be changed in the lookups below too.
  const auto de = both.AddWords(kSharedWordsLangA, {"haus", "hund", "katze", "der", "grüße",
                                                    "zarvobuilddate"});
  // The reference pair names the German segment first and the English one second, with {} for a
  // side that is not used. The main English chain runs from `en` through `en_only`, `phrases` and
  // `ngrams` to the language model.
  const auto de_only = both.AddWords(kSourceOnlyWordsLangA, {"häuser"}, {both.Ref(de), {}});
  const auto en = both.AddWords(kSharedWordsLangB, {"house", "dog", "cat", "the", "greetings",
                                                    kSampleBuildText});
  const auto en_only = both.AddWords(kTargetOnlyWordsLangB, {"houses"}, {{}, both.Ref(en)});
  // Looks words up in `both`, even for entries that go into `from` and `update`, so all the files
  // share one numbering.
  auto word = [&](MergedDictWriter::SegmentId segment, const char* text) {
    return both.WordNumber(segment, text);
  };
  // The translations address these phrases by position: "hund" uses entry 0 and "katze" entry 1. A
  // phrase inserted in front would shift both.
  const auto phrases = both.AddPhrases(
      kPhrasesLangB,
      {
          // Two options, fixed layout: "the dog" then "dog" for 8 more.
          {{{0, {word(en, "the"), word(en, "dog")}}, {8, {word(en, "dog")}}}, false},
          // Free layout; the second option only for the whole input.
          {{{0, {word(en, "the"), word(en, "cat")}}, {kWholeInputCost, {word(en, "cat")}}},
           true},
      },
      FloatCostMap({0.01f, 0.02f, 0.04f, 0}, {0, -5.12f, -76.8f, 0}), {{}, both.Ref(en_only)});
  const auto ngrams = both.AddNgrams(
      kNgramsLangB,
      {{PackedValue(word(en, "the"), 0), {{word(de, "haus"), PackedValue(word(en, "house"), 8)}}}},
      {both.Ref(de_only), both.Ref(phrases)});
  both.AddTransliteration(kTransliterationLangB, {"haus", "hunt"},
                          {{word(en, "house"), "haus"}, {word(en, "dog"), "hunt"}},
                          {{}, both.Ref(en_only)});
  // The version is set on the writer and not passed with the payload. It is put back right after
  // the language model, or segments added later to the same writer would be affected, including
  // the translations when all three parameters are one writer.
  both.SetSegmentVersion(1, 1);
  both.AddPayload(kTargetLangModelLangB, 257, LanguageModel(), {{}, both.Ref(ngrams)});
  both.SetSegmentVersion(1, 0);

  // `nextnum` comes from `de_only`, the later German segment, because "häuser" is a key here as
  // well as the words of `de`.
  const auto translates = from.AddTranslates(
      kTranslatesLangA, 2, both.Ref(de_only).nextnum,
      {
          {word(de, "haus"), PackedValue(word(en, "house"), 16)},
          {word(de, "hund"), PackedValue(both.EntryNumber(phrases, 0), 0)},
          {word(de, "katze"), PackedValue(both.EntryNumber(phrases, 1), 8)},
          {word(de, "der"), PackedValue(both.EntryNumber(ngrams, 0), 0)},
          {word(de, "grüße"), PackedValue(word(en, "greetings"), kWholeInputCost)},
          {word(de, "zarvobuilddate"), PackedValue(word(en, kSampleBuildText), 0)},
          {word(de_only, "häuser"), PackedValue(word(en_only, "houses"), 24)},
      },
      {both.Ref(de_only), both.Ref(ngrams)});
  from.AddPayload(kReorderModelLangA, 256,
                  reordering_model::WriteReorderingModel(
                      reordering_model::BiasReorderingModel(2, 0, 1)));
  from.AddPayload(kDecoderOptionsLangA, 256, DecoderOptionsPayload());
  from.AddPayload(kCompoundSplitterModelA, 256,
                  compound_model::GermanTestModel().SerializeAsString());

  // The translations give "katze" phrase entry 1 with cost 8, while the patch gives it the plain
  // word "cat" with cost 0, so the two results can be told apart.
  update.AddUpdate(kUpdateLangA, from.Ref(translates),
                   {{word(de, "katze"), PackedValue(word(en, "cat"), 0)}});
}

}  // namespace

SamplePackage BuildSamplePackage() {
  MergedDictWriter both("de", "en");
  MergedDictWriter from("de", "en");
  MergedDictWriter update("de", "en");
  WriteSample(both, from, update);
  // The order must match the fields `both`, `from_de` and `update`. All three are strings, so a
  // swap would still compile.
  return {Finish(both), Finish(from), Finish(update)};
}

std::string BuildSampleSingleFile() {
  MergedDictWriter all("de", "en");
  // All three parameters refer to the same writer here, so the order of calls in WriteSample is
  // also the order in which this one writer receives the segments.
  WriteSample(all, all, all);
  return Finish(all);
}

}  // namespace tools
