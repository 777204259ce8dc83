#include "translating/native_app/dictionary/mergeddictpaths.h"

#include <glog/logging.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "nlp/common/word_id_map.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/text_rules/english_to_spanish_rewrites.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictlookup.h"
#include "translating/native_app/dictionary/text_rules/names.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "translating/native_app/dictionary/segmented_words.h"
#include "translating/native_app/dictionary/text_rules/spanish_agreement.h"
#include "utf8_normalization/normalize_utf8.h"
#include "util/logging/user_text.h"
#include "util/thread/blocking_counter.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

constexpr int kMaxPbmtDecodersPerList = 4;
constexpr uint16_t kDecoderOptionsVersionWithSegmenters = 257;
// Word separators of the dictionary's romanization: the space and ASCII
// punctuation except the apostrophe and the grave accent.
constexpr char kTransliterationSeparators[] = " !\"#$%&()*+,-./:;<=>?@[\\]^_{|}~";

// Preprocessing that fails leaves the text as it is, so that the sentence
// is still translated word by word.
std::string Preprocess(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                       absl::string_view text) {
  if (state.text_processing == nullptr) return std::string(text);
  absl::StatusOr<std::string> preprocessed = state.text_processing->Preprocess(
      state.extended_preprocessor.get(), decoder.GetSourceLanguage(), decoder.GetPreprocTodo(),
      text);
  if (!preprocessed.ok()) {
    LOG(ERROR) << "PBMT preprocessing failed: " << preprocessed.status();
    return std::string(text);
  }
  return *std::move(preprocessed);
}

std::vector<absl::string_view> SplitWords(absl::string_view text) {
  return absl::StrSplit(text, absl::ByAnyChar(" \t"), absl::SkipEmpty());
}

// The letters of `word`, or -1 when one of them is not a capital.
int CapitalLetters(absl::string_view word) {
  int letters = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(word.size());) {
    UChar32 c;
    U8_NEXT_OR_FFFD(word.data(), i, static_cast<int32_t>(word.size()), c);
    if (!u_isalpha(c)) continue;
    if (!u_isupper(c) && !u_istitle(c)) return -1;
    ++letters;
  }
  return letters;
}

// ConvertSourceToInternal for the words of a sentence, but a word with a
// small letter is never read as a dictionary word in capitals: the nearest
// spelling of "File" may be the placeholder "FILE", whose translation
// ("FICHERO") is not the word's; it is read in small letters ("file").
// Nor is a word in capitals that is no name of the sentence (not in the
// sorted `names`: an everyday word written so for emphasis) read as
// another spelling than its own: the nearest spelling of "NEW" or "MAY" is
// the dictionary's capitalised "New" or "May" ("Nueva", "mayo"), that of
// "ABRA" the place "Abra"; it is read in small letters too.
void ReadSourceWords(const MergedDictState& state, const std::vector<absl::string_view>& names,
                     const std::vector<absl::string_view>& words,
                     std::vector<std::string>* texts, std::vector<uint32_t>* numbers) {
  ConvertSourceToInternal(state, words, texts, numbers);
  for (size_t i = 0; i < words.size(); ++i) {
    const int capitals = CapitalLetters(words[i]);
    const bool emphasised = capitals > 1 && (*texts)[i] != words[i] &&
                            !std::binary_search(names.begin(), names.end(), words[i]);
    if (!emphasised && ((*numbers)[i] == 0 || CapitalLetters((*texts)[i]) < 2 || capitals >= 0)) {
      continue;
    }
    std::vector<std::string> lower_text;
    std::vector<uint32_t> lower_number;
    ConvertSourceToInternal(state, {LowerCase(words[i], icu::Locale::getRoot())}, &lower_text,
                            &lower_number);
    (*numbers)[i] = lower_number[0];
    (*texts)[i] = lower_number[0] != 0 ? std::move(lower_text[0]) : std::string(words[i]);
  }
}

// Whether the source dictionary holds `word` (in capitals) as it is written,
// translated into another word ("FILE": "FICHERO"): a word that the
// language's texts write in capitals, as usage texts write their
// placeholders. A name in capitals has no entry of its own, or one that
// writes it as it is ("GNU"). So for a capitalised word: "Atlantic" has
// one ("atlántico"), "Python" none (the entry is "python").
bool TranslatedInCapitals(const MergedDictState& state, absl::string_view word) {
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  ConvertSourceToInternal(state, {word}, &texts, &numbers);
  if (numbers[0] == 0 || texts[0] != word) return false;
  PhraseTable phrases;
  TextTranslatePiece(state, numbers, &phrases);
  const auto found = phrases.find(texts[0]);
  if (found == phrases.end()) return false;
  const icu::Locale& root = icu::Locale::getRoot();
  const std::string lower = LowerCase(word, root);
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const DecoderTargetAndCost& candidate) {
                       return LowerCase(candidate.target, root) != lower;
                     });
}

// The most a word among the target language's everyday words costs as a
// unigram (minus log10 of its share of the text): about one word in ten
// thousand.
constexpr float kEverydayWordCost = 4.0f;

// The most the translation of a word that the source language writes small
// alone (WordCases::WrittenSmallAlone) costs for the word in capitals to be
// an everyday word ("LAST": "último", "MAJOR": "principales", "TAG":
// "etiqueta"), where a name's translation is rarer ("BIND": "atamos").
// Set on lines of manual pages: a looser bound translates "LIBRARY" and
// "MINOR" too, but more names and keywords with them ("END", "DEFAULT").
constexpr float kSmallWordCost = 4.5f;

// The most the translation of an everyday word of the source language
// (IsEverydaySourceWord) costs for the word in capitals to be one: its
// forms are spread over the target language's verb forms ("should":
// "debería", 4.8).
constexpr float kEverydayTranslationCost = 5.5f;

// The most an everyday word of the source language costs as a share of
// its text's words written small (minus log10): about one word in 2500,
// as often as "new", "must" or "should"; "pass" or "default", which manual
// pages write in capitals as keywords, are rarer.
constexpr double kEverydaySourceWordCost = 3.4;

// The most one of the source language's function words costs as a share
// of its text's words written small (minus log10): about one word in 250,
// its articles, prepositions and commonest pronouns ("de", "un", "se",
// "al"), which the target language may write in capitals as acronyms
// ("DE", "AL"), where "le" ("LE") and "dos" ("DOS") are rarer. Set on the
// development sets.
constexpr double kFunctionSourceWordCost = 2.4;

// Whether the source language's text writes `lower` small inside a
// sentence at least as often as `bound` says (minus log10 of its share of
// the text's words written small). False without the package's table.
bool SourceWordAsOftenAs(const MergedDictState& state, absl::string_view lower, double bound) {
  if (state.source_word_cases == nullptr || state.source_word_cases->small_total() == 0) {
    return false;
  }
  const absl::optional<WordCase> found = state.source_word_cases->Find(lower);
  if (!found.has_value() || found->small == 0) return false;
  const double share =
      static_cast<double>(found->small) / static_cast<double>(state.source_word_cases->small_total());
  return -std::log10(share) <= bound;
}

}  // namespace

bool IsEverydaySourceWord(const MergedDictState& state, absl::string_view lower) {
  return SourceWordAsOftenAs(state, lower, kEverydaySourceWordCost);
}

