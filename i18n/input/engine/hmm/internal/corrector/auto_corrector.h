// AutoCorrector: adds correction tokens to the token lattice, the tokens of
// the forward-order token dictionary that match the input only after a small
// edit (a unit inserted, dropped, swapped or replaced, or its case changed).
//
// At every input vertex the token decoder calls FillCorrectionTokens right
// after adding its ordinary tokens. The corrector asks its correction model
// for the correction edges of the vertex (one new correction vertex), feeds
// them to the dictionary's breadth-first iterator, and walks the tokens
// whose paths end there. Paths whose total edit distance exceeds the maximum
// are cut while they grow (the corrector is the iterator's pruner); the
// model vetoes and ranks the rest; each token records the input edges it
// replaces in the decoder's input-path store, and one token edge per
// distinct (start vertex, token) enters the token lattice as a correction.
//
// Vertices: the correction lattice, the vertex map, the iterator's statuses
// and the minimum distances describe the input vertices below the last one
// filled; ResetFrom(v) cuts them back to v. The token lattice and the
// input-path store are the token decoder's, cut back by its own reset.
//
// A token decoder creates its auto-corrector through the decoder library's
// TokenCorrectorRegisterer, under kAutoCorrectorName (registered in
// auto_corrector.cc), from the CorrectorSetting of its decoder setting.
//
// None of the pointers given is owned; they outlive the corrector. One
// thread.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_AUTO_CORRECTOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_AUTO_CORRECTOR_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_interface.h"
#include "i18n/input/engine/hmm/internal/corrector/vertex_map.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_corrector.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class LanguageModelReaderBase;

class AutoCorrector : public BFSPrunerInterface, public TokenCorrectorInterface {
 public:
  // Creates the model registered as `model_name` from `model_setting`; an
  // unknown name leaves the corrector without a model (it then adds
  // nothing). `token_dictionary` may be null.
  AutoCorrector(const InputLattice* input_lattice, const SeparatorManager* separators,
                const TokenDictionaryInterface* token_dictionary,
                ObjectSequenceBuckets<int16_t>* input_paths, TokenLattice* token_lattice,
                absl::string_view model_name, const proto::CorrectionModelSetting& model_setting,
                int32_t max_edit_distance, bool keep_min_distance);
  ~AutoCorrector() override;
  AutoCorrector(const AutoCorrector&) = delete;
  AutoCorrector& operator=(const AutoCorrector&) = delete;

  // A new breadth-first iterator over `dictionary` (null for none), pruned
  // by this corrector.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;
  // The token language model, not owned (null for none); handed to the
  // correction model.
  void SetLanguageModel(const LanguageModelReaderBase* language_model) override;

  // A path whose weight (minus its edit distance) is below minus the
  // maximum edit distance is not extended.
  bool CanPrune(int32_t start, int32_t end, float weight) override;
  // Forgets the corrections made for input vertices from `vertex` on (the
  // pruner's and the token decoder's reset alike).
  void ResetFrom(int32_t vertex) override;

  // Adds the correction tokens that end at input vertex `vertex`, rebuilding
  // its correction vertex. Does nothing without a model, an iterator or a
  // maximum edit distance, for vertex 0 and past the input lattice.
  void FillCorrectionTokens(int vertex) override;

  // Cuts the correction lattice back to its vertex 0 and the minimum
  // distances to [0].
  void InternalInitialize();
  void ResetInputPathInfoCache() { input_path_info_.reset(); }

  bool has_model() const { return model_ != nullptr; }
  const CorrectionModelInterface* model() const { return model_.get(); }
  const VertexMap& vertex_map() const { return vertex_map_; }
  const CorrectionLattice& correction_lattice() const { return correction_lattice_; }

 private:
  // The input edges a path of correction edges replaces, stored once per
  // path.
  struct InputPathInfo {
    uint64_t status_id = 0;
    int32_t input_path_offset = -1;
    int32_t input_path_length = 0;
    float correction_score = 0;
  };

  // Feeds the edges of correction vertex `j` to the iterator; none may
  // span the correction vertex `separator_vertex`. True when j holds edges.
  bool AddCorrectionEdgesToTokenIter(int j, int separator_vertex);
  // The smallest start distance of the correctable ordinary tokens that end
  // at input vertex `vertex`; kNoDistance when there is none.
  int GetMinEditDistanceFromTokenLattice(int vertex) const;
  // The input path of the iterator's current entry, or null.
  const InputPathInfo* GetInputPathInfo();
  bool UpdateLastInputPathInfo(uint64_t status_id);
  // Sets the value's correction bits from the kinds of correction on the
  // path.
  void UpdateTokenCorrectionType(uint64_t status_id, TokenValue* value) const;
  void ResetFromCorrectionLatticeVertex(int correction_vertex);
  // Whether input vertex `input_vertex` carries a separator.
  bool IsSeparatorVertex(int input_vertex) const;

  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const InputLattice& input_lattice_;
  ObjectSequenceBuckets<int16_t>* const input_paths_;
  TokenLattice* const token_lattice_;
  const SeparatorManager& separators_;
  const int32_t max_edit_distance_;
  const bool keep_min_distance_;
  VertexMap vertex_map_;
  CorrectionLattice correction_lattice_;
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> iterator_;
  std::vector<int32_t> min_distances_;
  std::unique_ptr<InputPathInfo> input_path_info_;
  std::unique_ptr<CorrectionModelInterface> model_;
  std::vector<lib::lattice::EdgeStub> correction_path_;
  std::vector<lib::lattice::EdgeStub> replaced_edges_;
  std::vector<int32_t> input_edge_indexes_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_CORRECTOR_AUTO_CORRECTOR_H_
