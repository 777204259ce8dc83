#include "translating/native_app/dictionary/mergeddicttrans.h"

#include <glog/logging.h>
#include <malloc.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "translating/native_app/dictionary/between_batches.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/text_rules/names.h"
#include "translating/native_app/dictionary/text_rules/neural_answers.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "translating/native_app/dictionary/text_rules/text_sentences.h"
#include "util/utf8/unilib.h"
#include "util/logging/user_text.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::service::ExecutionInfo;
using offline::service::Source;

// The dispatcher's batches of sentences, in bytes of sentence text.
constexpr size_t kBatchBytes = 65536;

// The most words (as the neural budget counts them) that one batch gives
// the neural path: its model costs some milliseconds a word, so a batch of
// them takes a second or two, where a batch of kBatchBytes would take tens
// of seconds. Work waiting for the text's pauses waits about that long.
constexpr size_t kNeuralBatchWords = 512;

// A text of at least this many bytes through the neural path leaves the
// heap larger than short calls do: what its batches freed is given back to
// the system once it has been translated.
constexpr size_t kReleaseAfterBytes = 4096;

// Gives the free memory of every heap arena back to the system.
void ReleaseFreeMemory() {
  const bool released = malloc_trim(0) != 0;
  VLOG(1) << (released ? "Gave free memory back to the system" : "No free memory to give back");
}

// The end of the batch of `sentences` that starts at `begin`: at least one
// sentence, and those after it while the batch holds under kBatchBytes and,
// with a neural path, while the words it would give that path (counted
// against what is left of `budget`, as TranslateSentences spends it) stay
// under kNeuralBatchWords. Past the budget the sentences go to the
// phrase-based path, and only bytes bound the batch.
size_t BatchEnd(const MergedDictState& state, const std::vector<absl::string_view>& sentences,
                size_t begin, const NeuralBudget& budget) {
  const bool neural = state.nmt_v1_decoder != nullptr || state.offline_translator != nullptr;
  size_t words_left = neural ? budget.words_left : 0;
  size_t bytes = 0;
  size_t neural_words = 0;
  size_t end = begin;
  while (end < sentences.size() &&
         (end == begin || (bytes < kBatchBytes && neural_words < kNeuralBatchWords))) {
    bytes += sentences[end].size();
    if (words_left > 0) {
      const size_t words = NeuralWords(sentences[end]);
      if (words > words_left) {
        words_left = 0;
      } else {
        words_left -= words;
        neural_words += words;
      }
    }
    ++end;
  }
  return end;
}

// Keeps the neural path's working memory (NeuralSentencePath::
// KeepWorkingMemory) for its lifetime when `sentences` take more than one
// batch: the runners that one batch's long sentences needed serve the next
// batches' too, instead of being prepared again for each, and are given
// back once the text is done.
class WorkingMemoryForBatches {
 public:
  WorkingMemoryForBatches(const MergedDictState& state,
                          const std::vector<absl::string_view>& sentences,
                          const NeuralBudget& budget) {
    const NeuralSentencePath* path = state.nmt_v1_decoder != nullptr
                                         ? state.nmt_v1_decoder.get()
                                         : state.offline_translator.get();
    if (path == nullptr || sentences.empty() ||
        BatchEnd(state, sentences, 0, budget) == sentences.size()) {
      return;
    }
    path_ = path;
    path_->KeepWorkingMemory(true);
  }
  ~WorkingMemoryForBatches() { GiveBack(); }
  // Ends the keeping early (before the heap's free memory is trimmed).
  void GiveBack() {
    if (path_ != nullptr) path_->KeepWorkingMemory(false);
    path_ = nullptr;
  }
  WorkingMemoryForBatches(const WorkingMemoryForBatches&) = delete;
  WorkingMemoryForBatches& operator=(const WorkingMemoryForBatches&) = delete;

 private:
  const NeuralSentencePath* path_ = nullptr;
};

const ChineseScriptConverter& Converter(const MergedDictState& state, const char* name) {
  CHECK(state.c2c_converter != nullptr) << name;
  return *state.c2c_converter;
}

// Every listed sentence gets `source`.
void SetSources(const std::vector<int>& indices, Source source,
                std::vector<ExecutionInfo>* execution_infos) {
  for (int i : indices) (*execution_infos)[i].set_source(source);
}