namespace {

// The target language model's unigram cost of `word`, or null without a
// model or where the model does not hold it.
absl::optional<float> TargetUnigramCost(const MergedDictState& state,
                                        const WordIdSimpleFingerprintMap& ids,
                                        absl::string_view word) {
  if (state.offline_lm == nullptr || !state.offline_lm->is_loaded()) return absl::nullopt;
  const uint32_t id = ids.Id(word);
  int found = 0;
  float cost = 0;
  if (!state.offline_lm->LookupWithBackoff(&id, 1, &found, &cost) || found != 1) {
    return absl::nullopt;
  }
  return cost;
}

// Whether the target language model counts `word` among the language's
// everyday words (kEverydayWordCost); false without a model.
bool IsEverydayTargetWord(const MergedDictState& state, const WordIdSimpleFingerprintMap& ids,
                          absl::string_view word) {
  const absl::optional<float> cost = TargetUnigramCost(state, ids, word);
  return cost.has_value() && *cost <= kEverydayWordCost;
}

}  // namespace

CommonWordTest SourceEmphasisWords(const MergedDictState& state) {
  auto ids = std::make_shared<WordIdSimpleFingerprintMap>();
  if (state.offline_lm == nullptr || !state.offline_lm->is_loaded() ||
      !state.offline_lm->metadata().has_fingerprint_vocabinfo() ||
      !ids->Initialize(state.offline_lm->metadata().fingerprint_vocabinfo())) {
    return [](absl::string_view) { return false; };
  }
  const WordTranslations translations = SourceWordTranslations(state);
  return [&state, ids, translations](absl::string_view word) {
    // A name in capitals ("CUPS", "RAM") translates, if at all, into a
    // rarer word, or into itself.
    if (CapitalLetters(word) < 2 || TranslatedInCapitals(state, word)) return false;
    const std::string lower = LowerCase(word, icu::Locale(state.src_lang.c_str()));
    // An acronym the language writes in capitals, whatever its small
    // letters spell ("IT", "WHO").
    if (state.source_word_cases != nullptr &&
        state.source_word_cases->WrittenInCapitals(lower).value_or(false)) {
      return false;
    }
    // A name whose letters spell a word the language writes with a capital
    // more often than small ("JACK": "Jack"), and an acronym the target
    // language writes in capitals ("IR" in a Spanish text: "IR" the
    // infrared, not "ir"; "DOS"), unless the word is one of the source
    // language's function words ("DE", not the target's "DE").
    if ((state.source_word_cases != nullptr &&
         state.source_word_cases->WrittenCapitalised(lower).value_or(false)) ||
        (state.target_word_cases != nullptr &&
         state.target_word_cases->WrittenInCapitals(lower).value_or(false) &&
         !SourceWordAsOftenAs(state, lower, kFunctionSourceWordCost))) {
      return false;
    }
    const std::vector<std::string> targets = translations(lower);
    // A word the dictionary translates first into itself is a name or a
    // keyword of both languages where the dictionary lists it in capitals
    // too ("IN"); otherwise its first other translation counts ("MAY":
    // "may", "puede"; Spanish "NO": "no", "not").
    if (targets.empty()) return false;
    auto target = targets.begin();
    const absl::optional<WordCase> found =
        state.source_word_cases != nullptr ? state.source_word_cases->Find(lower) : absl::nullopt;
    if (*target == lower && found.has_value() && !found->listed_capitals) ++target;
    if (target == targets.end() || *target == lower) return false;
    const absl::optional<float> cost = TargetUnigramCost(state, *ids, *target);
    if (!cost.has_value()) return false;
    if (*cost <= kEverydayWordCost) return true;
    // An everyday word of the source language itself (as often in its
    // text), whose translation may be rarer: a modal or auxiliary verb,
    // which the target language writes in its verbs' forms ("SHOULD":
    // "debería", "WILL").
    if (*cost <= kEverydayTranslationCost && IsEverydaySourceWord(state, lower)) return true;
    // A word the language writes small alone is a word unless its
    // translation is rare too.
    return *cost <= kSmallWordCost && state.source_word_cases != nullptr &&
           state.source_word_cases->WrittenSmallAlone(lower).value_or(false);
  };
}

CommonWordTest SourceCommonWords(const MergedDictState& state) {
  return SourceCommonWords(state, SourceEmphasisWords(state));
}

CommonWordTest SourceCommonWords(const MergedDictState& state, const CommonWordTest& emphasis) {
  const bool spanish = absl::StartsWith(state.src_lang, "es");
  CommonWordTest::Test test = [&state, spanish, emphasis](absl::string_view word) {
    if (CapitalLetters(word) > 1) return TranslatedInCapitals(state, word) || emphasis(word);
    if (!spanish) return false;
    const std::string lower = LowerCase(word, icu::Locale(state.src_lang.c_str()));
    std::vector<std::string> texts;
    std::vector<uint32_t> numbers;
    ConvertSourceToInternal(state, {lower}, &texts, &numbers);
    return numbers[0] != 0 && LookupTargUTF8(state, lower) == 0;
  };
  if (state.source_word_cases == nullptr) return test;
  return CommonWordTest(
      std::move(test),
      [&state](absl::string_view word) {
        return state.source_word_cases->WrittenCapitalised(
            LowerCase(word, icu::Locale(state.src_lang.c_str())));
      },
      // Beside a common word in capitals, a word the language writes small
      // alone is one whatever its translation costs, if it has one; so is a
      // form of a word that the dictionary does not list but translates,
      // where the language's text writes it small and never in capitals,
      // or not at all ("NO BORRE", "NO CIFRA": a warning's verb); and one
      // of the language's commonest words that the dictionary translates
      // into itself or not at all and lists in capitals nowhere, which the
      // search translates with the words beside it ("NO SE": "se"; not the
      // keyword "IN" of "IN DATABASE", which the dictionary lists as "IN").
      [&state, translations = SourceWordTranslations(state)](absl::string_view word) {
        const std::string lower = LowerCase(word, icu::Locale(state.src_lang.c_str()));
        const std::vector<std::string> targets = translations(lower);
        const absl::optional<WordCase> found = state.source_word_cases->Find(lower);
        if (targets.empty() || targets.front() == lower) {
          return found.has_value() && !found->listed_capitals && IsEverydaySourceWord(state, lower);
        }
        if (!state.source_word_cases->WrittenSmallAlone(lower).value_or(false)) {
          if (found.has_value() && (found->capitals > 0 || found->listed_capitals ||
                                   found->listed_small || found->listed_capitalised)) {
            return false;
          }
        }
        return true;
      },
      // A word wherever it stands: a placeholder the package translates in
      // capitals, or an everyday word, which the language's text writes
      // small about once in ten thousand words or more often ("last",
      // "important"; "grass", "mud" or "remove" are rarer).
      [&state](absl::string_view word) {
        return TranslatedInCapitals(state, word) ||
               SourceWordAsOftenAs(state, LowerCase(word, icu::Locale(state.src_lang.c_str())),
                                   kEverydayWordCost);
      });
}

namespace {

// How many times more rarely, per word, the target language's text must
// write a word than the source language's text for the word to be a
// leftover of the source language there. Set on the development sets: any
// factor from 1.5 to 5 gives the same figures.
constexpr double kLeftoverRarerBy = 3;

}  // namespace

