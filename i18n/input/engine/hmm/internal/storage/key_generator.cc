/*
 * Turns a chosen word, and the tokens typed for it if any, into scored dictionary keys. The word
 * becomes token values, last character first; each position is widened into a column of full
 * readings, a second set of columns with their abbreviations is derived, and CombinationGenerator
 * draws the keys from both. With typed tokens, the columns are first narrowed to readings that
 * agree with the typing, and the finished keys are classified by comparing them with it again.
 * Column scores are natural logs throughout, while a finished key carries a plain weight.
 * Expansions move the two shared iterators, so each one is read to its end before the next begins.
 */
#include "i18n/input/engine/hmm/internal/storage/key_generator.h"

#include <algorithm>
#include <map>
#include <utility>

#include "absl/flags/flag.h"
#include "i18n/input/engine/hmm/internal/storage/combination_generator.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/token_coding_utils.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander.pb.h"
#include <glog/logging.h>

ABSL_FLAG(bool, returns_empty_set_on_error, false,
          "Answer no keys instead of the typed tokens' own keys when a typed key does not fit "
          "its word.");

namespace i18n_input::engine::hmm {
namespace {

constexpr int kUnknownLanguage = 26;
// Readings further than this below the best (natural log) are dropped.
constexpr float kNormalizedScoreThreshold = -2.3f;
// The lattices with the last one or two characters abbreviated, and with the
// last one full.
constexpr int32_t kMaxSecondPrefix = 2;
constexpr int32_t kMaxFirstPrefix = 1;

using Columns = std::vector<std::vector<ExpandedValue>>;

// One column per typed token, holding the token alone.
Columns ConvertToExpandedValueListVector(const std::vector<TokenValue>& values) {
  Columns columns;
  for (const TokenValue& value : values) {
    ExpandedValue expanded;
    expanded.token = value;
    // Log of weight 1, so a typed token leaves the score of its key unchanged.
    expanded.score = 0;
    expanded.complete = true;
    columns.push_back({std::move(expanded)});
  }
  return columns;
}

// Adds the weights in log space. The list must not be empty, since front() is read first;
// NormalizeExpandedIdList returns early for that case.
float LogSum(const std::vector<ExpandedValue>& list) {
  float sum = list.front().score;
  for (size_t i = 1; i < list.size(); ++i) sum = LogAddExp(sum, list[i].score);
  return sum;
}

}  // namespace

KeyGenerator::KeyGenerator(const TokenDictionaryInterface* token_dictionary,
                           const TokenExpanderManager* expander_manager,
                           absl::string_view negligible_target_chars)
    : negligible_target_chars_(negligible_target_chars) {
  RefreshData(token_dictionary, expander_manager);
}

KeyGenerator::~KeyGenerator() = default;

void KeyGenerator::RefreshData(const TokenDictionaryInterface* token_dictionary,
                               const TokenExpanderManager* expander_manager) {
  if (token_dictionary != nullptr) token_dictionary_ = token_dictionary;
  // Without a new manager the iterators made from the held one stay in use, so the dictionary can
  // be swapped alone.
  if (expander_manager == nullptr) return;
  expander_manager_ = expander_manager;
  const proto::TokenExpansionType reconversion[] = {proto::RECONVERSION};
  const proto::TokenExpansionType reverse_initial[] = {proto::REVERSE_INITIAL};
  reconversion_iterator_.reset(expander_manager_->GetIterator(reconversion));
  reverse_initial_iterator_.reset(expander_manager_->GetIterator(reverse_initial));
}

void KeyGenerator::SetNegligibleTargetChars(absl::string_view characters) {
  negligible_target_chars_ = std::string(characters);
}

bool KeyGenerator::StripAndConvertToReversedTokens(absl::string_view value, bool strip,
                                                   std::vector<TokenValue>* values) const {
  std::string text(value);
  if (strip) {
    // The match is byte by byte, so the negligible set should hold single-byte characters only:
    // the bytes of a longer one would also be cut out of other characters.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [this](char c) {
                                return negligible_target_chars_.find(c) != std::string::npos;
                              }),
               text.end());
  }
  return token_coding_utils::GetReversedTokenValuesFromTargetString(token_dictionary_, text,
                                                                    values);
}