// How the source language writes its words (the package's table), or
// null without one: KeepFirstWordName's test.
CommonWordTest SourceCaseTest(const MergedDictState& state) {
  if (state.source_word_cases == nullptr) return nullptr;
  return CommonWordTest([](absl::string_view) { return false; },
                        [&state](absl::string_view word) {
                          return state.source_word_cases->WrittenCapitalised(
                              LowerCase(word, icu::Locale(state.src_lang.c_str())));
                        });
}

// The answers of `indices` with their sentence's first word kept as a name
// where the source language writes it with its capital inside a sentence
// (KeepFirstWordName); a sentence written in capitals is left alone.
void KeepFirstWordNames(const MergedDictState& state, const ProtectedSentences& sentences,
                        const std::vector<int>& indices, std::vector<std::string>* before,
                        std::vector<std::string>* after) {
  if (state.source_word_cases == nullptr) return;
  const icu::Locale source_locale(state.src_lang.c_str());
  const icu::Locale target_locale(state.trg_lang.c_str());
  const CommonWordTest case_test = SourceCaseTest(state);
  for (int i : indices) {
    if (sentences.written_in_capitals(i)) continue;
    const absl::string_view sentence = sentences.originals()[i];
    (*before)[i] =
        KeepFirstWordName(sentence, (*before)[i], case_test, source_locale, target_locale);
    (*after)[i] = KeepFirstWordName(sentence, (*after)[i], case_test, source_locale, target_locale);
  }
}

// The answers of `indices` with the names the target language writes with
// a capital written so (WriteNamesCapitalised), where the source is written
// without case and the package has the target's table.
void WriteTargetNames(const MergedDictState& state, const std::vector<int>& indices,
                      std::vector<std::string>* before, std::vector<std::string>* after) {
  if (state.target_word_cases == nullptr || HasLetterCase(ScriptsOf(state.src_lang))) return;
  const icu::Locale target_locale(state.trg_lang.c_str());
  const auto written_capitalised = [&](absl::string_view word) {
    return state.target_word_cases->WrittenCapitalised(LowerCase(word, target_locale));
  };
  for (int i : indices) {
    (*before)[i] = WriteNamesCapitalised((*before)[i], written_capitalised, target_locale);
    (*after)[i] = WriteNamesCapitalised((*after)[i], written_capitalised, target_locale);
  }
}

void RunPhraseBased(const MergedDictState& state, const DecoderWorkerOption& option,
                    const ProtectedSentences& sentences, const std::vector<int>& indices,
                    Source source, std::vector<std::string>* before,
                    std::vector<std::string>* after,
                    std::vector<ExecutionInfo>* execution_infos) {
  if (indices.empty()) return;
  CHECK(state.is_pbmt_supported) << "merged_dict_state.is_pbmt_supported";
  const SentencePath path = [&state, &option, &sentences](
                                const std::vector<absl::string_view>& texts,
                                absl::Span<const int> text_indices,
                                std::vector<std::string>* text_before,
                                std::vector<std::string>* text_after, std::vector<int>*) {
    // The sentences themselves (not their masked texts) come with the names
    // found in them already.
    const bool originals = texts.data() == sentences.originals().data();
    TranslateSentencesPB(state, option, texts, text_indices, text_before, text_after,
                         originals ? &sentences : nullptr);
    return absl::OkStatus();
  };
  // The phrase-based path does not fail.
  std::vector<int> failed;
  sentences.TranslateKeepingSpans(path, indices, before, after, &failed).IgnoreError();
  KeepFirstWordNames(state, sentences, indices, before, after);
  WriteTargetNames(state, indices, before, after);
  // The answer to a sentence written in capitals is written in capitals,
  // its short words too ("Y": "AND"), which its entries may write small.
  const icu::Locale target_locale(state.trg_lang.c_str());
  for (int i : indices) {
    if (!sentences.written_in_capitals(i)) continue;
    (*before)[i] = WriteLetters((*before)[i], LetterCase::kCapitals, target_locale);
    (*after)[i] = WriteLetters((*after)[i], LetterCase::kCapitals, target_locale);
  }
  SetSources(indices, source, execution_infos);
}

// The probe's answer when the package has one of its own.
bool AnswerProbe(const MergedDictState& state, std::string* answer) {
  if (state.nmt_v1_decoder != nullptr) {
    *answer = GetNmtDictTimestamp(state);
    return true;
  }
  if (state.offline_dictionary != nullptr) {
    absl::StatusOr<std::string> date = state.offline_dictionary->GetBuildDate();
    if (!date.ok()) LOG(ERROR) << "No lexicon build date: " << date.status();
    *answer = date.ok() ? *std::move(date) : std::string();
    return true;
  }
  return false;
}

