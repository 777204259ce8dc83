// TokenSelectionManager: the user's token selections, one per end vertex of
// the token lattice, as sets of token values and as a text. Token decoders
// drop token edges that contradict a selection, state decoders build only on
// compatible tokens, and tokens built from selected edges carry a flag.
//
// TokenStringProvider gives the text of a token edge, which the candidate
// list shows and by which a selection made by text recognises its edges.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_SELECTION_MANAGER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_SELECTION_MANAGER_H_

#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/lattice/range.h"

namespace i18n_input::engine::hmm {

class TokenDictionaryInterface;

class TokenStringProviderInterface {
 public:
  virtual ~TokenStringProviderInterface() = default;
  virtual std::string GetTokenEdgeString(const TokenEdge& edge) const = 0;
};

class TokenStringProvider : public TokenStringProviderInterface {
 public:
  // Neither is owned; the dictionary may be null.
  TokenStringProvider(const TokenPathIteratorFactory& token_paths,
                      const TokenDictionaryInterface* dictionary)
      : token_paths_(token_paths), dictionary_(dictionary) {}

  // The dictionary's text of the token when its last input edge shows the
  // dictionary's text (input type 3) and the dictionary has one; otherwise
  // the first texts of its input edges in text order.
  std::string GetTokenEdgeString(const TokenEdge& edge) const override;
  bool GetTokenNormalizedString(const TokenValue& value, std::string* text) const;

 private:
  const TokenPathIteratorFactory& token_paths_;
  const TokenDictionaryInterface* dictionary_;
};

class TokenSelectionManager {
 public:
  struct SelectedTokenInfo {
    // Some value has a token id other than 0, or the text is not empty.
    bool IsValid() const;
    bool ContainsTokenValue(const TokenValue& value) const;
    // Nothing for token id 0 or a value already there.
    void AddTokenValueIfNoExist(const TokenValue& value);

    lib::lattice::Range range;
    std::vector<TokenValue> values;
    std::string text;
  };

  // The lattice is not owned and outlives the manager.
  explicit TokenSelectionManager(const TokenLattice& token_lattice)
      : token_lattice_(token_lattice) {}

  // Not owned; may be null.
  void SetTokenStringProvider(const TokenStringProviderInterface* provider) {
    provider_ = provider;
  }

  // False when the range ends past the token lattice's last vertex or is
  // not compatible; a value of token id 0 is not recorded.
  bool SelectToken(const lib::lattice::Range& range, const TokenValue& value);
  bool SelectTokenByString(const lib::lattice::Range& range, const std::string& text);
  // Clears the selections that overlap the range; `out`, when given, gets
  // the start of the first cleared selection plus 1. False when nothing was
  // cleared or the range is empty or ends past the last vertex.
  bool UnselectRange(const lib::lattice::Range& range, int* out);
  // Drops the selections ending at or after v.
  void ResetFrom(int v);

  bool IsRangeSelected(const lib::lattice::Range& range) const;
  // No selection ends strictly inside the range, and the first selection
  // after it starts at or after its end.
  bool IsRangeCompatible(const lib::lattice::Range& range) const;
  bool IsTokenEdgeSelected(const TokenEdge& edge) const;
  bool IsTokenEdgeCompatible(const TokenEdge& edge) const;
  // Whether the selection at the edge's end holds the edge's original
  // value, or a text equal to the edge's text; in the latter case the value
  // is recorded, so a text selection learns the values of its edges.
  bool ContainsTokenEdge(const TokenEdge& edge) const;

  const std::vector<SelectedTokenInfo>& selections() const { return selections_; }

 private:
  int Limit() const;
  bool PrepareSelection(const lib::lattice::Range& range);

  // Mutable: ContainsTokenEdge records the values matched by text.
  mutable std::vector<SelectedTokenInfo> selections_;
  const TokenLattice& token_lattice_;
  const TokenStringProviderInterface* provider_ = nullptr;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_SELECTION_MANAGER_H_
