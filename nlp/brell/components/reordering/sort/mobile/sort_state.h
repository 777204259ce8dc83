// The per-sentence state of the "sort" transition system: an input buffer
// of tokens still to be placed, and chains of tokens already put in output
// order. Every element of the parser state's stack and of the input buffer
// heads a chain; the other tokens belong to one of those chains and move
// with its head.
//
// Token indices are 0..n-1; kNullToken (-2) means "no token".

#ifndef NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_STATE_H_
#define NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_STATE_H_

#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/sentence.pb.h"
#include "nlp/brell/components/dependencies/mobile/parser_state.h"

namespace nlp_brell {
namespace mobile {

class SortState : public ParserTransitionState {
 public:
  static constexpr int kNullToken = -2;

  // In gold mode Init reads the reference order from the sentence.
  explicit SortState(bool gold_mode) : gold_mode_(gold_mode) {}
  SortState(const SortState& other) = default;

  ParserTransitionState* Clone() const override { return new SortState(*this); }
  // Copies the sentence's heads into the parser state, makes every token a
  // chain of its own and fills the input buffer so that token 0 is next.
  void Init(ParserState* state) override;
  // Writes GetOrdering into the sentence (AddPredictedOrderToSentence).
  void AddParseToDocument(const ParserState& state, bool rewrite_root,
                          Sentence* sentence) const override;

  // The reference position of every token from the sentence's reordering
  // record; tokens without one get -1 (no reference).
  void SetOrdering(const Sentence& sentence);
  // The tokens of the chain whose head has the greatest index, head first;
  // in a final state, a permutation of all tokens.
  void GetOrdering(std::vector<int>* ordering) const;
  // Whether the reference puts i before j (true when either has no
  // reference position). Both must be tokens.
  bool InOrder(int i, int j) const;

  // Removes and returns the next input token; kNullToken when none is left.
  int ShiftInput();
  // Marks i swapped and makes it the next input token.
  void InsertIntoInput(int i);
  // The k-th upcoming input token (0: the next one), kNullToken for a
  // negative k or past the end.
  int Input(int k) const;
  int Next() const { return Input(0); }
  bool EndOfInput() const { return input_.empty(); }
  int InputSize() const { return static_cast<int>(input_.size()); }
  bool Swapped(int i) const { return swapped_[i]; }
  // How many chains the chain headed by i has moved in front of (one per
  // swap it won).
  int Moves(int i) const { return moves_[i]; }
  void AddMove(int i) { ++moves_[i]; }

  int ChainTail(int i) const { return chain_tail_[i]; }
  int ChainPrevious(int i) const { return chain_previous_[i]; }
  int ChainNext(int i) const { return chain_next_[i]; }
  // The reference position of token i; -1 without one (and outside gold
  // mode).
  int GoldOrder(int i) const {
    return i >= 0 && i < static_cast<int>(gold_order_.size()) ? gold_order_[i]
                                                              : -1;
  }
  int NumTokens() const { return static_cast<int>(chain_tail_.size()); }

  // Joins the chain of `tail_head` after the chain of `head`: the tail of
  // head's chain is followed by tail_head.
  void AppendChain(int head, int tail_head);

  // The words of the input buffer from the next token on, joined by " ".
  std::string BufferToString(const Sentence& sentence) const;

 private:
  std::vector<int> gold_order_;
  std::vector<int> input_;
  std::vector<bool> swapped_;
  std::vector<int> moves_;
  std::vector<int> chain_tail_;
  std::vector<int> chain_previous_;
  std::vector<int> chain_next_;
  bool gold_mode_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_STATE_H_