// `test` with its answers kept: each word is asked once (a test made for
// one call).
CommonWordTest RememberAnswers(CommonWordTest test) {
  auto answers = std::make_shared<std::pair<absl::Mutex, absl::flat_hash_map<std::string, bool>>>();
  return [test = std::move(test), answers](absl::string_view word) {
    {
      absl::MutexLock lock(&answers->first);
      const auto found = answers->second.find(word);
      if (found != answers->second.end()) return found->second;
    }
    const bool answer = test(word);
    absl::MutexLock lock(&answers->first);
    answers->second.emplace(word, answer);
    return answer;
  };
}

// The sentence of `index` with its everyday words written in capitals for
// emphasis ("Do NOT remove", "NO borre"; `is_emphasis`), and those the span
// finder took as words beside them ("DO NOT DELETE"; `is_common_word`),
// outside the spans that `sentences` found, in small letters, as the texts
// a model learnt from write them; those words, in small letters, go to
// `emphasised`.
std::string WriteEmphasisSmall(const ProtectedSentences& sentences, int index,
                               const icu::Locale& locale, const CommonWordTest& is_emphasis,
                               const CommonWordTest& is_common_word,
                               std::vector<EmphasisedWord>* emphasised) {
  const absl::string_view sentence = sentences.originals()[index];
  std::string out;
  size_t copied = 0;
  for (const absl::string_view piece : sentences.pieces(index)) {
    const size_t offset = static_cast<size_t>(piece.data() - sentence.data());
    for (const auto& [word_begin, word_end] : WordRanges(piece)) {
      // A contraction in capitals ("DON'T") is one word.
      if (offset + word_begin < copied) continue;
      const auto [begin, end] = ContractionAround(piece, word_begin, word_end);
      const absl::string_view word = piece.substr(begin, end - begin);
      // A word in capitals outside the spans that the test of common words
      // does not take was taken for standing beside one.
      if (!IsWordInCapitals(word) ||
          !(is_emphasis(word) ||
            (!is_common_word(word) && is_common_word.BesideCommonWord(word)))) {
        continue;
      }
      const absl::string_view between(sentence.data() + copied, offset + begin - copied);
      const bool follows_emphasis =
          !emphasised->empty() &&
          std::all_of(between.begin(), between.end(),
                      [](char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); });
      out.append(between.data(), between.size());
      std::string small = LowerCase(word, locale);
      out += small;
      copied = offset + end;
      emphasised->push_back({std::move(small), follows_emphasis});
    }
  }
  if (emphasised->empty()) return std::string(sentence);
  const absl::string_view rest = sentence.substr(copied);
  out.append(rest.data(), rest.size());
  return out;
}

// Whether `translation` is `sentence` again, white space aside, for a
// sentence with a letter (a translation of digits and signs alone may well
// be the same).
bool IsCopyOf(absl::string_view sentence, absl::string_view translation) {
  const auto words = [](absl::string_view text) {
    return std::vector<absl::string_view>(
        absl::StrSplit(text, absl::ByAnyChar(" \t\n\r"), absl::SkipEmpty()));
  };
  int32_t at = 0;
  bool letter = false;
  while (at < static_cast<int32_t>(sentence.size()) && !letter) {
    UChar32 c;
    U8_NEXT_OR_FFFD(sentence.data(), at, static_cast<int32_t>(sentence.size()), c);
    letter = u_isalpha(c) != 0;
  }
  return letter && words(sentence) == words(translation);
}

}  // namespace

size_t TranslationBatchBytes() { return kBatchBytes; }

std::string GetNmtDictTimestamp(const MergedDictState& state) {
  return NmtDictTimestamp(state.nmt_model_timestamp);
}

size_t NeuralWords(absl::string_view sentence) {
  size_t words = 0;
  size_t run = 0;
  for (size_t i = 0; i <= sentence.size(); ++i) {
    if (i < sentence.size() && !absl::ascii_isspace(static_cast<unsigned char>(sentence[i]))) {
      ++run;
    } else if (run > 0) {
      words += (run + 7) / 8;
      run = 0;
    }
  }
  return words;
}

