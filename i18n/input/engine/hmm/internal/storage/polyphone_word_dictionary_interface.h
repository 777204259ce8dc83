// PolyphoneWordDictionaryInterface: scores how likely a polyphone character
// (one with several readings) is generated from a source token in a context
// of three preceding values. The decoder's contextual delegates ask it
// without owning it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POLYPHONE_WORD_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POLYPHONE_WORD_DICTIONARY_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input::engine::hmm {

// The context values of words of several characters, by which the
// dictionary's words name a neighbouring word itself rather than its first
// character: from kFirstWordContextValue up, above every code point and the
// sentence values; a hash of the word's code points.
inline constexpr int32_t kFirstWordContextValue = 0x200000;
inline int32_t WordContextValue(const std::vector<int32_t>& code_points) {
  uint32_t hash = 2166136261u;
  for (const int32_t c : code_points) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (static_cast<uint32_t>(c) >> shift) & 0xFF;
      hash *= 16777619u;
    }
  }
  constexpr uint32_t kRange = 0x7FFFFFFFu - static_cast<uint32_t>(kFirstWordContextValue);
  return kFirstWordContextValue + static_cast<int32_t>(hash % kRange);
}

class PolyphoneWordDictionaryInterface : public DataModelInterface {
 public:
  virtual std::string GetClassName() const = 0;
  virtual bool IsPolyphoneCharacter(int32_t code_point) const = 0;
  // The log-probability of `code_point` generated from `src_token` after the
  // first three values of `context` (at least three); `index` is the
  // window position and never -1. Nothing when no word of the character has
  // that context.
  virtual absl::optional<float> GetGenerationScore(int32_t code_point, absl::string_view src_token,
                                                   int32_t index, float base_score,
                                                   const std::vector<int32_t>& context) const = 0;
  virtual void SetFallbackFactor(float factor) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual uint64_t GetSerializedSizeInBytes() const = 0;
  virtual int32_t GetNgramOrder() const = 0;
  // The context value that stands for positions before the sentence.
  virtual int32_t BeginOfSentence() const = 0;
  // The context value that stands for the end of the text after a word.
  virtual int32_t EndOfSentence() const = 0;
  // Whether a word names a word context value (WordContextValue) among its
  // context values.
  virtual bool IsContextWord(int32_t value) const = 0;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POLYPHONE_WORD_DICTIONARY_INTERFACE_H_
