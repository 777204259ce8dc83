// TokenDecoder (registered as "TokenDecoder"), the default token decoder.
// For each end vertex of the input lattice it enumerates, with a
// LatticePathMatcher, the runs of input edges that end there, walking
// backwards; its TokenArbiter feeds each edge's text, reversed, into a token
// dictionary iterator, so a run is followed only while the dictionary has
// keys that continue it. The dictionary is therefore keyed by reversed token
// texts. Every run whose text is a complete key becomes one token edge per
// token value stored under the key.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_H_

#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"

namespace i18n_input::engine::hmm {

// Accepts the input edges whose reversed texts continue a dictionary key.
// A path ends at an edge that starts at vertex 0 or at a separator, or that
// is not plain typed input (input type other than 0): such an edge can only
// be a token's first input edge.
class TokenArbiter : public LatticeTraverseArbiter<InputEdge, TokenDictionaryIterator*> {
 public:
  // The dictionary must not be null; neither argument is owned.
  TokenArbiter(const TokenDictionaryInterface* dictionary, const SeparatorManager* separators);

  // The iterator when some value lies under the current query.
  bool Match(TokenDictionaryIterator** out) override;
  bool Push(const InputEdge& edge) override;
  void Pop() override;
  void Reset() override;

  // Takes a new iterator from the dictionary (not null).
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary);

 private:
  scoped_destroyable_ptr<TokenDictionaryIterator> iterator_;
  const SeparatorManager& separators_;
  bool separator_pushed_ = false;
  bool empty_text_pushed_ = false;
};

class TokenDecoder : public TokenDecoderBase {
 public:
  TokenDecoder(const InputLattice* input_lattice, const SeparatorManager* separators,
               LatticeBestPathToEndRecorder* first_recorder,
               LatticeBestPathToEndRecorder* second_recorder,
               const proto::TokenDecoderSetting& setting);
  ~TokenDecoder() override;

  // Without a dictionary only resets.
  int DecodeFrom(int first) override;
  // A null dictionary leaves the decoder without one: it then decodes no
  // token.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;
  void SetTokenSelectionManager(const TokenSelectionManager* manager) override;

 private:
  class InputLatticeMatcherDelegate;
  using Matcher = LatticePathMatcher<InputLattice, TokenDictionaryIterator*>;

  std::unique_ptr<Matcher> matcher_;
  std::unique_ptr<TokenArbiter> arbiter_;
  std::unique_ptr<InputLatticeMatcherDelegate> delegate_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_H_