absl::Status TranslateSentences(const MergedDictState& state, const DecoderWorkerOption& option,
                                const std::vector<absl::string_view>& sentences,
                                std::vector<std::string>* translations_before_postprocess,
                                std::vector<std::string>* translations_after_postprocess,
                                std::vector<ExecutionInfo>* execution_infos,
                                NeuralBudget* budget) {
  NeuralBudget own_budget;
  if (budget == nullptr) budget = &own_budget;
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  CHECK(execution_infos != nullptr) << "execution_infos";
  std::vector<std::string>& before = *translations_before_postprocess;
  std::vector<std::string>& after = *translations_after_postprocess;
  before.clear();
  after.clear();
  execution_infos->clear();
  if (sentences.empty()) return absl::OkStatus();
  before.resize(sentences.size());
  after.resize(sentences.size());
  execution_infos->resize(sentences.size());

  // A path's translation that changed a number, link, path, markup, emoji
  // or name of its sentence is made again with them masked
  // (protected_spans.h); the rapid-response rules and lookups see the
  // sentences as they are.
  // One emphasis test for the call: the span finder asks it of the
  // sentences' words in capitals, the neural path of the same words again.
  const CommonWordTest is_emphasis = RememberAnswers(SourceEmphasisWords(state));
  const CommonWordTest is_common_word = SourceCommonWords(state, is_emphasis);
  const ProtectedSentences protected_sentences(sentences, state.src_lang, is_common_word);
  // A sentence without a letter outside its spans (markup, references,
  // code, numbers, signs alone) has nothing to translate: it is its own
  // translation, and no path sees it.
  const auto keep_as_written = [&](size_t i) {
    if (protected_sentences.HasLetters(static_cast<int>(i))) return false;
    VLOG(1) << "Sentence #" << i << " has no words: kept as written.";
    before[i] = after[i] = std::string(sentences[i]);
    return true;
  };
  std::vector<int> phrase_based;
  const bool has_neural_path =
      state.nmt_v1_decoder != nullptr || state.offline_translator != nullptr;
  if (!has_neural_path) {
    CHECK(state.is_pbmt_supported) << "merged_dict_state.is_pbmt_supported";
    VLOG(1) << "The current system does not have NMT.";
    for (size_t i = 0; i < sentences.size(); ++i) {
      VLOG(1) << "Sentence #" << i << ": " << sentences[i].size() << " bytes";
      VLOG_USER_TEXT << "Sentence #" << i << ": " << sentences[i];
      if (TranslateOneSentenceSTT(state, sentences[i], &before[i], &after[i])) {
        (*execution_infos)[i].set_source(offline::service::SOURCE_STT);
      } else if (!keep_as_written(i)) {
        phrase_based.push_back(static_cast<int>(i));
        VLOG(1) << "To be translated by PBMT.";
      }
    }
    RunPhraseBased(state, option, protected_sentences, phrase_based,
                   offline::service::SOURCE_PBMT_PRIMARY, &before, &after, execution_infos);
    return absl::OkStatus();
  }

  VLOG(1) << "The current system has NMT.";
  std::vector<int> neural;
  // Those of them that the neural path translates piece by piece only.
  std::vector<int> by_pieces;
  for (size_t i = 0; i < sentences.size(); ++i) {
    const int index = static_cast<int>(i);
    VLOG(1) << "Sentence #" << i << ": " << sentences[i].size() << " bytes";
    VLOG_USER_TEXT << "Sentence #" << i << ": " << sentences[i];
    if (sentences[i] == kDiagnosticProbeText) {
      std::string answer;
      if (AnswerProbe(state, &answer)) {
        VLOG(1) << "Answered the diagnostic probe";
        before[i] = answer;
        after[i] = std::move(answer);
        continue;
      }
      if (state.is_pbmt_supported) {
        phrase_based.push_back(index);
        VLOG(1) << "Time stamp (fallback to PB).";
        continue;
      }
    }
    if (TranslateOneSentenceSTT(state, sentences[i], &before[i], &after[i])) {
      (*execution_infos)[i].set_source(offline::service::SOURCE_STT);
      continue;
    }
    if (keep_as_written(i)) continue;
    if (state.fallback_to_pb != nullptr && state.fallback_to_pb->Match(sentences[i])) {
      phrase_based.push_back(index);
      VLOG(1) << "To fallback to PB.";
      continue;
    }
    const size_t words = NeuralWords(sentences[i]);
    if (words > budget->words_left) {
      budget->words_left = 0;
      if (!state.is_pbmt_supported) {
        return absl::ResourceExhaustedError(absl::StrCat(
            "The text holds more words than the neural model translates in one call (",
            kMaxNeuralWordsPerCall, "), and the package has no other path."));
      }
      phrase_based.push_back(index);
      VLOG(1) << "Past the call's neural budget: to PB.";
      continue;
    }
    budget->words_left -= words;
    // A neural answer for the whole of a sentence whose words tags part may
    // move words from one element to another and keep every tag: "<b>Open</b>
    // the file and <i>close</i> the window" may come back as "<b>Cerrar</b>
    // el archivo y <i>abrir</i> la ventana", and nothing tells. The
    // phrase-based path translates it instead, or the neural path each
    // element's text on its own.
    if (protected_sentences.tags_part_words(index)) {
      VLOG(1) << "Tags part the sentence's words: not translated whole by NMT.";
      if (state.is_pbmt_supported) {
        phrase_based.push_back(index);
        continue;
      }
      by_pieces.push_back(index);
    } else {
      VLOG(1) << "To be translated by NMT.";
    }
    neural.push_back(index);
  }
  RunPhraseBased(state, option, protected_sentences, phrase_based,
                 offline::service::SOURCE_PBMT_FALLBACK, &before, &after, execution_infos);
  if (neural.empty()) return absl::OkStatus();
  const bool first_generation = state.nmt_v1_decoder != nullptr;
  const NeuralSentencePath& path =
      first_generation ? *state.nmt_v1_decoder : *state.offline_translator;
  const SentencePath neural_path = [&](const std::vector<absl::string_view>& texts,
                                       absl::Span<const int> text_indices,
                                       std::vector<std::string>* text_before,
                                       std::vector<std::string>* text_after,
                                       std::vector<int>* text_failed) {
    return path.TranslateSentences(state, first_generation ? option.thread_pool() : nullptr,
                                   texts, text_indices, text_before, text_after, text_failed);
  };
  // A sentence written in capitals ("GUARDE LOS CAMBIOS") goes to the model
  // written as a sentence, as the texts it learnt from write them (it
  // garbles words in capitals), and its translation is written in capitals.
  const icu::Locale source_locale(state.src_lang.c_str());
  std::vector<std::string> as_sentences(sentences.size());
  std::vector<absl::string_view> neural_texts = sentences;
  std::vector<int> in_capitals;
  for (int i : neural) {
    if (!protected_sentences.written_in_capitals(i)) continue;
    as_sentences[i] = WriteLetters(sentences[i], LetterCase::kSentence, source_locale);
    neural_texts[i] = as_sentences[i];
    in_capitals.push_back(i);
  }
  // An everyday word written in capitals for emphasis ("Do NOT remove")
  // goes to the model in small letters too, and its translation is written
  // in capitals.
  std::vector<std::vector<EmphasisedWord>> emphasised(sentences.size());
  bool any_emphasis = false;
  for (int i : neural) {
    if (protected_sentences.written_in_capitals(i)) continue;
    std::string text =
        WriteEmphasisSmall(protected_sentences, i, source_locale, is_emphasis, is_common_word,
                           &emphasised[i]);
    if (emphasised[i].empty()) continue;
    for (EmphasisedWord& word : emphasised[i]) {
      word.may_join = state.source_word_cases == nullptr || IsEverydaySourceWord(state, word.small);
    }
    as_sentences[i] = std::move(text);
    neural_texts[i] = as_sentences[i];
    any_emphasis = true;
  }
  absl::optional<ProtectedSentences> written_as_sentences;
  if (!in_capitals.empty() || any_emphasis) {
    written_as_sentences.emplace(neural_texts, state.src_lang, is_common_word);
  }
  const ProtectedSentences& neural_sentences =
      written_as_sentences.has_value() ? *written_as_sentences : protected_sentences;
  // A sentence the neural path gave no translation (an unfinished, empty or
  // looping decode) or whose translation lost one of its spans goes to the
  // phrase-based path; without one it is translated piece by piece, and a
  // piece still without a translation fails the request: never the source
  // text as an answer.
  std::vector<int> whole;
  std::set_difference(neural.begin(), neural.end(), by_pieces.begin(), by_pieces.end(),
                      std::back_inserter(whole));
  std::vector<int> lost;
  absl::Status status = neural_sentences.Translate(neural_path, whole, &before, &after, &lost);
  if (status.ok()) {
    // A translation that is its sentence again (the model copied its input,
    // as it may copy a masked sentence) is no translation.
    // Nor is one that lost a name no span holds: the name its sentence
    // starts with ("Linux kernels are free": "Los kernels son libres") or
    // a command's ("Usage: kill PID": "Uso: matar PID").
    const size_t lost_before = lost.size();
    const CommonWordTest case_test = SourceCaseTest(state);
    const icu::Locale source_locale(state.src_lang.c_str());
    const icu::Locale target_locale(state.trg_lang.c_str());
    for (int i : whole) {
      if (!std::binary_search(lost.begin(), lost.begin() + lost_before, i) &&
          (IsCopyOf(neural_texts[i], before[i]) || IsCopyOf(neural_texts[i], after[i]) ||
           (!protected_sentences.written_in_capitals(i) &&
            LostMovableName(sentences[i], after[i], case_test, source_locale,
                            target_locale)))) {
        lost.push_back(i);
      }
    }
    VLOG_IF(1, lost.size() > lost_before)
        << lost.size() - lost_before << " of " << neural.size()
        << " neural translations are their sentences again";
    lost.insert(lost.end(), by_pieces.begin(), by_pieces.end());
    std::sort(lost.begin(), lost.end());
  }
  if (status.ok() && !lost.empty() && !state.is_pbmt_supported) {
    std::vector<int> failed;
    status = neural_sentences.TranslatePiecewise(neural_path, lost, &before, &after, &failed);
    if (status.ok() && !failed.empty()) {
      VLOG(1) << "The neural path gave no translation for " << failed.size() << " of "
              << neural.size() << " sentences";
      return absl::InternalError(absl::StrCat("The neural model gave no translation for ",
                                              failed.size(), " of ", neural.size(),
                                              " sentences, and the package has no other path."));
    }
    lost.clear();
  }
  if (!status.ok()) {
    LOG(ERROR) << "The neural path failed: " << status;
    if (!state.is_pbmt_supported) return status;
    lost = neural;
  }
  std::vector<int> translated;
  std::set_difference(neural.begin(), neural.end(), lost.begin(), lost.end(),
                      std::back_inserter(translated));
  const icu::Locale target_locale(state.trg_lang.c_str());
  // The translation of each word in capitals for emphasis is written in
  // capitals. An answer that lost one, put capitals on another word, left
  // a word of its sentence untranslated, repeats a phrase its sentence does
  // not repeat, made up a word with a capital or broke a mark
  // (neural_answers.h) is refused where the phrase-based path can answer
  // instead.
  const WordTranslations translations_of = SourceWordTranslationsAlone(state);
  const WordTranslations phrases_of = SourceWordPhrases(state);
  const CommonWordTest is_untranslated = RememberAnswers(UntranslatedSourceWords(state));
  const CommonWordTest is_known = RememberAnswers(KnownTargetWords(state));
  std::vector<int> refused;
  size_t capitals_refused = 0;
  size_t untranslated_refused = 0;
  for (int i : translated) {
    bool sound = true;
    if (!protected_sentences.written_in_capitals(i)) {
      AnswerCapitals capitals =
          WriteAnswerCapitals(after[i], sentences[i], emphasised[i], translations_of,
                              source_locale, target_locale, phrases_of);
      after[i] = std::move(capitals.text);
      if (!emphasised[i].empty()) {
        before[i] = WriteAnswerCapitals(before[i], sentences[i], emphasised[i], translations_of,
                                        source_locale, target_locale, phrases_of)
                        .text;
      }
      sound = capitals.sound;
      if (!sound) ++capitals_refused;
    }
    if (sound && LeavesWordUntranslated(neural_sentences.pieces(i), after[i], source_locale,
                                        is_untranslated)) {
      sound = false;
      ++untranslated_refused;
    }
    if (sound && (RepeatsPhrase(neural_texts[i], after[i], source_locale, target_locale) ||
                  MakesUpWord(neural_texts[i], after[i], target_locale, is_known) ||
                  BreaksMarks(neural_texts[i], after[i]))) {
      sound = false;
    }
    if (!sound) refused.push_back(i);
  }
  VLOG_IF(1, !refused.empty()) << (state.is_pbmt_supported ? "Refused " : "Kept (no other path) ")
                               << refused.size() << " of " << neural.size()
                               << " neural translations: " << capitals_refused
                               << " for words in capitals, " << untranslated_refused
                               << " for words left untranslated, "
                               << refused.size() - capitals_refused - untranslated_refused
                               << " for repeated phrases, made-up words or broken marks";
  if (!refused.empty() && state.is_pbmt_supported) {
    lost.insert(lost.end(), refused.begin(), refused.end());
    std::sort(lost.begin(), lost.end());
    translated.clear();
    std::set_difference(neural.begin(), neural.end(), lost.begin(), lost.end(),
                        std::back_inserter(translated));
  }
  for (int i : in_capitals) {
    if (std::binary_search(lost.begin(), lost.end(), i)) continue;
    before[i] = WriteLetters(before[i], LetterCase::kCapitals, target_locale);
    after[i] = WriteLetters(after[i], LetterCase::kCapitals, target_locale);
  }
  KeepFirstWordNames(state, protected_sentences, translated, &before, &after);
  WriteTargetNames(state, translated, &before, &after);
  SetSources(translated,
             first_generation ? offline::service::SOURCE_MIRRAN : offline::service::SOURCE_TOSKAVEL,
             execution_infos);
  VLOG_IF(1, !lost.empty()) << lost.size() << " of " << neural.size()
                            << " sentences go from the neural path to the phrase-based path";
  for (int i : lost) {
    before[i].clear();
    after[i].clear();
  }
  RunPhraseBased(state, option, protected_sentences, lost, offline::service::SOURCE_PBMT_FALLBACK,
                 &before, &after, execution_infos);
  return absl::OkStatus();
}