bool KeyGenerator::ExpandTokenValue(TokenExpanderInterface::Iterator* iterator,
                                    const TokenValue& token, float score_offset, bool complete,
                                    Column* out, bool accept_any) const {
  if (iterator == nullptr) return false;
  // An iterator that refuses the token keeps its previous position: it has
  // nothing for this token.
  if (iterator->Reset(token)) {
    for (; !iterator->Done(); iterator->Next()) {
      ExpandedValue expanded;
      float score = 0;
      if (!iterator->Get(&expanded.token, &score)) continue;
      if (token_dictionary_ != nullptr) token_dictionary_->UpdateEncodedString(&expanded.token);
      // Adding logs multiplies weights: an abbreviation of weight 1 (log 0) under a reading of
      // weight 0.6 gets log 0.6.
      expanded.score = score + score_offset;
      expanded.complete = complete;
      out->push_back(std::move(expanded));
    }
  }
  // Both checks look at all of `out`, including values that earlier calls appended to the same
  // column. To judge one token by itself, pass an empty column.
  if (out->empty()) return false;
  if (accept_any) return true;
  return !(out->size() == 1 && out->front().token == token);
}

void DeduplicateExpandedIdList(std::vector<ExpandedValue>* list) {
  std::map<TokenValue, ExpandedValue, TokenValueComparator> merged;
  for (ExpandedValue& value : *list) {
    // The first occurrence supplies everything but the score, including the complete flag; later
    // ones only add their weight. If y (0.04) and z (0.6) both shorten to Z, one Z of weight 0.64
    // remains. The map's order becomes the order of the list.
    const auto [it, inserted] = merged.emplace(value.token, value);
    if (!inserted) it->second.score = LogAddExp(it->second.score, value.score);
  }
  list->clear();
  for (auto& [token, value] : merged) list->push_back(std::move(value));
}

void NormalizeExpandedIdList(std::vector<ExpandedValue>* list) {
  if (list->empty()) return;
  const float sum = LogSum(*list);
  for (ExpandedValue& value : *list) value.score -= sum;
  // Each score is now the log of the value's share of the total, and exp(-2.3) is just over 0.1,
  // so a share of exactly one tenth is dropped. Ten equal values (log 0.1 is about -2.303)
  // therefore all go, and callers must expect an empty list. The shares that stay are not rescaled
  // to add up to 1.
  list->erase(std::remove_if(list->begin(), list->end(),
                             [](const ExpandedValue& value) {
                               return value.score < kNormalizedScoreThreshold;
                             }),
              list->end());
}

void KeyGenerator::GenerateForNormalizedKey(const Columns& columns,
                                            std::vector<ScoredKey>* keys) const {
  if (columns.empty()) return;
  Columns abbreviations;
  if (!skip_reverse_initial_) {
    abbreviations.resize(columns.size());
    bool failed = false;
    for (size_t i = 0; i < columns.size(); ++i) {
      for (const ExpandedValue& value : columns[i]) {
        // The reading's score is passed as the offset, so an abbreviation inherits the weight of
        // the reading it shortens.
        if (!ExpandTokenValue(reverse_initial_iterator_.get(), value.token, value.score,
                              /*complete=*/false, &abbreviations[i], /*accept_any=*/false)) {
          // One refused expansion gives up the abbreviations of the whole word, not just of this
          // column. The break leaves only the inner loop; the remaining columns are still visited,
          // but their lists are cleared below.
          failed = true;
          break;
        }
      }
      DeduplicateExpandedIdList(&abbreviations[i]);
    }
    if (failed) abbreviations.clear();
  }
  CombinationGenerator(columns, abbreviations, kMaxSecondPrefix, kMaxFirstPrefix).Generate(keys);
}