CommonWordTest UntranslatedSourceWords(const MergedDictState& state) {
  auto ids = std::make_shared<WordIdSimpleFingerprintMap>();
  // Without both languages' word cases nothing tells the source language's
  // everyday words from names, nor which words the target language writes
  // too: then no word is taken for one left untranslated.
  if (state.source_word_cases == nullptr || state.target_word_cases == nullptr) {
    return [](absl::string_view) { return false; };
  }
  const bool lm_ids = state.offline_lm != nullptr && state.offline_lm->is_loaded() &&
                      state.offline_lm->metadata().has_fingerprint_vocabinfo() &&
                      ids->Initialize(state.offline_lm->metadata().fingerprint_vocabinfo());
  return [&state, ids, lm_ids](absl::string_view word) {
    const std::string lower = LowerCase(word, icu::Locale(state.src_lang.c_str()));
    if (state.source_word_cases->WrittenCapitalised(lower).value_or(true)) return false;
    const absl::optional<WordCase> target = state.target_word_cases->Find(lower);
    // A word the target language writes with a capital alone is a name
    // there ("Door"), not the word.
    if (target && target->listed_small) return false;
    // A word the target language's text writes small too is one of its
    // words ("software"), unless it writes it far more rarely than the
    // source language's text does, per word of each text: then it is a
    // leftover there ("delete" in Spanish catalogs).
    if (target && target->small > 0) {
      // The source's table holds the word (WrittenCapitalised said so).
      const absl::optional<WordCase> source = state.source_word_cases->Find(lower);
      if (static_cast<double>(target->small) * state.source_word_cases->small_total() *
              kLeftoverRarerBy >=
          static_cast<double>(source->small) * state.target_word_cases->small_total()) {
        return false;
      }
    }
    return !lm_ids || !IsEverydayTargetWord(state, *ids, lower);
  };
}

CommonWordTest KnownTargetWords(const MergedDictState& state) {
  auto ids = std::make_shared<WordIdSimpleFingerprintMap>();
  const bool lm_ids = state.offline_lm != nullptr && state.offline_lm->is_loaded() &&
                      state.offline_lm->metadata().has_fingerprint_vocabinfo() &&
                      ids->Initialize(state.offline_lm->metadata().fingerprint_vocabinfo());
  if (!lm_ids && state.target_word_cases == nullptr) {
    return [](absl::string_view) { return true; };
  }
  return [&state, ids, lm_ids](absl::string_view lower) {
    return (state.target_word_cases != nullptr &&
            state.target_word_cases->Find(lower).has_value()) ||
           (lm_ids && TargetUnigramCost(state, *ids, lower).has_value());
  };
}

namespace {

// Which of a word's translations WordTranslationsOf gives.
enum class TranslationWords {
  kAll,      // SourceWordTranslations
  kAlone,    // SourceWordTranslationsAlone
  kPhrases,  // SourceWordPhrases
};

WordTranslations WordTranslationsOf(const MergedDictState& state, TranslationWords which) {
  const bool alone = which == TranslationWords::kAlone;
  const bool phrases_only = which == TranslationWords::kPhrases;
  return [&state, alone, phrases_only](absl::string_view word) {
    std::vector<std::string> out;
    std::vector<std::string> texts;
    std::vector<uint32_t> numbers;
    ConvertSourceToInternal(state, {word}, &texts, &numbers);
    if (numbers[0] == 0) return out;
    PhraseTable phrases;
    TextTranslatePiece(state, numbers, &phrases);
    const auto found = phrases.find(texts[0]);
    if (found == phrases.end()) return out;
    std::vector<DecoderTargetAndCost> candidates(found->second.begin(), found->second.end());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DecoderTargetAndCost& a, const DecoderTargetAndCost& b) {
                       return a.cost < b.cost;
                     });
    const icu::Locale& root = icu::Locale::getRoot();
    std::vector<std::vector<std::string>> longer;
    for (const DecoderTargetAndCost& candidate : candidates) {
      std::vector<std::string> target;
      for (absl::string_view t : absl::StrSplit(candidate.target, ' ', absl::SkipEmpty())) {
        target.push_back(LowerCase(t, root));
      }
      if (target.size() == 1) {
        out.push_back(std::move(target.front()));
      } else {
        longer.push_back(std::move(target));
      }
    }
    const size_t one_word = out.size();
    std::vector<std::string> joined;
    for (std::vector<std::string>& target : longer) {
      // The other words of a longer translation that holds a one-word one
      // ("el primero", "a very") are what the target language adds.
      const bool adds = std::any_of(target.begin(), target.end(), [&](const std::string& t) {
        return std::find(out.begin(), out.begin() + one_word, t) != out.begin() + one_word;
      });
      if (phrases_only) {
        if (adds) joined.push_back(absl::StrJoin(target, " "));
        continue;
      }
      if (alone && adds) continue;
      for (std::string& t : target) out.push_back(std::move(t));
    }
    return phrases_only ? joined : out;
  };
}

}  // namespace

WordTranslations SourceWordTranslations(const MergedDictState& state) {
  return WordTranslationsOf(state, TranslationWords::kAll);
}

WordTranslations SourceWordTranslationsAlone(const MergedDictState& state) {
  return WordTranslationsOf(state, TranslationWords::kAlone);
}

WordTranslations SourceWordPhrases(const MergedDictState& state) {
  return WordTranslationsOf(state, TranslationWords::kPhrases);
}

namespace {

std::string Lower(absl::string_view word) { return LowerCase(word, icu::Locale::getRoot()); }

// The times the language's text must write a word with its capital, where
// its dictionary lists it small alone, for it to pass as a name of the
// sentence rather than the dictionary's word ("Distrito Federal", twice in
// the Spanish text: "Federal District"). Set on the development halves of
// en_es_capitals.py and the short development lines.
constexpr uint32_t kNameEvidence = 3;

// Whether the capitalised first word `name` of a sentence, a name by the
// source language's table (FirstWordName), is left to the dictionary, as
// a word or a name with a translation of its own: where the dictionary
// holds it as it is written, translated into another word ("Atlantic
// Islands": "Islas atlánticas"), where it translates it into another name
// ("Europa": "Europe"), where the language's text writes it small too
// ("Mount", a verb and a mountain's name), or where the dictionary lists it
// small alone and the text capitalises it seldom (kNameEvidence). One it
// holds in small letters
// alone, translated into words, is the name ("Python", not "pitón"),
// unless a phrase holds it (LeavePhrasesNamesToDictionary).
bool LeftToDictionary(const MergedDictState& state, absl::string_view name) {
  if (TranslatedInCapitals(state, name)) return true;
  if (state.source_word_cases != nullptr) {
    const absl::optional<WordCase> found = state.source_word_cases->Find(Lower(name));
    if (found.has_value() &&
        (found->small > 0 || (found->listed_small && !found->listed_capitalised &&
                              found->capitalised < kNameEvidence))) {
      return true;
    }
  }
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  ConvertSourceToInternal(state, {name}, &texts, &numbers);
  if (numbers[0] == 0) return false;
  PhraseTable phrases;
  TextTranslatePiece(state, numbers, &phrases);
  const auto found = phrases.find(texts[0]);
  if (found == phrases.end()) return false;
  const std::string lower = Lower(name);
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const DecoderTargetAndCost& candidate) {
                       const std::string& target = candidate.target;
                       if (target.empty() || target.find(' ') != std::string::npos ||
                           Lower(target) == lower) {
                         return false;
                       }
                       int32_t at = 0;
                       UChar32 first;
                       U8_NEXT_OR_FFFD(target.data(), at, static_cast<int32_t>(target.size()),
                                       first);
                       return u_isupper(first) || u_istitle(first);
                     });
}

// The words of the sentence's names (protected_spans.h) and its
// MovableNames (names.h), sorted: a name of several words (words of another
// script) is a name word by word. A capitalised movable name may be left
// to the dictionary (LeftToDictionary); those that are not are also added
// to `capitalised`.
// `known` are the sentence's names where the caller found them.
std::vector<absl::string_view> SentenceNameWords(const MergedDictState& state,
                                                 absl::string_view sentence,
                                                 const CommonWordTest& is_common_word,
                                                 const std::vector<absl::string_view>* known,
                                                 std::vector<absl::string_view>* capitalised) {
  const absl::string_view language = state.src_lang;
  std::vector<absl::string_view> found;
  if (known == nullptr) {
    for (const ProtectedSpan& span : FindProtectedSpans(sentence, language, is_common_word)) {
      if (span.kind == SpanKind::kName) {
        found.push_back(sentence.substr(span.begin, span.end - span.begin));
      }
    }
  }
  const std::vector<absl::string_view>& names = known != nullptr ? *known : found;
  std::vector<absl::string_view> name_words;
  for (absl::string_view name : names) {
    for (absl::string_view word : absl::StrSplit(name, ' ')) name_words.push_back(word);
  }
  // The names no span holds pass as names too, and move with the words.
  for (absl::string_view name : MovableNames(sentence, language, is_common_word)) {
    if (Lower(name) == name) {
      name_words.push_back(name);
    } else if (!LeftToDictionary(state, name)) {
      name_words.push_back(name);
      capitalised->push_back(name);
    }
  }
  std::sort(name_words.begin(), name_words.end());
  return name_words;
}