absl::Status DoTranslate(const MergedDictState& state, absl::string_view src_code,
                         absl::string_view trg_code, absl::string_view text,
                         bool split_sentences, std::string* source_transliteration,
                         std::string* translation, std::string* target_transliteration,
                         ExecutionInfo* execution_info, Lexicon* lexicon) {
  if (translation == nullptr) return absl::OkStatus();
  translation->clear();
  if (source_transliteration != nullptr) source_transliteration->clear();
  if (target_transliteration != nullptr) target_transliteration->clear();
  if (lexicon != nullptr) lexicon->clear();

  if (!IsValidDictionary(state)) {
    *translation = std::string(text);
    return absl::OkStatus();
  }
  if (text.empty()) return absl::OkStatus();
  // Text that is not UTF-8 cannot be translated: say so instead of
  // answering with nothing.
  if (!UniLib::IsStructurallyValid(text)) {
    return absl::InvalidArgumentError("The text to translate is not valid UTF-8.");
  }

  std::string simplified;
  absl::string_view split_text = text;
  if (tavik::IsChinese(src_code)) {
    simplified = std::string(text);
    Converter(state, "mergeddictstate.c2c_converter")
        .ConvertString(&simplified, ChineseScriptDirection::kTraditionalToSimplified);
    split_text = simplified;
  }
  const TextSentences text_sentences =
      SplitTextIntoSentences(split_text, state.src_language, split_sentences);
  const std::vector<absl::string_view>& sentences = text_sentences.sentences;
  if (sentences.empty()) {
    text_sentences.AppendJoined({}, 0, translation);
    return absl::OkStatus();
  }
  if (sentences.size() > 1) {
    VLOG(1) << "The original query is split into " << sentences.size() << " sentences.";
  }

  // The sentences go to the dispatcher in batches (BatchEnd), so that what
  // it keeps for each sentence (its spans, its translations before and after
  // postprocessing) is kept for one batch at a time, and other work can take
  // its turn between them.
  std::vector<std::string> before;
  std::vector<std::string> after;
  std::vector<ExecutionInfo> execution_infos;
  std::string joined_after;
  NeuralBudget budget;
  WorkingMemoryForBatches working_memory(state, sentences, budget);
  for (size_t begin = 0, end = 0; begin < sentences.size(); begin = end) {
    end = BatchEnd(state, sentences, begin, budget);
    const std::vector<absl::string_view> batch(sentences.begin() + begin,
                                               sentences.begin() + end);
    const absl::Status status = TranslateSentences(state, DecoderWorkerOption(nullptr, 1), batch,
                                                  &before, &after, &execution_infos, &budget);
    if (!status.ok()) {
      translation->clear();
      if (target_transliteration != nullptr) target_transliteration->clear();
      return status;
    }
    if (execution_info != nullptr) {
      execution_info->set_source(sentences.size() == 1
                                     ? execution_infos.front().source()
                                     : offline::service::SOURCE_MULTIPLE_SENTENCES);
    }
    if (target_transliteration != nullptr) {
      if (state.trg_translit_model != nullptr) {
        for (const std::string& sentence : after) {
          if (!joined_after.empty()) joined_after.push_back(' ');
          joined_after += sentence;
        }
      } else {
        TransliterateWithPhrases(state, text, before, target_transliteration);
      }
    }
    if (tavik::IsChineseTraditional(trg_code)) {
      const ChineseScriptConverter& converter = Converter(state, "mergeddictstate.c2c_converter");
      for (std::string& sentence : after) {
        converter.ConvertString(&sentence, ChineseScriptDirection::kSimplifiedToTraditional);
      }
    }
    text_sentences.AppendJoined(after, begin, translation);
    // Other requests the caller has waiting take their turn here.
    if (end < sentences.size()) RunWorkBetweenBatches();
  }

  working_memory.GiveBack();
  if (text.size() >= kReleaseAfterBytes &&
      (state.nmt_v1_decoder != nullptr || state.offline_translator != nullptr)) {
    ReleaseFreeMemory();
  }
  if (source_transliteration != nullptr && state.src_translit_model != nullptr) {
    *source_transliteration =
        PreprocessAndTransliterateWithTranslitModel(state, text, src_code, *state.src_translit_model);
  }
  if (target_transliteration != nullptr && state.trg_translit_model != nullptr) {
    *target_transliteration = PreprocessAndTransliterateWithTranslitModel(
        state, joined_after, trg_code, *state.trg_translit_model);
  }

  if (lexicon != nullptr && text.find(' ') == absl::string_view::npos) {
    if (state.offline_dictionary != nullptr) {
      *lexicon = GetLexiconFromOfflineDictionary(text, state);
    } else {
      GetLexicon(state, split_text, trg_code, lexicon);
    }
  }
  return absl::OkStatus();
}

