#include "tools/merged_dict/sample_package.h"

#include <cstdlib>
#include <cstdio>
#include <utility>

#include "tools/merged_dict/merged_dict_writer.h"

namespace tools {
namespace {

std::string Finish(const MergedDictWriter& w) {
  auto bytes = w.Build();
  if (!bytes.ok()) {
    std::fprintf(stderr, "sample package: %s\n", std::string(bytes.status().message()).c_str());
    std::abort();
  }
  return *std::move(bytes);
}

// Writes the sample into `both`, `from` and `update` (which may be one
// writer).
void WriteSample(MergedDictWriter& both, MergedDictWriter& from, MergedDictWriter& update) {
  EncodingSpec encoding;
  encoding.builddate = kSampleBuildDate;
  encoding.dict_flags = 1;
  both.AddEncoding(encoding);
  const auto de = both.AddWords(kSharedWordsLangA, {"haus", "hund", "katze", "der", "grüße",
                                                    "zarvobuilddate"});
  const auto de_only = both.AddWords(kSourceOnlyWordsLangA, {"häuser"}, {both.Ref(de), {}});
  const auto en = both.AddWords(kSharedWordsLangB, {"house", "dog", "cat", "the", "greetings",
                                                    kSampleBuildText});
  const auto en_only = both.AddWords(kTargetOnlyWordsLangB, {"houses"}, {{}, both.Ref(en)});
  auto word = [&](MergedDictWriter::SegmentId segment, const char* text) {
    return both.WordNumber(segment, text);
  };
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
  both.SetSegmentVersion(1, 1);
  both.AddPayload(kTargetLangModelLangB, 257, std::string(40, '\x5a'), {{}, both.Ref(ngrams)});
  both.SetSegmentVersion(1, 0);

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
  from.AddPayload(kReorderModelLangA, 256, "reorder model bytes");

  update.AddUpdate(kUpdateLangA, from.Ref(translates),
                   {{word(de, "katze"), PackedValue(word(en, "cat"), 0)}});
}

}  // namespace

SamplePackage BuildSamplePackage() {
  MergedDictWriter both("de", "en");
  MergedDictWriter from("de", "en");
  MergedDictWriter update("de", "en");
  WriteSample(both, from, update);
  return {Finish(both), Finish(from), Finish(update)};
}

std::string BuildSampleSingleFile() {
  MergedDictWriter all("de", "en");
  WriteSample(all, all, all);
  return Finish(all);
}

}  // namespace tools
