// MutableDictionaryEntry: one entry of a user dictionary as it is exported,
// with the key decoded into token strings in typing order.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ENTRY_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ENTRY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace i18n_input::engine::hmm {

struct MutableDictionaryEntry {
  // How an entry's key relates to what was typed; the numbers follow
  // proto::TokenExpansionType, and only these three are stored.
  enum TokenExpansionType : int32_t {
    UNDEFINED = 0,
    INITIAL = 1,
    FUZZY = 2,
  };

  // The key as token strings in typing order; empty for a target-key entry.
  std::vector<std::string> keys;
  // One language id per token string.
  std::vector<int32_t> language_ids;
  std::string value;
  int32_t count = 0;
  bool modified = false;
  bool complete_key = true;
  TokenExpansionType expansion_type = UNDEFINED;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_MUTABLE_DICTIONARY_ENTRY_H_