// Which words of the decoder's input are names of the sentence (its name
// words, SentenceNameWords).
std::vector<bool> NameWords(const std::vector<absl::string_view>& name_words,
                            const std::vector<absl::string_view>& words) {
  std::vector<bool> is_name(words.size(), false);
  for (size_t i = 0; i < words.size(); ++i) {
    is_name[i] = std::binary_search(name_words.begin(), name_words.end(), words[i]);
  }
  return is_name;
}

// A name's phrases (`names` marks the name words of `words`, the texts the
// decoder gets, each name as the sentence writes it, with its dictionary
// number in `numbers`): each phrase of `phrases` that holds the dictionary
// spelling of a name ("ip address") is added again under the name as
// written ("IP address"), with only the candidates that write the name
// ("dirección ip"; "CUPS" loses "tazas"). A phrase of the name's spelling
// keeps all its candidates for the same word where it is no name ("the
// first thing", "First-In-First-Out"), unless the dictionary spells it as
// the name is written; a name without a phrase of its own passes through
// as it is. A candidate's other words must fit the sentence: each is a word
// that a candidate of a phrase without a name writes ("for unix": "para
// unix"; not "para la marca de tiempo unix", learnt from "Unix timestamp",
// where nothing of the sentence means a timestamp); a phrase with a word
// beside its names may add one word of its own. A name phrase left with no
// candidate is dropped, and the name passes alone.
void AddNamesPhrases(const MergedDictState& state, const std::vector<std::string>& words,
                     const std::vector<uint32_t>& numbers, const std::vector<bool>& names,
                     PhraseTable* phrases) {
  // The dictionary's spelling of each name, and the name as written.
  absl::flat_hash_map<std::string, std::string> written;
  for (size_t i = 0; i < words.size(); ++i) {
    if (names[i] && numbers[i] != 0) written.emplace(SrcNumToUTF8(state, numbers[i]), words[i]);
  }
  if (written.empty()) return;
  // The words the candidates of the phrases without a name write.
  absl::flat_hash_set<absl::string_view> fitting;
  for (const auto& [source, candidates] : *phrases) {
    const std::vector<absl::string_view> words = absl::StrSplit(source, ' ');
    if (std::any_of(words.begin(), words.end(),
                    [&](absl::string_view word) { return written.contains(word); })) {
      continue;
    }
    for (const DecoderTargetAndCost& candidate : candidates) {
      for (absl::string_view word : absl::StrSplit(candidate.target, ' ', absl::SkipEmpty())) {
        fitting.insert(word);
      }
    }
  }
  PhraseTable added;
  for (const auto& [source, candidates] : *phrases) {
    std::vector<std::string> renamed;
    std::vector<std::string> wanted;
    for (absl::string_view word : absl::StrSplit(source, ' ')) {
      const auto name = written.find(word);
      renamed.emplace_back(name != written.end() ? name->second : std::string(word));
      if (name != written.end()) wanted.push_back(Lower(name->second));
    }
    if (wanted.empty()) continue;
    // A phrase with other words than names may add one word of its own (a
    // preposition or an article the target language wants: "nul
    // terminated": "terminada en nul"), never a sense.
    const size_t allowed_unfitting = renamed.size() > wanted.size() ? 1 : 0;
    DecoderTargetSet kept;
    for (const DecoderTargetAndCost& candidate : candidates) {
      std::vector<std::string> target;
      size_t unfitting = 0;
      for (absl::string_view word : absl::StrSplit(candidate.target, ' ', absl::SkipEmpty())) {
        target.push_back(Lower(word));
        if (!fitting.contains(word) &&
            std::find(wanted.begin(), wanted.end(), target.back()) == wanted.end()) {
          ++unfitting;
        }
      }
      if (unfitting <= allowed_unfitting && std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
            return std::find(target.begin(), target.end(), name) != target.end();
          })) {
        kept.insert(candidate);
      }
    }
    added[absl::StrJoin(renamed, " ")] = std::move(kept);
  }
  for (auto& [source, candidates] : added) {
    if (candidates.empty()) {
      phrases->erase(source);
    } else {
      (*phrases)[source] = std::move(candidates);
    }
  }
}

// A capitalised name that no span holds (`capitalised`, SentenceNameWords)
// where the dictionary holds a phrase of it and other words of the
// sentence (`texts`, the dictionary's spellings of the decoder's `words`,
// with their `numbers`) that translates it into other words is left to the
// dictionary: no name word (`is_name`) but a word whose phrases translate
// it ("Canary Islands": "Canarias"). Where every candidate of such phrases
// writes it, it stays a name, and its phrases write it as the sentence
// does ("Debian package": "paquete de Debian").
void LeavePhrasesNamesToDictionary(const MergedDictState& state,
                                   const std::vector<absl::string_view>& capitalised,
                                   const std::vector<absl::string_view>& words,
                                   const std::vector<std::string>& texts,
                                   const std::vector<uint32_t>& numbers,
                                   std::vector<bool>* is_name) {
  if (capitalised.empty()) return;
  std::vector<size_t> at;
  for (size_t i = 0; i < words.size(); ++i) {
    if ((*is_name)[i] && numbers[i] != 0 &&
        std::find(capitalised.begin(), capitalised.end(), words[i]) != capitalised.end()) {
      at.push_back(i);
    }
  }
  if (at.empty()) return;
  PhraseTable phrases;
  TextTranslatePiece(state, numbers, &phrases);
  for (const auto& [source, candidates] : phrases) {
    const std::vector<absl::string_view> parts = absl::StrSplit(source, ' ');
    if (parts.size() < 2) continue;
    for (size_t i : at) {
      if (std::find(parts.begin(), parts.end(), texts[i]) == parts.end()) continue;
      const std::string name = Lower(words[i]);
      for (const DecoderTargetAndCost& candidate : candidates) {
        const std::vector<std::string> written =
            absl::StrSplit(Lower(candidate.target), ' ', absl::SkipEmpty());
        if (std::find(written.begin(), written.end(), name) == written.end()) {
          (*is_name)[i] = false;
          break;
        }
      }
    }
  }
}

// Writes each name of the sentence (`names` marks the name words of
// `words`, as the sentence writes them) as the sentence does where its
// entry holds it as the dictionary spells it ("gnustep": "GNUstep").
void WriteNamesAsWritten(const std::vector<absl::string_view>& words,
                         const std::vector<bool>& names, std::vector<TranslationEntry>* entries) {
  for (TranslationEntry& entry : *entries) {
    const size_t end = std::min(size_t{entry.src_start} + entry.src_length, words.size());
    std::vector<std::string> targets;
    std::vector<bool> written;
    for (size_t k = entry.src_start; k < end; ++k) {
      if (!names[k]) continue;
      if (targets.empty()) {
        targets = absl::StrSplit(entry.target, ' ');
        written.assign(targets.size(), false);
      }
      const std::string name = Lower(words[k]);
      for (size_t t = 0; t < targets.size(); ++t) {
        if (written[t] || Lower(targets[t]) != name) continue;
        targets[t] = std::string(words[k]);
        written[t] = true;
        break;
      }
    }
    if (!targets.empty()) entry.target = absl::StrJoin(targets, " ");
  }
}