absl::Status DoTranslate(const MergedDictState& state, const DecoderWorkerOption& option,
                         absl::string_view src_code, absl::string_view trg_code,
                         bool split_sentences, const std::vector<absl::string_view>& inputs,
                         std::vector<std::string>* outputs) {
  CHECK(outputs != nullptr) << "outputs";
  outputs->clear();
  if (inputs.empty()) return absl::OkStatus();
  for (absl::string_view input : inputs) {
    if (!UniLib::IsStructurallyValid(input)) {
      return absl::InvalidArgumentError("A text to translate is not valid UTF-8.");
    }
  }

  std::vector<std::string> simplified;
  std::vector<absl::string_view> texts = inputs;
  if (tavik::IsChinese(src_code)) {
    const ChineseScriptConverter& converter = Converter(state, "merged_dict_state.c2c_converter");
    for (absl::string_view input : inputs) simplified.emplace_back(input);
    for (size_t k = 0; k < simplified.size(); ++k) {
      converter.ConvertString(&simplified[k], ChineseScriptDirection::kTraditionalToSimplified);
      texts[k] = simplified[k];
    }
  }

  // Input k owns sentences [ends[k - 1], ends[k]).
  std::vector<TextSentences> text_sentences;
  std::vector<absl::string_view> sentences;
  std::vector<size_t> ends;
  for (absl::string_view text : texts) {
    text_sentences.push_back(
        SplitTextIntoSentences(text, state.src_language, split_sentences));
    sentences.insert(sentences.end(), text_sentences.back().sentences.begin(),
                     text_sentences.back().sentences.end());
    ends.push_back(sentences.size());
  }

  // In batches, as for one text.
  std::vector<std::string> after;
  std::vector<std::string> batch_before;
  std::vector<std::string> batch_after;
  std::vector<ExecutionInfo> execution_infos;
  NeuralBudget budget;
  const WorkingMemoryForBatches working_memory(state, sentences, budget);
  for (size_t begin = 0, end = 0; begin < sentences.size(); begin = end) {
    end = BatchEnd(state, sentences, begin, budget);
    const absl::Status status = TranslateSentences(
        state, option, std::vector<absl::string_view>(sentences.begin() + begin,
                                                      sentences.begin() + end),
        &batch_before, &batch_after, &execution_infos, &budget);
    if (!status.ok()) return status;
    std::move(batch_after.begin(), batch_after.end(), std::back_inserter(after));
  }
  if (tavik::IsChineseTraditional(trg_code)) {
    const ChineseScriptConverter& converter = Converter(state, "merged_dict_state.c2c_converter");
    for (std::string& sentence : after) {
      converter.ConvertString(&sentence, ChineseScriptDirection::kSimplifiedToTraditional);
    }
  }
  size_t begin = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    outputs->emplace_back();
    text_sentences[k].AppendJoined(absl::MakeConstSpan(after).subspan(begin, ends[k] - begin), 0,
                                   &outputs->back());
    begin = ends[k];
  }
  CHECK(outputs->size() == inputs.size()) << "outputs->size() == inputs.size()";
  return absl::OkStatus();
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