std::vector<ScoredKey> KeyGenerator::GenerateForValue(absl::string_view value) {
  std::vector<ScoredKey> keys;
  std::vector<TokenValue> values;
  if (!StripAndConvertToReversedTokens(value, /*strip=*/true, &values)) return keys;
  Columns columns(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!ExpandTokenValue(reconversion_iterator_.get(), values[i], 0, /*complete=*/true,
                          &columns[i], /*accept_any=*/false)) {
      return keys;
    }
  }
  GenerateForNormalizedKey(columns, &keys);
  for (ScoredKey& key : keys) {
    key.expansion_type =
        key.all_complete ? MutableDictionaryEntry::UNDEFINED : MutableDictionaryEntry::FUZZY;
  }
  return keys;
}

bool KeyGenerator::ConvertSourceTokens(absl::Span<const std::string> source_tokens,
                                       absl::Span<const int32_t> language_ids,
                                       std::vector<TokenValue>* values) const {
  // Tokens and languages are paired by index, so unequal lengths are refused before anything is
  // converted.
  if (language_ids.size() != source_tokens.size()) {
    LOG(ERROR) << "The size of language_ids and source tokens are not equal.("
               << language_ids.size() << " vs " << source_tokens.size() << ")";
    return false;
  }
  if (token_dictionary_ == nullptr) return false;
  // A dictionary that itself reports the unknown language relies on the language given with each
  // typed token, so a single unknown id refuses the whole input.
  if (token_dictionary_->GetLanguage() == kUnknownLanguage &&
      std::find(language_ids.begin(), language_ids.end(), kUnknownLanguage) !=
          language_ids.end()) {
    LOG(ERROR) << "Token dictionary manager contains multi dictionaries "
               << "but the source token language id is: UNKNOWN_LANGUAGE.";
    return false;
  }
  return token_coding_utils::GetReversedTokenValuesFromSourceTokens(
      token_dictionary_, token_dictionary_->IsTokenStringReversed(), source_tokens, language_ids,
      values);
}

bool KeyGenerator::BuildInitialKeyColumns(const std::vector<TokenValue>& source_values,
                                          const std::vector<TokenValue>& target_values,
                                          Columns* columns) const {
  const size_t typed = source_values.size();
  const size_t count = target_values.size();
  columns->assign(count, Column());
  for (size_t k = 0; k < typed; ++k) {
    const TokenValue& source = source_values[typed - 1 - k];
    // Both lists run last character first, so the first typed token is at the back of each. With Z
    // typed for a two-character word, k = 0 pairs source_values[0] with target_values[1]. The
    // caller must ensure that count is at least typed, or this unsigned subtraction wraps around.
    const size_t position = count - 1 - k;
    Column readings;
    if (!ExpandTokenValue(reconversion_iterator_.get(), target_values[position], 0,
                          /*complete=*/true, &readings, /*accept_any=*/false)) {
      return false;
    }
    // The full readings under each of their abbreviations.
    std::map<TokenValue, Column, TokenValueComparator> by_abbreviation;
    bool typed_in_full = false;
    for (const ExpandedValue& reading : readings) {
      // An exact reading wins over any abbreviation match collected so far. Its column becomes
      // that one token with score 0, so the reading's own weight no longer counts.
      if (reading.token == source) {
        ExpandedValue expanded;
        expanded.token = source;
        expanded.score = 0;
        expanded.complete = true;
        (*columns)[position] = {std::move(expanded)};
        typed_in_full = true;
        break;
      }
      Column abbreviations;
      // The result is ignored on purpose: a reading without abbreviations just adds nothing to the
      // map.
      ExpandTokenValue(reverse_initial_iterator_.get(), reading.token, reading.score,
                       /*complete=*/false, &abbreviations, /*accept_any=*/true);
      for (const ExpandedValue& abbreviation : abbreviations) {
        // Stores the full reading with its own score, not the abbreviation.
        // GenerateForNormalizedKey derives the abbreviations again, which is how the typed one
        // gets back into the keys.
        by_abbreviation[abbreviation.token].push_back(reading);
      }
    }
    if (typed_in_full) continue;
    const auto it = by_abbreviation.find(source);
    if (it == by_abbreviation.end()) return false;
    // For a typed Z shared by z (0.6) and y (0.04) the shares are 0.9375 and 0.0625, so only z
    // stays.
    NormalizeExpandedIdList(&it->second);
    // A column whose readings all normalise away has no path: treat it as a
    // typed token that fits no reading.
    if (it->second.empty()) return false;
    (*columns)[position] = std::move(it->second);
  }
  // The characters after the typed ones are at the low positions: with three characters and one
  // typed token, i takes 1 and then 0. They keep all their readings.
  for (size_t i = count - typed; i-- > 0;) {
    if (!ExpandTokenValue(reconversion_iterator_.get(), target_values[i], 0, /*complete=*/true,
                          &(*columns)[i], /*accept_any=*/false)) {
      return false;
    }
  }
  return true;
}