// Spanish opens a question with "¿": where the source sentence asks one
// (its last word ends with "?"; not "ESC [ ?") and the translation has no
// opening mark, it goes before the translation.
void OpenSpanishQuestion(absl::string_view source, std::string* translation) {
  const size_t last = source.find_last_not_of(" \t\n\"')\xC2\xBB");
  if (last == absl::string_view::npos || last == 0 || source[last] != '?' ||
      !(absl::ascii_isalnum(static_cast<unsigned char>(source[last - 1])) ||
        static_cast<unsigned char>(source[last - 1]) >= 0x80) ||
      absl::StrContains(*translation, "\xC2\xBF") || translation->empty()) {
    return;
  }
  // After the quotes and brackets that open the translation.
  size_t at = 0;
  while (at < translation->size()) {
    const absl::string_view rest = absl::string_view(*translation).substr(at);
    const char c = rest[0];
    if (c == ' ' || c == '"' || c == '\'' || c == '(' || c == '[') {
      ++at;
    } else if (absl::StartsWith(rest, "\xC2\xAB")) {  // «
      at += 2;
    } else if (absl::StartsWith(rest, "\xE2\x80\x9C")) {  // “
      at += 3;
    } else {
      break;
    }
  }
  translation->insert(at, "\xC2\xBF ");
}

std::string Upper(absl::string_view text, const icu::Locale& locale) {
  std::string upper;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(locale)
      .toUTF8String(upper);
  return upper;
}

// Whether the word starts with a capital followed by a small letter
// ("Sección").
bool IsCapitalised(absl::string_view word) {
  int32_t i = 0;
  UChar32 first;
  UChar32 second = 0;
  U8_NEXT_OR_FFFD(word.data(), i, static_cast<int32_t>(word.size()), first);
  if (i < static_cast<int32_t>(word.size())) {
    U8_NEXT_OR_FFFD(word.data(), i, static_cast<int32_t>(word.size()), second);
  }
  return (u_isupper(first) || u_istitle(first)) && u_islower(second);
}

// The word with its first letter a capital.
std::string Capitalise(absl::string_view word, const icu::Locale& locale) {
  int32_t i = 0;
  UChar32 first;
  U8_NEXT_OR_FFFD(word.data(), i, static_cast<int32_t>(word.size()), first);
  return absl::StrCat(Upper(word.substr(0, i), locale), word.substr(i));
}

// Words written in capitals ("UNIX", "FILE"; not single letters, such as a
// sentence's "I" or "A") are translated in capitals: the whole target of an
// entry whose source words are all in capitals; in an entry of other words
// too, the target word that is the word itself, wherever the entry puts it
// ("biblioteca PCRE": "PCRE library", not "pcre LIBRARY"). With
// `capitalised`, where the entry's target has as many words as its source,
// a capitalised word's translation in its place is capitalised too ("la
// Sección": "the Section"), but a sentence's first word's and one the
// entry writes as itself ("paquete Debian": "Debian package", not "Debian
// Package").
void KeepCapitals(const std::vector<absl::string_view>& words, absl::string_view language,
                  bool capitalised, const WordTranslations& translations_of,
                  std::vector<TranslationEntry>* entries) {
  const icu::Locale locale(std::string(language).c_str());
  for (TranslationEntry& entry : *entries) {
    const size_t end = size_t{entry.src_start} + entry.src_length;
    if (end > words.size()) continue;
    std::vector<bool> capitals;
    std::vector<bool> titles;
    bool all = true;
    for (size_t i = entry.src_start; i < end; ++i) {
      const int letters = CapitalLetters(words[i]);
      capitals.push_back(letters > 1);
      // A sentence's first word has its capital for being first: where the
      // search moves it, the capital stays with the sentence's start.
      const bool first = i == 0 || absl::EndsWith(words[i - 1], ".") ||
                         absl::EndsWith(words[i - 1], ":");
      titles.push_back(capitalised && !first && IsCapitalised(words[i]));
      all = all && letters != -1;
    }
    const bool any_capitals = std::find(capitals.begin(), capitals.end(), true) != capitals.end();
    const bool any_titles = std::find(titles.begin(), titles.end(), true) != titles.end();
    if (!any_capitals && !any_titles) continue;
    if (all && any_capitals) {
      entry.target = Upper(entry.target, locale);
      continue;
    }
    std::vector<std::string> targets = absl::StrSplit(entry.target, ' ');
    // The target words that are source words themselves, and the source
    // words that found theirs.
    std::vector<bool> placed(targets.size(), false);
    std::vector<bool> found(capitals.size(), false);
    for (size_t k = 0; k < capitals.size(); ++k) {
      if (!capitals[k] && !titles[k]) continue;
      const std::string word = LowerCase(words[entry.src_start + k], locale);
      for (size_t t = 0; t < targets.size(); ++t) {
        if (placed[t] || LowerCase(targets[t], locale) != word) continue;
        if (capitals[k]) targets[t] = Upper(targets[t], locale);
        placed[t] = true;
        found[k] = true;
        break;
      }
      if (found[k] || !capitals[k] || translations_of == nullptr) continue;
      // A common word in capitals: its translation in the entry ("do NOT
      // remove": "NO elimine"). One without a translation of its own there
      // joined the word after it, as a modal verb joins the verb that the
      // target language writes with its ending ("WILL be used": "SERÁ
      // usado"): that word's translation is written in capitals.
      for (size_t source = k; source < capitals.size() && source <= k + 1 && !found[k];
           ++source) {
        if (source > k && capitals[source]) break;
        const std::string source_word = LowerCase(words[entry.src_start + source], locale);
        for (const std::string& translation : translations_of(source_word)) {
          for (size_t t = 0; t < targets.size() && !found[k]; ++t) {
            if (placed[t] || !IsFormOf(LowerCase(targets[t], locale), translation)) continue;
            targets[t] = Upper(targets[t], locale);
            placed[t] = true;
            found[k] = true;
          }
          if (found[k]) break;
        }
      }
    }
    if (targets.size() == titles.size()) {
      for (size_t k = 0; k < targets.size(); ++k) {
        if (titles[k] && !found[k] && !placed[k] && !targets[k].empty()) {
          targets[k] = Capitalise(targets[k], locale);
        }
      }
    }
    entry.target = absl::StrJoin(targets, " ");
  }
}

// Whether `word` is a target word spelt so. The dictionary's lookup finds a
// word that differs in its accents or case too ("adicionale":
// "adiciónale"), which is no form of the word asked for.
bool IsTargetWord(const MergedDictState& state, absl::string_view word) {
  const uint32_t number = LookupTargUTF8(state, word);
  return number != 0 && TargNumToUTF8(state, number) == word;
}

// The entries' targets made to agree (spanish_agreement.h) as one text; an
// entry whose words all joined the word before ("el" of "a el") is dropped.
void MakeEntriesAgree(const MergedDictState& state, std::vector<TranslationEntry>* entries) {
  std::vector<std::string> words;
  std::vector<size_t> counts;
  for (const TranslationEntry& entry : *entries) {
    const size_t before = words.size();
    for (absl::string_view word : absl::StrSplit(entry.target, ' ', absl::SkipEmpty())) {
      words.emplace_back(word);
    }
    counts.push_back(words.size() - before);
  }
  MakeSpanishAgree([&state](absl::string_view word) { return IsTargetWord(state, word); },
                   &words, state.target_word_classes.get());
  size_t next = 0;
  std::vector<TranslationEntry> agreed;
  for (size_t k = 0; k < entries->size(); ++k) {
    TranslationEntry& entry = (*entries)[k];
    if (counts[k] > 0) {
      entry.target.clear();
      for (size_t w = next; w < next + counts[k]; ++w) {
        if (words[w].empty()) continue;  // joined to the word before
        if (!entry.target.empty()) entry.target.push_back(' ');
        entry.target += words[w];
      }
      next += counts[k];
      if (entry.target.empty()) continue;
    }
    agreed.push_back(std::move(entry));
  }
  *entries = std::move(agreed);
}

