// Test helpers: an engine state loaded from writer-made package files, and
// a small German-English dictionary whose words, phrases and n-gram chains
// exercise every way a candidate is assembled (tests only).
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_TEST_DICTIONARY_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_TEST_DICTIONARY_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/merged_dict/merged_dict_writer.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The files (kept alive here) loaded into a state for source `src` and
// target `trg`, checked and sorted as a load does it (no paths are built).
class TestDictionary {
 public:
  TestDictionary(std::vector<std::string> files, const std::string& src, const std::string& trg)
      : files_(std::move(files)) {
    for (std::string& file : files_) {
      // Loaded package files start word-aligned.
      buffers_.emplace_back((file.size() + 3) / 4, 0);
      std::copy(file.begin(), file.end(), reinterpret_cast<char*>(buffers_.back().data()));
      state_.memory_areas.push_back({reinterpret_cast<const uint8_t*>(buffers_.back().data()),
                                     static_cast<uint32_t>(file.size())});
    }
    state_.src_lang = src;
    state_.trg_lang = trg;
    state_.src_parity = trg < src ? 1 : 0;
    ok_ = CheckAndSortSegments(&state_) && CheckDictionaryComplete(state_);
  }
  TestDictionary(const TestDictionary&) = delete;
  TestDictionary& operator=(const TestDictionary&) = delete;

  bool ok() const { return ok_; }
  MergedDictState& state() { return state_; }

 private:
  std::vector<std::string> files_;
  std::vector<std::vector<uint32_t>> buffers_;
  MergedDictState state_;
  bool ok_ = false;
};

// A cost map under which every cost from 0 to 4095 reads as itself (and
// 4088 as the whole-input cost): base[k] + (x & 0x1FF) * 4, then >> 2.
inline tools::CostMapBytes IdentityCostMap() {
  std::array<uint16_t, 8> scales;
  std::array<uint16_t, 8> bases;
  for (int k = 0; k < 8; ++k) {
    scales[k] = 4;
    bases[k] = static_cast<uint16_t>(4 * 512 * k);
  }
  return tools::IntegerCostMap(scales, bases);
}

// German to English:
//   der   n-gram chain: "the" (16); + alte: "the old" (24);
//         + alte mann: "the old man" (32) or, for the whole input only,
//         "the elderly man"
//   alte  "old" (8), stored padded with zeros
//   mann  "man" (8), "man" + identity (16), identity alone (24)
//   hund  "the dog" (40), "dog" (44)
//   katze "the cat" (8), "cat" for the whole input only (free layout)
//   haus  "house" (16)
//   grüße "greetings" for the whole input only
//   ja    identity; nein: no translation
// English words "house" and "dog" have transliterations.
struct GermanEnglishDictionary {
  std::string file;
  std::map<std::string, uint32_t> de;
  std::map<std::string, uint32_t> en;
  uint32_t ngram_der = 0;
  uint32_t ngram_der_alte = 0;
};

inline GermanEnglishDictionary BuildGermanEnglishDictionary() {
  using tools::PackedValue;
  GermanEnglishDictionary d;
  tools::MergedDictWriter w("de", "en");
  w.AddEncoding({});
  const std::vector<std::string> de_words = {"der",  "alte",  "mann", "hund", "katze",
                                             "haus", "grüße", "ja",   "nein"};
  const std::vector<std::string> en_words = {"the", "old",  "man",       "dog",
                                             "cat", "house", "greetings", "elderly"};
  const auto de = w.AddWords(tools::kSharedWordsLangA, de_words);
  const auto en = w.AddWords(tools::kSharedWordsLangB, en_words);
  for (const std::string& word : de_words) d.de[word] = w.WordNumber(de, word);
  for (const std::string& word : en_words) d.en[word] = w.WordNumber(en, word);
  auto& E = d.en;
  const auto phrases = w.AddPhrases(
      tools::kPhrasesLangB,
      {
          {{{0, {E["the"], E["old"]}}}, false},                                      // 0
          {{{0, {E["the"], E["old"], E["man"]}},                                     // 1
            {tools::kWholeInputCost, {E["the"], E["elderly"], E["man"]}}},
           false},
          {{{0, {E["old"], 0, 0}}}, false},                                          // 2
          {{{0, {E["man"]}}, {8, {E["man"], tools::kIdentityTarget}},                // 3
            {8, {tools::kIdentityTarget}}},
           false},
          {{{0, {E["the"], E["dog"]}}, {4, {E["dog"]}}}, false},                     // 4
          {{{0, {E["the"], E["cat"]}}, {tools::kWholeInputCost, {E["cat"]}}}, true},  // 5
      },
      IdentityCostMap(), {{}, w.Ref(en)});
  const uint32_t first_ngram = w.Ref(phrases).nextnum;
  d.ngram_der = first_ngram;
  d.ngram_der_alte = first_ngram + 2;  // after the first entry's one continuation
  const auto ngrams = w.AddNgrams(
      tools::kNgramsLangB,
      {
          {PackedValue(E["the"], 16), {{d.de["alte"], PackedValue(d.ngram_der_alte, 0)}}},
          {PackedValue(w.EntryNumber(phrases, 0), 24),
           {{d.de["mann"], PackedValue(w.EntryNumber(phrases, 1), 32)}}},
      },
      {{}, w.Ref(phrases)});
  w.AddTranslates(tools::kTranslatesLangA, 2, w.Ref(de).nextnum,
                  {
                      {d.de["der"], PackedValue(d.ngram_der, 0)},
                      {d.de["alte"], PackedValue(w.EntryNumber(phrases, 2), 8)},
                      {d.de["mann"], PackedValue(w.EntryNumber(phrases, 3), 8)},
                      {d.de["hund"], PackedValue(w.EntryNumber(phrases, 4), 40)},
                      {d.de["katze"], PackedValue(w.EntryNumber(phrases, 5), 8)},
                      {d.de["haus"], PackedValue(E["house"], 16)},
                      {d.de["grüße"], PackedValue(E["greetings"], tools::kWholeInputCost)},
                      {d.de["ja"], PackedValue(tools::kIdentityTarget, 0)},
                  },
                  {w.Ref(de), w.Ref(ngrams)});
  w.AddTransliteration(tools::kTransliterationLangB, {"haus", "hunt"},
                       {{E["house"], "haus"}, {E["dog"], "hunt"}}, {{}, w.Ref(en)});
  absl::StatusOr<std::string> file = w.Build();
  EXPECT_TRUE(file.ok()) << file.status();
  if (file.ok()) d.file = *std::move(file);
  return d;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_TEST_DICTIONARY_H_
