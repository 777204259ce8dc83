// Correction models: what the auto-corrector asks of the model named by its
// setting. At every input vertex the model turns the input edges ending
// there into correction edges of one new correction vertex; tokens the
// forward-order token dictionary finds on paths of correction edges come
// back to the model to be vetted (ShouldPrune) and ordered (Rank).
//
// Models are created by registered name with their CorrectionModelSetting:
//
//   REGISTER_CORRECTION_MODEL(LatinCorrectionModel, "LatinCorrectionModel");
//
// in the model's source file, whose library is linked whole. The name comes
// from a setting scheme, so an unknown one is refused, not fatal.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_INTERFACE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"
#include "i18n/input/engine/hmm/internal/corrector/vertex_map.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "util/registration/registration.h"

namespace i18n_input::engine::hmm {

class LanguageModelReaderBase;
class TokenDictionaryInterface;

class CorrectionModelInterface {
 public:
  virtual ~CorrectionModelInterface() = default;

  // Appends one vertex to `correction_lattice` and fills it with the
  // correction edges of input vertex `v`.
  virtual void CorrectInputVertex(const InputLattice& input_lattice,
                                  const SeparatorManager& separators,
                                  const VertexMap& vertex_map, int v,
                                  CorrectionLattice* correction_lattice) = 0;

  // The input edges `edge` replaces, the last first, each as (end vertex,
  // index among that vertex's kept in-edges); false when it names none.
  virtual bool GetReversedOriginalInputPath(const InputLattice& input_lattice,
                                            const SeparatorManager& separators,
                                            const CorrectionEdge& edge,
                                            std::vector<lib::lattice::EdgeStub>* path) const = 0;

  // Whether a token found on the correction lattice is dropped. Default:
  // tokens that are no correction (edit distance 0) and tokens whose id
  // lacks the correctable bit.
  virtual bool ShouldPrune(int edit_distance, int start_vertex, float score,
                           const TokenValue& value, const TokenDictionaryInterface* dictionary);

  // Orders (and may thin out) the correction tokens of one vertex. Default:
  // by start vertex, then higher score, stably.
  virtual void Rank(std::vector<TokenEdge>* edges, const TokenDictionaryInterface* dictionary);

  // The token language model, not owned; null for none. Default: unused.
  virtual void SetLanguageModel(const LanguageModelReaderBase* /*language_model*/) {}

  // Decoding resumes at input vertex `v`: state carried from vertex to
  // vertex is cut back to it. Default: nothing is carried.
  virtual void ResetFrom(int /*v*/) {}
};

using CorrectionModelInterfaceRegisterer =
    util_registration::FactoryRegisterer<CorrectionModelInterface,
                                         const proto::CorrectionModelSetting&>;

// The most distinct letters a correction alphabet may have: every letter
// adds candidate edges at every input vertex.
inline constexpr size_t kMaxCorrectionLetters = 256;

// `letters` (a setting's correction_chars) with each UTF-8 character kept
// once, at its first place, in `unique`; false when there are more than
// kMaxCorrectionLetters distinct ones.
bool UniqueCorrectionLetters(absl::string_view letters, std::string* unique);

// A new model of the class registered as `name`, built from `setting` with
// its alphabet's letters taken once; null when no class is, or when the
// alphabet has more than kMaxCorrectionLetters distinct letters: a refusal
// that DataManager::ReportLoadError logs and hands to the engine's load.
std::unique_ptr<CorrectionModelInterface> CreateCorrectionModel(
    absl::string_view name, const proto::CorrectionModelSetting& setting);

// Helpers the correction models share.
class CorrectionModelUtils {
 public:
  // Whether `edge` can be corrected: typed input (type 0) with a non-empty
  // text, of `language` unless that is -1 or 26 (an edge of language 26
  // matches any), and, with an alphabet (sorted by bytes), one of its
  // entries.
  static bool IsValidInputEdge(const InputEdge& edge, int language,
                               const std::vector<std::string>* alphabet);

  // The position of the first kept in-edge of `vertex` that is valid and
  // confident; false, with `index` untouched, when there is none or the
  // vertex is 0 or beyond the lattice.
  static bool FindConfidentInputIndex(const InputLattice& lattice, int16_t vertex, int language,
                                      const std::vector<std::string>* alphabet, uint32_t* index);
  static bool FindConfidentInputIndex(const InputLattice& lattice, int16_t vertex,
                                      const std::vector<std::string>* alphabet, uint32_t* index) {
    return FindConfidentInputIndex(lattice, vertex, -1, alphabet, index);
  }

  // The confident edge of `vertex` (any language, no alphabet), or
  // kNoEdgeIndex.
  static uint32_t ConfidentInputIndex(const InputLattice& lattice, int vertex) {
    uint32_t index = kNoEdgeIndex;
    if (vertex >= 0 && vertex <= INT16_MAX) {
      FindConfidentInputIndex(lattice, static_cast<int16_t>(vertex), nullptr, &index);
    }
    return index;
  }

  static uint32_t EncodeEdgeIndex(uint32_t first, uint32_t second) {
    return (second << 16) | (first & 0xffff);
  }
  static void DecodeEdgeIndex(uint32_t packed, uint32_t* first, uint32_t* second) {
    if (first != nullptr) *first = packed & 0xffff;
    if (second != nullptr) *second = packed >> 16;
  }

  // a before b: a starts earlier, or at the same vertex with a higher score.
  static bool StartVertexAndScoreComparator(const TokenEdge& a, const TokenEdge& b) {
    return a.from < b.from || (a.from == b.from && a.score > b.score);
  }
};

}  // namespace i18n_input::engine::hmm

#define I18N_INPUT_CORRECTION_MODEL_CONCAT_(a, b) a##b
#define I18N_INPUT_CORRECTION_MODEL_REGISTRATION_(id) \
  I18N_INPUT_CORRECTION_MODEL_CONCAT_(kCorrectionModelRegistration, id)
#define REGISTER_CORRECTION_MODEL(cls, name)                                                   \
  static const bool I18N_INPUT_CORRECTION_MODEL_REGISTRATION_(__COUNTER__) = [] {              \
    ::i18n_input::engine::hmm::CorrectionModelInterfaceRegisterer::RegisterStatically(         \
        name, __FILE__,                                                                        \
        [](const ::i18n_input::engine::hmm::proto::CorrectionModelSetting& setting) {          \
          return std::unique_ptr<::i18n_input::engine::hmm::CorrectionModelInterface>(         \
              new cls(setting));                                                               \
        });                                                                                    \
    return true;                                                                               \
  }()

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_CORRECTION_MODEL_INTERFACE_H_
