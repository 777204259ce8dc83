// StateDecoderBase: the interface of the sub-state decoders that turn token
// paths into decoding states, and the registry through which the state
// decoder creates them from the decoder setting.
//
// A sub-state decoder registers its class for its SubStateDecoderSetting
// type with REGISTER_SUB_STATE_DECODER in its own source file (the decoder library is
// linked whole, so the registration is kept). The creator receives
// everything the state decoder holds (SubStateDecoderContext) and picks what
// its class needs; the setting pointers stay valid for the sub-decoder's
// lifetime.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_BASE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/sub_state_decoder_setting.pb.h"
#include "util/registration/registration.h"

namespace i18n_input::engine::hmm {

class GenerationModelInterface;
class LatticeBestPathFromStartRecorder;
class LatticeBestPathToEndRecorder;
class SeparatorManager;
class StateSelectionManager;
class TokenBuilder;
class TokenDictionaryInterface;
class TokenSelectionManager;
class ViterbiDecoder;

// The pool of token paths that states refer to: pool v holds the paths of
// the states that end at token-lattice vertex v.
using TokenPathPool = ObjectSequenceBuckets<int16_t>;

// The vertex a decoder reports when it needs no new Viterbi pass.
inline constexpr int kNoRedoVertex = 32767;

class StateDecoderBase : public StateInfoProviderInterface {
 public:
  // Adds the states that end at `vertex`; a vertex beyond the token lattice
  // is ignored.
  virtual void DecodeVertexPreViterbi(int vertex) = 0;
  // Runs after the Viterbi pass from `vertex`; `redo` receives the first
  // vertex that needs a new Viterbi pass, or kNoRedoVertex.
  virtual void DecodeFromPostViterbi(int vertex, int* redo) = 0;
  virtual void ResetFrom(int vertex) = 0;
  virtual void SetGenerationModel(GenerationModelInterface* /*model*/) {}
  virtual void SetTokenDictionary(TokenDictionaryInterface* dictionary) = 0;
};

// What the state decoder hands a creator. Nothing is owned; everything the
// pointers name outlives the sub-decoders made from it. The state selection
// manager and token builder are null until the engine has set them.
struct SubStateDecoderContext {
  const TokenLattice* token_lattice = nullptr;
  GenerationModelInterface* generation_model = nullptr;
  GenerationModelInterface* prediction_generation_model = nullptr;
  const SeparatorManager* separator_manager = nullptr;
  const ViterbiDecoder* viterbi_decoder = nullptr;
  const TokenSelectionManager* token_selection_manager = nullptr;
  const StateSelectionManager* state_selection_manager = nullptr;
  const TokenBuilder* token_builder = nullptr;
  LatticeBestPathFromStartRecorder* from_start_recorder = nullptr;
  LatticeBestPathToEndRecorder* to_end_recorder = nullptr;
  LatticeBestPathToEndRecorder* second_to_end_recorder = nullptr;
  TokenPathPool* token_path_pool = nullptr;
  StateLattice* state_lattice = nullptr;
  const proto::SubStateDecoderSetting* sub_setting = nullptr;
  const proto::DecoderSetting* decoder_setting = nullptr;
};

using StateDecoderBaseRegisterer =
    util_registration::FactoryRegisterer<StateDecoderBase, const SubStateDecoderContext&>;

// The registry name of a sub-decoder type: its number in decimal. (The
// enum's generated names are not usable from static initializers: their
// table may be set up only after the registrations run.)
inline std::string SubStateDecoderRegistryName(
    proto::SubStateDecoderSetting::SubStateDecoderType type) {
  return std::to_string(static_cast<int>(type));
}

template <typename T>
class SubStateDecoderRegistration {
 public:
  SubStateDecoderRegistration(proto::SubStateDecoderSetting::SubStateDecoderType type,
                              absl::string_view file) {
    StateDecoderBaseRegisterer::RegisterStatically(
        SubStateDecoderRegistryName(type), file,
        [](const SubStateDecoderContext& context) -> std::unique_ptr<StateDecoderBase> {
          return T::Create(context);
        });
  }
};

#define I18N_INPUT_SUB_STATE_DECODER_CONCAT_(a, b) a##b
#define I18N_INPUT_SUB_STATE_DECODER_REGISTRATION_(id) \
  I18N_INPUT_SUB_STATE_DECODER_CONCAT_(kSubStateDecoderRegistration, id)
// Registers `cls`, whose static Create(const SubStateDecoderContext&) makes
// one, for the SubStateDecoderSetting type `type`.
#define REGISTER_SUB_STATE_DECODER(cls, type)                                 \
  static const ::i18n_input::engine::hmm::SubStateDecoderRegistration<cls>   \
  I18N_INPUT_SUB_STATE_DECODER_REGISTRATION_(__COUNTER__)(                    \
      ::i18n_input::engine::hmm::proto::SubStateDecoderSetting::type, __FILE__)

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_STATE_DECODER_BASE_H_
