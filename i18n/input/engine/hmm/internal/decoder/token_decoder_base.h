// TokenDecoderBase: what every token decoder shares. A token decoder turns
// the input lattice into the token lattice: for every end vertex it finds the
// runs of input edges that spell tokens of the token dictionary, makes a
// TokenEdge for each, expands it through the token expanders, filters the
// candidates and adds the survivors; where nothing matches it can add an
// unknown token. The base owns the token lattice and the pool of input paths
// the token edges refer to.
//
// Decoders are created by name through TokenDecoderBaseRegisterer; a source
// registers one with REGISTER_TOKEN_DECODER(class, "Name").
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_BASE_H_

#include <glog/logging.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_corrector.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"
#include "i18n/input/engine/hmm/internal/storage/decoder_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "util/registration/registration.h"

namespace i18n_input::engine::hmm {

class LanguageModelReaderBase;
class TokenDictionaryInterface;
class TokenExpanderManager;
class TokenSelectionManager;

class TokenDecoderBase : public TokenPathIteratorFactory {
 public:
  // None of the pointers is owned; the lattice, the separators and the
  // recorders (which may be null) outlive the decoder.
  TokenDecoderBase(const InputLattice* input_lattice, const SeparatorManager* separators,
                   LatticeBestPathToEndRecorder* first_recorder,
                   LatticeBestPathToEndRecorder* second_recorder,
                   const proto::TokenDecoderSetting& setting);
  ~TokenDecoderBase() override;
  TokenDecoderBase(const TokenDecoderBase&) = delete;
  TokenDecoderBase& operator=(const TokenDecoderBase&) = delete;

  // The path of a token edge over the input lattice; an exhausted iterator
  // when the edge's reference names no stored run.
  LatticePathIterator<InputLattice> GetIterator(const TokenEdge& edge) const override;

  // Decodes every input vertex from `first` to the last one; answers first.
  virtual int DecodeFrom(int first) = 0;
  // Drops the token edges, input paths and filter and recorder state from
  // vertex v on.
  virtual void ResetFrom(int vertex);
  // Not owned; may be null.
  virtual void SetTokenDictionary(const TokenDictionaryInterface* dictionary) = 0;
  virtual void SetTokenSelectionManager(const TokenSelectionManager* manager) = 0;

  // Empties the token lattice and takes the in-edge limit (field 15), the
  // filters (fields 18, 42, 74 and the token decoder setting), the expansion
  // allowance (22), whether the second recorder records (23 > 0) and the
  // auto-corrector (51): a new one, over the forward-order token dictionary
  // held now, when the corrector setting names a model and carries its
  // setting and an auto-corrector is registered (TokenCorrectorRegisterer);
  // otherwise none.
  void ResetDecoderSetting(const proto::DecoderSetting& setting);

  // Compacts the token lattice over the range, which must end at its last
  // vertex.
  bool Compact(const lib::lattice::Range& range);

  // Kept, and handed to the auto-corrector when there is one.
  void SetForwardOrderTokenDictionary(const TokenDictionaryInterface* dictionary);
  // Expansion through the INITIAL, then the FUZZY expanders; null expands
  // nothing.
  void SetTokenExpanderManager(const TokenExpanderManager* manager);
  // Handed to the auto-corrector when there is one; not kept, so a
  // corrector created later does not see it.
  void SetTokenLanguageModel(const LanguageModelReaderBase* model);

  const TokenLattice& token_lattice() const { return token_lattice_; }
  const InputLattice& input_lattice() const { return input_lattice_; }
  const ObjectSequenceBuckets<int16_t>& input_paths() const { return input_paths_; }
  const TokenDictionaryInterface* token_dictionary() const { return token_dictionary_; }
  const proto::TokenDecoderSetting& token_decoder_setting() const { return setting_; }
  // Null when the decoder setting asks for no correction.
  const TokenCorrectorInterface* auto_corrector() const { return auto_corrector_.get(); }

  // Logs the token lattice at `verbosity` (user text: only at the level for
  // it, util/logging/user_text.h).
  void DebugLogTokenLattice(int verbosity) const;

 protected:
  const SeparatorManager& separators() const { return separators_; }

