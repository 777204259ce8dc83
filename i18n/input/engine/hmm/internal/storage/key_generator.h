// KeyGenerator: the keys under which the learning accessor stores a word the
// user chose.
//
// A key is one token value per character of the word, in reversed character
// order (position 0 holds the word's last character), each naming one
// reading of its character: a full reading, or an abbreviation of one. The
// readings come from the expanders of the token expander manager:
// RECONVERSION expanders map a character's token to its full readings with
// natural-log weights, REVERSE_INITIAL expanders map a full reading to its
// abbreviations. The best combinations are chosen by CombinationGenerator
// (at most 20 keys, ordered by length and then token ids); a key's score is
// the product of its readings' weights.
//
// Every generator answers its keys by value, empty when nothing can be
// generated; failures are logged only where noted.
//
// Lifetime and threads: the token dictionary and the expander manager are
// not owned and must outlive the generator (or be replaced by RefreshData).
// Generation advances the generator's own expander iterators, so one
// generator serves one call at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KEY_GENERATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KEY_GENERATOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/scored_key.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/hmm/public/token_value.h"

// When set, GenerateForInitialKey answers no keys where it would otherwise
// fall back to the keys of the typed tokens alone. Default false.
ABSL_DECLARE_FLAG(bool, returns_empty_set_on_error);

namespace i18n_input::engine::hmm {

class KeyGenerator {
 public:
  using ExpandedValue = hmm::ExpandedValue;
  using ScoredKey = hmm::ScoredKey;

  // Keeps `negligible_target_chars` and calls RefreshData with the two
  // pointers.
  KeyGenerator(const TokenDictionaryInterface* token_dictionary,
               const TokenExpanderManager* expander_manager,
               absl::string_view negligible_target_chars);
  ~KeyGenerator();
  KeyGenerator(const KeyGenerator&) = delete;
  KeyGenerator& operator=(const KeyGenerator&) = delete;

  // A non-null token dictionary replaces the held one; a non-null manager
  // replaces the held one and rebuilds both expander iterators from it.
  void RefreshData(const TokenDictionaryInterface* token_dictionary,
                   const TokenExpanderManager* expander_manager);
  // The bytes removed from a word before it is converted.
  void SetNegligibleTargetChars(absl::string_view characters);
  // When set, no abbreviation lists are built: every key is made of full
  // readings.
  void set_skip_reverse_initial(bool skip) { skip_reverse_initial_ = skip; }
  bool skip_reverse_initial() const { return skip_reverse_initial_; }

  // Keys for a word reached without typed tokens. A key of full readings
  // only is UNDEFINED, any other FUZZY. No keys when a character does not
  // convert or has no readings.
  std::vector<ScoredKey> GenerateForValue(absl::string_view value);

  // Keys for `target` reached by typing `source_tokens` (each with its
  // language id), the first typed token standing for the first character.
  // `full_key`: the typed tokens cover every character. A typed token keeps
  // its own column when it is a full reading of its character; otherwise
  // the column holds the full readings whose abbreviation it is. Keys that
  // begin with the typed tokens are INITIAL (UNDEFINED with `full_key`)
  // unless an untyped character is abbreviated; the others are FUZZY.
  // With `full_key`, where the typed tokens do not fit the target, the keys
  // are those of the typed tokens alone (none when the flag
  // returns_empty_set_on_error is set).
  std::vector<ScoredKey> GenerateForInitialKey(absl::Span<const std::string> source_tokens,
                                               absl::Span<const int32_t> language_ids,
                                               absl::string_view target, bool full_key);

  // The one key of the typed tokens themselves (score 1, complete,
  // UNDEFINED), or none when they do not convert.
  std::vector<ScoredKey> GenerateWithoutExpansion(absl::Span<const std::string> source_tokens,
                                                  absl::Span<const int32_t> language_ids);

  // The token values of the characters of `value`, last character first,
  // after removing the negligible bytes when `strip` is set. False when a
  // character does not convert.
  bool StripAndConvertToReversedTokens(absl::string_view value, bool strip,
                                       std::vector<TokenValue>* values) const;

 private:
  using Column = std::vector<ExpandedValue>;
  using Columns = std::vector<Column>;

  // Appends the expansions of `token` through `iterator` to `out`, each
  // scored by its weight plus `score_offset`. False when `out` stays empty,
  // or, unless `accept_any`, when its only value is `token` itself.
  bool ExpandTokenValue(TokenExpanderInterface::Iterator* iterator, const TokenValue& token,
                        float score_offset, bool complete, Column* out, bool accept_any) const;
  void GenerateForNormalizedKey(const Columns& columns, std::vector<ScoredKey>* keys) const;
  // Checks the language ids and converts the typed tokens (last first).
  bool ConvertSourceTokens(absl::Span<const std::string> source_tokens,
                           absl::Span<const int32_t> language_ids,
                           std::vector<TokenValue>* values) const;
  // The columns of GenerateForInitialKey; false where it falls back.
  bool BuildInitialKeyColumns(const std::vector<TokenValue>& source_values,
                              const std::vector<TokenValue>& target_values,
                              Columns* columns) const;

  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenExpanderManager* expander_manager_ = nullptr;
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> reconversion_iterator_;
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> reverse_initial_iterator_;
  std::string negligible_target_chars_;
  bool skip_reverse_initial_ = false;
};

// Keeps one value per token (in token order), its score the log-sum of the
// scores of all its occurrences.
void DeduplicateExpandedIdList(std::vector<ExpandedValue>* list);
// Subtracts the log-sum of all scores from every score and removes the
// values whose score is then below -2.3 (order kept).
void NormalizeExpandedIdList(std::vector<ExpandedValue>* list);
// Sets each key's expansion type from how its first characters compare with
// the typed tokens (`source_values`, last first).
void MarkExpansionType(const std::vector<TokenValue>& source_values, bool full_key,
                       std::vector<ScoredKey>* keys);

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KEY_GENERATOR_H_
