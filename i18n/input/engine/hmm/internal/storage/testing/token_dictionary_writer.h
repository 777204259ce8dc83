// Token dictionaries written from plain token lists, for the tests and
// benchmarks of the token decoders.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_TOKEN_DICTIONARY_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_TOKEN_DICTIONARY_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"

namespace i18n_input::engine::hmm::testing {

struct TokenEntry {
  std::string text;
  // The token id; the ids' low 21 bits must be distinct across the
  // dictionary, and so must the texts (a key holds one value).
  uint64_t id = 0;
  // ForwardTokenDictionary only: the quantized score level it stores.
  uint32_t level = 0;
};

// A TokenDictionary ("TrieTokenDictionary"): its keys are the texts
// reversed, as the dictionary keeps them.
std::unique_ptr<TokenDictionary> WriteTokenDictionary(const std::vector<TokenEntry>& tokens,
                                                      int category = 1, bool case_sensitive = true,
                                                      int language = 26);

// A ForwardTokenDictionary whose keys are the texts and their prefixes; its
// entries score as full or prefix matches, or, without
// `prefix_match_scores`, alike.
std::unique_ptr<ForwardTokenDictionary> WriteForwardTokenDictionary(
    const std::vector<TokenEntry>& tokens, int category = 1, int language = 26,
    bool prefix_match_scores = true);

// A SimpleMappingTokenDictionary ("SimpleMappingTokenDictionary") of
// single-character tokens (each text one character): the token dictionary
// with a breadth-first iterator, which "BFSTokenDecoder" needs. Loaded from
// its image, which it reads in place and keeps; null when the image does not
// load.
struct CharacterTokenDictionary {
  std::string image;
  SimpleMappingTokenDictionary dictionary;
};
std::unique_ptr<CharacterTokenDictionary> WriteCharacterTokenDictionary(
    const std::vector<TokenEntry>& tokens, int category = 1);

}  // namespace i18n_input::engine::hmm::testing

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_TOKEN_DICTIONARY_WRITER_H_
