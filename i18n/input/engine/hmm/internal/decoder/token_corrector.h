// TokenCorrectorInterface: what a token decoder asks of its auto-corrector,
// and the registry through which it creates one.
//
// The auto-corrector lives in a library that depends on this one, so a
// token decoder cannot name it: the corrector library registers its creator
// under kAutoCorrectorName from a static initializer, and a token decoder
// whose decoder setting asks for correction creates it by that name. A
// program that does not link the corrector library (whole) has none
// registered; its token decoders then decode without corrections.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CORRECTOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CORRECTOR_H_

#include <cstdint>
#include <memory>

#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "util/registration/registration.h"

namespace i18n_input::engine::hmm {

class LanguageModelReaderBase;
class TokenDictionaryInterface;

class TokenCorrectorInterface {
 public:
  virtual ~TokenCorrectorInterface() = default;

  // The forward-order token dictionary (null for none); not owned.
  virtual void SetTokenDictionary(const TokenDictionaryInterface* dictionary) = 0;
  // The token language model (null for none); not owned.
  virtual void SetLanguageModel(const LanguageModelReaderBase* language_model) = 0;
  // Forgets the corrections made for input vertices from `vertex` on.
  virtual void ResetFrom(int32_t vertex) = 0;
  // Adds the correction tokens that end at input vertex `vertex` to the
  // token lattice; called after the decoder's own tokens for that vertex.
  virtual void FillCorrectionTokens(int vertex) = 0;
};

// Creators take the input lattice, the separators, the forward-order token
// dictionary (may be null), the token decoder's input-path store and token
// lattice, and the corrector setting; none of the pointers is owned.
using TokenCorrectorRegisterer = util_registration::FactoryRegisterer<
    TokenCorrectorInterface, const InputLattice*, const SeparatorManager*,
    const TokenDictionaryInterface*, ObjectSequenceBuckets<int16_t>*, TokenLattice*,
    const proto::CorrectorSetting&>;

// The name the auto-corrector registers under.
inline constexpr char kAutoCorrectorName[] = "AutoCorrector";

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_CORRECTOR_H_