  // The edge's expansions (the edge itself without an expander), each with
  // the edge's value as original value; false when there is none.
  bool ExpandTokenEdgeToVector(const TokenEdge& edge, std::vector<TokenEdge>* out);
  // The auto-corrector's tokens that end at input vertex `vertex`; nothing
  // without a corrector. Decoders call it after adding their own tokens for
  // the vertex.
  void FillCorrectionTokens(int vertex) {
    if (auto_corrector_ != nullptr) auto_corrector_->FillCorrectionTokens(vertex);
  }
  // Adds the edge to the lattice and records it, kept or not.
  void AddTokenEdgeToLattice(const TokenEdge& edge);
  // Adds, in order, the edges that every filter keeps.
  void FilterAndAddTokenEdges(const std::vector<TokenEdge>& edges);
  // The unknown token of the first confident in-edge of input vertex v.
  void AddUnknownTokenToLattice(int vertex);
  void UpdateEncodedString(TokenValue* value, const TokenEdge& edge) const;

  // Saves a run of in-edge indices in the input-path pool of `vertex`;
  // false (logged once) when it cannot be referenced: empty, longer than 255
  // edges, or past the pool's 2^24 elements.
  template <typename It>
  bool SaveInputPath(int vertex, It first, It last, uint32_t* offset) {
    *offset = input_paths_.SaveObjects(vertex, first, last);
    if (*offset != object_sequence::kInvalidOffset) return true;
    LOG_FIRST_N(WARNING, 1) << "An input path of " << std::distance(first, last)
                            << " edges cannot be referenced by a token edge; dropped.";
    return false;
  }

  // For decoders that rewrite the values of edges already added (a change
  // to what the lattice's order reads goes through the in-edge vector's
  // mutable_element).
  TokenLattice* mutable_token_lattice() { return &token_lattice_; }
  void set_token_dictionary(const TokenDictionaryInterface* dictionary) {
    token_dictionary_ = dictionary;
  }
  bool IsSeparator(int vertex) const { return separators_.IsSeparator(vertex); }
  // Whether a token starting at `vertex` connects to vertex 0 through the
  // token lattice.
  bool IsReachableFromStart(int vertex) const;

 private:
  const InputLattice& input_lattice_;
  ObjectSequenceBuckets<int16_t> input_paths_;
  const SeparatorManager& separators_;
  TokenLattice token_lattice_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenDictionaryInterface* forward_dictionary_ = nullptr;
  std::unique_ptr<TokenCorrectorInterface> auto_corrector_;
  LatticeBestPathToEndRecorder* const first_recorder_;
  LatticeBestPathToEndRecorder* const second_recorder_;
  const proto::TokenDecoderSetting setting_;
  bool record_second_ = false;
  scoped_destroyable_ptr<TokenExpanderInterface::Iterator> expansion_;
  std::vector<std::unique_ptr<TokenEdgeFilter>> filters_;
  // FilterAndAddTokenEdges's verdicts, kept for their storage.
  std::vector<bool> kept_;
  std::vector<bool> keep_;
  int32_t expansion_allowance_ = 0;
};

using TokenDecoderBaseRegisterer = util_registration::FactoryRegisterer<
    TokenDecoderBase, const InputLattice*, const SeparatorManager*, LatticeBestPathToEndRecorder*,
    LatticeBestPathToEndRecorder*, const proto::TokenDecoderSetting&>;

template <typename T>
class TokenDecoderRegistration {
 public:
  TokenDecoderRegistration(absl::string_view name, absl::string_view file) {
    TokenDecoderBaseRegisterer::RegisterStatically(
        name, file,
        [](const InputLattice* input_lattice, const SeparatorManager* separators,
           LatticeBestPathToEndRecorder* first, LatticeBestPathToEndRecorder* second,
           const proto::TokenDecoderSetting& setting) -> std::unique_ptr<TokenDecoderBase> {
          return std::make_unique<T>(input_lattice, separators, first, second, setting);
        });
  }
};

#define I18N_INPUT_TOKEN_DECODER_CONCAT_(a, b) a##b
#define I18N_INPUT_TOKEN_DECODER_REGISTRATION_(id) \
  I18N_INPUT_TOKEN_DECODER_CONCAT_(kTokenDecoderRegistration, id)
#define REGISTER_TOKEN_DECODER(cls, name)                               \
  static const ::i18n_input::engine::hmm::TokenDecoderRegistration<cls> \
  I18N_INPUT_TOKEN_DECODER_REGISTRATION_(__COUNTER__)(name, __FILE__)

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_BASE_H_