// " / " of the translation written "/" when the source writes every slash
// between two words ("UNIX/C", "and/or"); the tokenizer split them.
void JoinSlashes(absl::string_view source, std::string* translation) {
  if (translation->find(" / ") == std::string::npos) return;
  for (size_t at = source.find('/'); at != absl::string_view::npos;
       at = source.find('/', at + 1)) {
    if (at == 0 || at + 1 == source.size() || absl::ascii_isspace(source[at - 1]) ||
        absl::ascii_isspace(source[at + 1])) {
      return;
    }
  }
  absl::StrReplaceAll({{" / ", "/"}}, translation);
}

// Letters, digits, marks and every byte of a multi-byte character make
// words; any other ASCII character is a piece of its own.
bool IsWordByte(char c) {
  return absl::ascii_isalnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The pieces of `text` between its spaces: words and single other
// characters.
std::vector<absl::string_view> TextPieces(absl::string_view text) {
  std::vector<absl::string_view> pieces;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = at + 1;
    if (IsWordByte(text[at])) {
      while (end < text.size() && IsWordByte(text[end])) ++end;
    }
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

bool IsWordPiece(absl::string_view piece) { return IsWordByte(piece.front()); }

}  // namespace

// The source's touching pieces go into a table once, and the translation
// looks up each single space between two of its pieces once: the time grows
// with the texts, whatever they repeat.
std::string KeepSourceJoins(absl::string_view source, absl::string_view translation) {
  if (translation.find(' ') == absl::string_view::npos) return std::string(translation);
  // The touching pieces of the source's words, as keys of their pieces
  // joined by line feeds: "P" and a pair of pieces; for a pair of two signs,
  // also "L" and the pair with the piece before it, and "R" and the pair
  // with the piece after it. True where the source writes a pair only at
  // the start of a word that starts with a sign: there it joins only where
  // the sign stands after white space, as in the source (" :opt" is not the
  // colon of "Añadiendo: opt").
  absl::flat_hash_map<std::string, bool> joined;
  const auto add = [&joined](std::string key, bool opening) {
    const auto [entry, inserted] = joined.try_emplace(std::move(key), opening);
    if (!inserted) entry->second = entry->second && opening;
  };
  for (absl::string_view run :
       absl::StrSplit(source, absl::ByAnyChar(" \t\n"), absl::SkipEmpty())) {
    const std::vector<absl::string_view> p = TextPieces(run);
    for (size_t k = 0; k + 1 < p.size(); ++k) {
      add(absl::StrCat("P", p[k], "\n", p[k + 1]), k == 0 && !IsWordPiece(p[0]));
      if (IsWordPiece(p[k]) || IsWordPiece(p[k + 1])) continue;
      if (k > 0) add(absl::StrCat("L", p[k - 1], "\n", p[k], "\n", p[k + 1]), false);
      if (k + 2 < p.size()) add(absl::StrCat("R", p[k], "\n", p[k + 1], "\n", p[k + 2]), false);
    }
  }
  if (joined.empty()) return std::string(translation);
  const std::vector<absl::string_view> pieces = TextPieces(translation);
  // Whether piece i touches piece i + 1.
  const auto touching = [&pieces](size_t i) {
    return pieces[i].data() + pieces[i].size() == pieces[i + 1].data();
  };
  const auto holds = [&joined](const std::string& key) { return joined.contains(key); };
  std::string out;
  out.reserve(translation.size());
  const char* copied = translation.data();
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const absl::string_view a = pieces[i];
    const absl::string_view b = pieces[i + 1];
    // One space between them.
    if (b.data() != a.data() + a.size() + 1) continue;
    const auto pair = joined.find(absl::StrCat("P", a, "\n", b));
    if (pair == joined.end() ||
        (pair->second && a.data() != translation.data() && a.data()[-1] != ' ')) {
      continue;
    }
    // Two signs of which one touches another piece as in another word of
    // the source join only where the source writes them beside that piece
    // too: the quote after "shell." of the source, not after "e.g."; but
    // after a translated word ("sigue: [99]" of "follows:[99]").
    if (!IsWordPiece(a) && !IsWordPiece(b) &&
        ((i > 0 && touching(i - 1) && holds(absl::StrCat("P", pieces[i - 1], "\n", a)) &&
          !holds(absl::StrCat("L", pieces[i - 1], "\n", a, "\n", b))) ||
         (i + 2 < pieces.size() && touching(i + 1) &&
          holds(absl::StrCat("P", b, "\n", pieces[i + 2])) &&
          !holds(absl::StrCat("R", a, "\n", b, "\n", pieces[i + 2]))))) {
      continue;
    }
    out.append(copied, a.data() + a.size());
    copied = b.data();
  }
  out.append(copied, translation.data() + translation.size());
  return out;
}

namespace {

constexpr absl::string_view kEllipsisCharacter = "\u2026";

// An ellipsis of `text`: where it starts, its length in bytes and whether
// white space (or the text's start) stands before it.
struct Ellipsis {
  size_t at;
  size_t length;
  bool spaced;
};

// The ellipses of `text`: "…" and runs of exactly three periods.
std::vector<Ellipsis> FindEllipses(absl::string_view text) {
  std::vector<Ellipsis> found;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    if (absl::StartsWith(text.substr(at), kEllipsisCharacter)) {
      length = kEllipsisCharacter.size();
    } else if (text[at] == '.') {
      size_t end = at;
      while (end < text.size() && text[end] == '.') ++end;
      if (end - at != 3) {
        at = end;
        continue;
      }
      length = 3;
    } else {
      ++at;
      continue;
    }
    found.push_back({at, length, at == 0 || absl::ascii_isspace(text[at - 1])});
    at += length;
  }
  return found;
}

}  // namespace

std::string KeepSourceEllipses(absl::string_view source, absl::string_view translation) {
  const std::vector<Ellipsis> in_source = FindEllipses(source);
  if (in_source.empty()) return std::string(translation);
  const std::vector<Ellipsis> in_translation = FindEllipses(translation);
  if (in_translation.size() != in_source.size()) return std::string(translation);
  std::string out;
  out.reserve(translation.size());
  size_t copied = 0;
  for (size_t k = 0; k < in_source.size(); ++k) {
    const Ellipsis& wanted = in_source[k];
    const Ellipsis& found = in_translation[k];
    size_t end = found.at;
    // One space before it goes where the source joins it to a word.
    if (!wanted.spaced && end > copied + 1 && translation[end - 1] == ' ' &&
        !absl::ascii_isspace(translation[end - 2])) {
      --end;
    }
    absl::StrAppend(&out, translation.substr(copied, end - copied),
                    source.substr(wanted.at, wanted.length));
    copied = found.at + found.length;
  }
  absl::StrAppend(&out, translation.substr(copied));
  return out;
}

std::string PostprocessTranslation(const MergedDictState& state, absl::string_view source,
                                   absl::string_view translation) {
  if (state.text_processing == nullptr) return std::string(translation);
  absl::StatusOr<std::string> postprocessed =
      state.text_processing->Postprocess(state.trg_language, source, translation);
  if (!postprocessed.ok()) {
    LOG(ERROR) << "Postprocessing failed: " << postprocessed.status();
    return std::string(translation);
  }
  JoinSlashes(source, &*postprocessed);
  return KeepSourceEllipses(source, KeepSourceJoins(source, *postprocessed));
}