std::vector<ScoredKey> KeyGenerator::GenerateForInitialKey(
    absl::Span<const std::string> source_tokens, absl::Span<const int32_t> language_ids,
    absl::string_view target, bool full_key) {
  std::vector<ScoredKey> keys;
  std::vector<TokenValue> source_values;
  if (!ConvertSourceTokens(source_tokens, language_ids, &source_values)) return keys;

  std::vector<TokenValue> target_values;
  const bool converted = StripAndConvertToReversedTokens(target, /*strip=*/true, &target_values);
  // Without `full_key` a mismatch ends here with no keys; with it, control goes on to the fallback
  // below.
  if (!full_key && (!converted || target_values.size() < source_values.size())) return keys;
  Columns columns;
  // The size test must come before BuildInitialKeyColumns, which depends on there being no more
  // typed tokens than characters.
  const bool fits = converted && (!full_key || target_values.size() == source_values.size()) &&
                    BuildInitialKeyColumns(source_values, target_values, &columns);
  if (fits) {
    GenerateForNormalizedKey(columns, &keys);
  } else if (full_key && !absl::GetFlag(FLAGS_returns_empty_set_on_error)) {
    GenerateForNormalizedKey(ConvertToExpandedValueListVector(source_values), &keys);
  }
  MarkExpansionType(source_values, full_key, &keys);
  return keys;
}

std::vector<ScoredKey> KeyGenerator::GenerateWithoutExpansion(
    absl::Span<const std::string> source_tokens, absl::Span<const int32_t> language_ids) {
  std::vector<ScoredKey> keys;
  std::vector<TokenValue> source_values;
  if (!ConvertSourceTokens(source_tokens, language_ids, &source_values)) return keys;
  // Sized before source_values is moved into the key on the next line.
  std::vector<bool> flags(source_values.size(), true);
  keys.emplace_back(std::move(source_values), std::move(flags), 1.0f, true,
                    MutableDictionaryEntry::UNDEFINED);
  return keys;
}

void MarkExpansionType(const std::vector<TokenValue>& source_values, bool full_key,
                       std::vector<ScoredKey>* keys) {
  const size_t typed = source_values.size();
  for (ScoredKey& key : *keys) {
    const size_t n = key.tokens.size();
    // A key shorter than the typing cannot begin with it. Deciding this first also keeps the index
    // n - 1 - j below from wrapping.
    bool differs = typed > n;
    for (size_t j = 0; j < typed && !differs; ++j) {
      differs = key.tokens[n - 1 - j] != source_values[typed - 1 - j];
    }
    if (differs) {
      key.expansion_type = MutableDictionaryEntry::FUZZY;
      continue;
    }
    // Here a matching key is UNDEFINED whatever its complete flags say, because an abbreviation in
    // it was typed as such.
    if (full_key) {
      key.expansion_type = MutableDictionaryEntry::UNDEFINED;
      continue;
    }
    key.expansion_type =
        typed == 0 ? MutableDictionaryEntry::FUZZY : MutableDictionaryEntry::INITIAL;
    // Checks only the positions after the typed characters. With Z typed for a two-character word,
    // the key Zw stays INITIAL, while ZW becomes FUZZY because its untyped W is abbreviated.
    for (size_t i = 0; i + typed < n; ++i) {
      if (!key.complete_flags[i]) key.expansion_type = MutableDictionaryEntry::FUZZY;
    }
  }
}

}  // namespace i18n_input::engine::hmm
