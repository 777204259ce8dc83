// Token: a self-contained copy of one token, handed to the engine, the
// candidate list and the composition code; TokenBuilder makes tokens from
// token edges, decoding states or vertex ranges.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class DecodingState;
class TokenBuilder;
class TokenSelectionManager;

// Owns its values; its input units point into the input lattice and are
// valid while the input lattice keeps the vertices they lie on.
struct Token {
  Token() = default;
  // Through the builder's GetTokenFromTokenEdge / GetTokenFromRange.
  Token(const TokenBuilder& builder, const TokenEdge& edge);
  Token(const TokenBuilder& builder, const lib::lattice::Range& range);

  // The units' texts in order: second texts when `second`, else first texts.
  std::string GetString(bool second) const;
  // The input type of the first unit's edge; 0 without units.
  InputType GetInputType() const;

  std::vector<InputUnit> input_units;  // one per input edge, in text order
  lib::lattice::Range range;
  bool from_token_edge = false;
  bool selected = false;
  TokenValue value;
  TokenValue original_value;
  bool confident = true;
};

// The path of a token edge over the input lattice (the token decoder), and
// of a decoding state over the token lattice (the state decoder).
using TokenPathIteratorFactory = LatticePathIteratorFactory<TokenEdge, InputLattice>;
using StatePathIteratorFactory = LatticePathIteratorFactory<DecodingState, TokenLattice>;

// Refers to all it is given and owns none of it; a null factory or selection
// manager is taken as having nothing to give.
class TokenBuilder {
 public:
  TokenBuilder(const InputLattice* input_lattice, const TokenPathIteratorFactory* token_paths,
               const StatePathIteratorFactory* state_paths,
               const TokenSelectionManager* selection_manager);
  virtual ~TokenBuilder() = default;

  // Appends the tokens of the state's token path, in text order.
  virtual void GetTokensFromDecodingState(const DecodingState& state,
                                          std::vector<Token>* tokens) const;
  virtual void GetTokenFromTokenEdge(const TokenEdge& edge, Token* token) const;
  // The first input path found that covers the range exactly (at each
  // vertex, going backwards, the lowest in-edge index that leads on to a
  // cover); no units when there is none. Values are left untouched.
  virtual void GetTokenFromRange(const lib::lattice::Range& range, Token* token) const;

  // Whether the state's last token starts at `vertex` and is not
  // prefix-matched.
  bool ContainsSingleNonPrefixMatchedToken(int vertex, const DecodingState& state) const;

 private:
  const InputLattice* input_lattice_;
  const TokenPathIteratorFactory* token_paths_;
  const StatePathIteratorFactory* state_paths_;
  const TokenSelectionManager* selection_manager_;
};

// Accepts the input edges that chain into an exact cover of [start, end].
class PathRangeArbiter : public LatticeTraverseArbiter<InputEdge, void*> {
 public:
  explicit PathRangeArbiter(const lib::lattice::Range& range) : range_(range) {}

  bool Match(void** value) override;
  bool Push(const InputEdge& edge) override;
  void Pop() override;
  void Reset() override;

 private:
  const lib::lattice::Range range_;
  std::vector<const InputEdge*> stack_;
};

// Saves the first matched path and ends the enumeration.
class FirstMatchedPathSaver : public LatticePathMatcher<InputLattice, void*>::Delegate {
 public:
  bool OnPathMatched(void* value, const std::vector<lib::lattice::EdgeStub>& path) override;
  const std::vector<lib::lattice::EdgeStub>& path() const { return path_; }

 private:
  std::vector<lib::lattice::EdgeStub> path_;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_H_