std::string PreprocessWithC2C(absl::string_view text, absl::string_view language_code,
                              const MergedDictState& state) {
  std::string converted(text);
  if (tavik::IsChinese(language_code)) {
    CHECK(state.c2c_converter != nullptr) << "merged_dict_state.c2c_converter.has_value()";
    state.c2c_converter->ConvertString(
        &converted, tavik::IsChineseTraditional(language_code)
                        ? ChineseScriptDirection::kSimplifiedToTraditional
                        : ChineseScriptDirection::kTraditionalToSimplified);
  }
  return converted;
}

DecoderWorkerOption::DecoderWorkerOption(::util::ThreadPool* thread_pool,
                                         int32_t num_pbmt_decoders)
    : thread_pool_(thread_pool), num_pbmt_decoders_(num_pbmt_decoders) {
  CHECK(num_pbmt_decoders_ >= 1) << "num_pbmt_decoders_ >= 1";
}

int DecoderWorkerOption::GetNumPBMTDecoders(size_t num_sentences) const {
  if (thread_pool_ == nullptr) return 1;
  const size_t n = std::min<size_t>(
      {static_cast<size_t>(num_pbmt_decoders_), num_sentences, kMaxPbmtDecodersPerList});
  const int final_num_decoders = static_cast<int>(n);
  CHECK(final_num_decoders >= 1) << "final_num_decoders >= 1";
  return final_num_decoders;
}

bool TranslateOneSentenceSTT(const MergedDictState& state, absl::string_view sentence,
                             std::string* translation_before_postprocess,
                             std::string* translation_after_postprocess) {
  CHECK(translation_before_postprocess != nullptr) << "translation_before_postprocess";
  CHECK(translation_after_postprocess != nullptr) << "translation_after_postprocess";
  const std::string normalized = NormalizeUTF8::NormalizeForMatch(sentence);
  std::string answer;

  if (state.stt_rapid_response != nullptr &&
      state.stt_rapid_response->ApplyRules(PreprocessWithC2C(normalized, state.src_lang, state),
                                           &answer)) {
    VLOG(1) << "STT rapid response answered a sentence of " << sentence.size() << " bytes";
    VLOG_USER_TEXT << "STT rapid response before postprocess: " << sentence << " -> " << answer;
  } else if (state.offline_dictionary != nullptr) {
    const auto entries = state.offline_dictionary->Lookup(PreprocessWithC2C(
        normalized, state.offline_dictionary->GetSourceLanguage(), state));
    if (!entries.ok()) {
      LOG(ERROR) << entries.status();
      return false;
    }
    const auto human_quality = entries->find("human_quality");
    if (human_quality == entries->end() || human_quality->second.empty()) return false;
    answer = human_quality->second.front();
    VLOG(1) << "STT from the dictionary answered a sentence of " << sentence.size() << " bytes";
    VLOG_USER_TEXT << "STT (from Dictionary) before postprocess: " << sentence << " -> " << answer;
  } else if (GetSTT(state, normalized, &answer)) {
    VLOG(1) << "STT answered a sentence of " << sentence.size() << " bytes";
    VLOG_USER_TEXT << "STT before postprocess: " << sentence << " -> " << answer;
  } else {
    return false;
  }
  *translation_after_postprocess = PostprocessTranslation(state, sentence, answer);
  *translation_before_postprocess = std::move(answer);
  return true;
}

void DoTranslate(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                 const std::vector<std::string>& words, const std::vector<uint32_t>& numbers,
                 std::vector<TranslationEntry>* translation, bool pass_through,
                 const std::vector<bool>* names) {
  CHECK(translation != nullptr) << "translation != nullptr";
  translation->clear();
  DecoderInput input;
  input.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) input.emplace_back(static_cast<int>(i), words[i]);
  PhraseTable phrases;
  TextTranslatePiece(state, numbers, &phrases);
  if (names != nullptr) AddNamesPhrases(state, words, numbers, *names, &phrases);
  VLOG(2) << "Decoding " << input.size() << " words";
  if (VLOG_USER_TEXT_IS_ON) {
    for (size_t i = 0; i < input.size(); ++i) {
      VLOG_USER_TEXT << absl::StrFormat("[%u] input <%d, %s>", i, input[i].first,
                                        input[i].second);
    }
  }
  *translation = decoder.Decode2(input, phrases, pass_through);
  VLOG(2) << "Decoded into " << translation->size() << " entries";
  if (VLOG_USER_TEXT_IS_ON) {
    for (size_t i = 0; i < translation->size(); ++i) {
      const TranslationEntry& entry = (*translation)[i];
      VLOG_USER_TEXT << absl::StrFormat("[%u] result src[%d,%d] => %s", i, entry.src_start,
                                        entry.src_length, entry.target);
    }
  }
}

std::vector<TranslationEntry> DoTranslateStringVecAndGetTranslationEntries(
    const MergedDictState& state, const PhraseBasedDecoder& decoder,
    const std::vector<absl::string_view>& words) {
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  ConvertSourceToInternal(state, words, &texts, &numbers);
  std::vector<TranslationEntry> entries;
  DoTranslate(state, decoder, texts, numbers, &entries, false);
  return entries;
}

std::string DoTranslateStringVec(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                                 const std::vector<absl::string_view>& words) {
  const std::vector<TranslationEntry> entries =
      DoTranslateStringVecAndGetTranslationEntries(state, decoder, words);
  return absl::StrJoin(entries, " ", [](std::string* out, const TranslationEntry& entry) {
    out->append(entry.target);
  });
}

