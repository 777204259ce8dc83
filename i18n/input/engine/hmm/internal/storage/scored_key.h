// The values key generation works with: an expanded value (one reading of one
// character, with its natural-log weight) and a scored key (one reading per
// character of a value, position 0 holding the value's last character).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCORED_KEY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCORED_KEY_H_

#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_entry.h"
#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm {

struct ExpandedValue {
  TokenValue token;
  // Natural-log weight.
  float score = 0;
  // True for a typed token and for a full reading; false for an
  // abbreviation.
  bool complete = true;
};

struct ScoredKey {
  ScoredKey(std::vector<TokenValue> tokens_in, std::vector<bool> complete_flags_in,
            float score_in, bool all_complete_in,
            MutableDictionaryEntry::TokenExpansionType expansion_type_in)
      : tokens(std::move(tokens_in)),
        complete_flags(std::move(complete_flags_in)),
        score(score_in),
        all_complete(all_complete_in),
        expansion_type(expansion_type_in) {}

  // Position 0 is the value's last character.
  std::vector<TokenValue> tokens;
  // The `complete` flag of each token.
  std::vector<bool> complete_flags;
  // The product of the readings' weights (not a log).
  float score;
  bool all_complete;
  MutableDictionaryEntry::TokenExpansionType expansion_type;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_SCORED_KEY_H_
