// Small Korean token dictionaries for tests, fuzz seeds and benchmarks,
// built through the dictionaries' building constructors (so that Persist
// writes their images).
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_KOREAN_DICTIONARY_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_KOREAN_DICTIONARY_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/korean_jamo_combiner.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"

namespace i18n_input::engine::hmm::korean_dictionary_writer {

struct Token {
  // In reading order (compatibility jamo for Hangul tokens).
  std::string key;
  uint64_t id = 0;
};

// The UTF-8 text of the code points.
std::string Utf8Of(const std::vector<int32_t>& code_points);

// A dictionary of the tokens (distinct keys, distinct low 21 id bits), keys
// stored reversed when `reversed_keys`; null when the trie cannot be built.
std::unique_ptr<KoreanTokenDictionary> WriteKoreanTokenDictionary(const std::vector<Token>& tokens,
                                                                  int category, int language,
                                                                  bool reversed_keys);

// The pairs of modern Hangul as conjoining jamo: the five double initials,
// the seven compound vowels and the thirteen double and compound finals.
KoreanJamoCombiner::JamoPairs ModernJamoPairs();

}  // namespace i18n_input::engine::hmm::korean_dictionary_writer

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_KOREAN_DICTIONARY_WRITER_H_