void TranslateOneSentencePB(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                            absl::string_view sentence, std::string* output,
                            const std::vector<absl::string_view>* names) {
  CHECK(output != nullptr) << "output";
  std::string text(sentence);
  const std::string language = tavik::GetDLCNameForTavikLang(state.src_lang);
  const bool unsegmented = state.decoder_options_version == kDecoderOptionsVersionWithSegmenters
                               ? tavik::IsUnsegmentedNoSegmenterLanguageCode(language)
                               : tavik::IsUnsegmentedLanguageCode(language);
  if (unsegmented) text = MakePhraseCharPerWord(text);
  const std::string preprocessed = Preprocess(state, decoder, text);
  VLOG_USER_TEXT << "PBMT preproc: " << preprocessed;
  std::vector<absl::string_view> words = SplitWords(preprocessed);
  const absl::optional<std::vector<std::string>> cut = CutAtDictionaryWords(state, text, words);
  if (cut.has_value()) words.assign(cut->begin(), cut->end());
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  const CommonWordTest is_common_word = SourceCommonWords(state);
  std::vector<absl::string_view> capitalised;
  const std::vector<absl::string_view> name_words =
      SentenceNameWords(state, sentence, is_common_word, names, &capitalised);
  ReadSourceWords(state, name_words, words, &texts, &numbers);
  std::vector<std::string> rewritten;
  if (absl::StartsWith(state.src_lang, "en") && absl::StartsWith(state.trg_lang, "es")) {
    // Each word's source number looked up once: the sentence's are known.
    absl::flat_hash_map<std::string, uint32_t> numbers_of;
    for (size_t i = 0; i < words.size(); ++i) numbers_of.emplace(words[i], numbers[i]);
    std::vector<std::string> word_texts;
    std::vector<uint32_t> word_numbers;
    auto number = [&](absl::string_view word) {
      const auto [found, inserted] = numbers_of.try_emplace(word, 0);
      if (inserted) {
        ReadSourceWords(state, name_words, {word}, &word_texts, &word_numbers);
        found->second = word_numbers[0];
      }
      return found->second;
    };
    const HasEntry has_entry = [&](const std::vector<absl::string_view>& phrase) {
      std::vector<uint32_t> nums;
      for (absl::string_view word : phrase) nums.push_back(number(word));
      return HasPhrase(state, nums);
    };
    rewritten = RewriteEnglishForSpanish(words, [&](const std::vector<absl::string_view>& phrase) {
      return state.english_entry_answers.Has(phrase, has_entry);
    });
    if (!std::equal(rewritten.begin(), rewritten.end(), words.begin(), words.end())) {
      // The rewrites read a title's words in small letters: its names are
      // written back as the sentence writes them ("bindings of Python"),
      // where the sentence writes them no other way.
      absl::flat_hash_map<std::string, absl::string_view> names_by_lower;
      for (absl::string_view name : name_words) names_by_lower.emplace(Lower(name), name);
      for (absl::string_view word : words) names_by_lower.erase(std::string(word));
      for (std::string& word : rewritten) {
        const auto name = names_by_lower.find(word);
        if (name != names_by_lower.end()) word = std::string(name->second);
      }
      words.assign(rewritten.begin(), rewritten.end());
      ReadSourceWords(state, name_words, words, &texts, &numbers);
    }
  }
  // A name goes to the decoder as it is written. One the dictionary knows
  // keeps its number, so that the phrases around it that write it are found
  // ("IP address": "dirección IP"); but a single letter, whose phrases
  // are rarely its own ("the C type": "los recursos de C").
  std::vector<bool> is_name = NameWords(name_words, words);
  LeavePhrasesNamesToDictionary(state, capitalised, words, texts, numbers, &is_name);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!is_name[i]) continue;
    texts[i] = std::string(words[i]);
    int32_t first_end = 0;
    U8_FWD_1(words[i].data(), first_end, static_cast<int32_t>(words[i].size()));
    if (static_cast<size_t>(first_end) == words[i].size()) numbers[i] = 0;
  }
  std::vector<TranslationEntry> entries;
  DoTranslate(state, decoder, texts, numbers, &entries, false, &is_name);
  WriteNamesAsWritten(words, is_name, &entries);
  if (absl::StartsWith(state.trg_lang, "es")) MakeEntriesAgree(state, &entries);
  KeepCapitals(words, state.trg_lang, absl::StartsWith(state.src_lang, "es"),
               SourceWordTranslations(state), &entries);
  *output = absl::StrJoin(entries, " ", [](std::string* out, const TranslationEntry& entry) {
    out->append(entry.target);
  });
  if (absl::StartsWith(state.trg_lang, "es")) OpenSpanishQuestion(sentence, output);
}

void TranslateSentencesPB(const MergedDictState& state, const PhraseBasedDecoder& decoder,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int> indices,
                          std::vector<std::string>* translations_before_postprocess,
                          const ProtectedSentences* spans) {
  for (int index : indices) {
    CHECK(index >= 0 && static_cast<size_t>(index) < sentences.size() &&
          static_cast<size_t>(index) < translations_before_postprocess->size())
        << "sentence index " << index;
    VLOG(1) << "Sentence #" << index << ": " << sentences[index].size() << " bytes";
    VLOG_USER_TEXT << "Sentence #" << index << ": " << sentences[index];
    std::string& translation = (*translations_before_postprocess)[index];
    TranslateOneSentencePB(state, decoder, sentences[index], &translation,
                           spans != nullptr ? &spans->names(index) : nullptr);
    VLOG_USER_TEXT << "PBMT trans: " << translation;
  }
}

void TranslateSentencesPBOneDecoder(const MergedDictState& state,
                                    const std::vector<absl::string_view>& sentences,
                                    absl::Span<const int> indices,
                                    std::vector<std::string>* translations_before_postprocess,
                                    const ProtectedSentences* spans) {
  CHECK(state.pbmt_decoders[0] != nullptr) << "merged_dict_state.pbmt_decoders[0]";
  TranslateSentencesPB(state, *state.pbmt_decoders[0], sentences, indices,
                       translations_before_postprocess, spans);
}

void TranslateSentencesPBMultDecoders(const MergedDictState& state,
                                      const DecoderWorkerOption& option,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      const ProtectedSentences* spans) {
  const int num_pbmt_decoders = option.GetNumPBMTDecoders(indices.size());
  CHECK(num_pbmt_decoders > 1) << "num_pbmt_decoders > 1";
  const size_t batch_size = indices.size() / num_pbmt_decoders;
  CHECK(batch_size >= 1) << "batch_size >= 1";
  const size_t remainder = indices.size() - batch_size * num_pbmt_decoders;

  util::BlockingCounter done(num_pbmt_decoders);
  size_t start_idx = 0;
  for (int k = 0; k < num_pbmt_decoders; ++k) {
    const size_t end_idx = start_idx + batch_size + (static_cast<size_t>(k) < remainder ? 1 : 0);
    if (k < num_pbmt_decoders - 1) {
      CHECK(end_idx < indices.size()) << "end_idx < indices.size()";
    } else {
      CHECK(end_idx == indices.size()) << "end_idx == indices.size()";
    }
    const PhraseBasedDecoder* decoder = state.pbmt_decoders[k].get();
    CHECK(decoder != nullptr) << "merged_dict_state.pbmt_decoders[" << k << "]";
    std::vector<int> slice(indices.begin() + start_idx, indices.begin() + end_idx);
    option.thread_pool()->Schedule([&state, decoder, &sentences, slice = std::move(slice),
                                    translations_before_postprocess, spans, &done] {
      TranslateSentencesPB(state, *decoder, sentences, slice, translations_before_postprocess,
                           spans);
      done.DecrementCount();
    });
    start_idx = end_idx;
  }
  done.Wait();
}

void TranslateSentencesPB(const MergedDictState& state, const DecoderWorkerOption& option,
                          const std::vector<absl::string_view>& sentences,
                          absl::Span<const int> indices,
                          std::vector<std::string>* translations_before_postprocess,
                          std::vector<std::string>* translations_after_postprocess,
                          const ProtectedSentences* spans) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  if (indices.empty()) return;
  if (option.GetNumPBMTDecoders(indices.size()) == 1) {
    TranslateSentencesPBOneDecoder(state, sentences, indices, translations_before_postprocess,
                                   spans);
  } else {
    TranslateSentencesPBMultDecoders(state, option, sentences, indices,
                                     translations_before_postprocess, spans);
  }
  for (int index : indices) {
    CHECK(static_cast<size_t>(index) < translations_after_postprocess->size())
        << "sentence index " << index;
    (*translations_after_postprocess)[index] =
        PostprocessTranslation(state, sentences[index], (*translations_before_postprocess)[index]);
  }
}

std::string GetTransliteration(const MergedDictState& state, absl::string_view text) {
  std::string result;
  if (state.translit_segments.empty()) return result;
  for (absl::string_view word :
       absl::StrSplit(text, absl::ByAnyChar(kTransliterationSeparators), absl::SkipEmpty())) {
    const uint32_t entry = LookupTranslit(state, LookupTargUTF8(state, word));
    if (entry == 0) continue;
    if (!result.empty()) result.push_back(' ');
    result += TranslitToUTF8(state, entry);
  }
  return result;
}

void TransliterateWithPhrases(const MergedDictState& state, absl::string_view,
                              const std::vector<std::string>& phrases, std::string* output) {
  if (state.translit_segments.empty() || phrases.empty()) return;
  for (const std::string& phrase : phrases) {
    if (!output->empty()) output->push_back(' ');
    *output += GetTransliteration(state, phrase);
  }
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
