// The transition system "sort": reordering as sorting with a stack (the
// parser state's), an input buffer and three actions:
//
//   0 "SH" shift   the next input token onto the stack
//   1 "SW" swap    the second stack element back in front of the input
//                  (allowed only when the top is the greater token, so a
//                  pair of tokens is swapped at most once)
//   2 "AP" append  the top chain joined to the end of the chain below it
//   3 "NO" stop    allowed only in a final state; does nothing
//
// A state is final when the input is empty and the stack holds fewer than
// two chains; then one chain holds every token in output order. A sentence
// of n words takes at most n(n-1)/2 swaps, n + n(n-1)/2 shifts and n-1
// appends.

#ifndef NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_TRANSITIONS_H_
#define NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_TRANSITIONS_H_

#include <string>

#include "nlp/brell/components/dependencies/mobile/parser_state.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_state.h"

namespace nlp_brell {
namespace mobile {

class SortTransitionSystem : public ParserTransitionSystem {
 public:
  BRELL_DEFINE_REGISTRATION_METHOD("sort", SortTransitionSystem);

  enum Action { SHIFT = 0, SWAP = 1, APPEND = 2, STOP = 3 };

  int GetDefaultAction(const ParserState& state) const override;
  // The action towards the sentence's reference order (gold mode).
  int GetNextGoldAction(const ParserState& state) const override;
  bool IsAllowedAction(int action, const ParserState& state) const override;
  // Runs shift, swap or append; any other action does nothing. Performing
  // an action that is not allowed is a programming error.
  void PerformActionWithoutHistory(int action,
                                   ParserState* state) const override;
  bool IsDeterministicState(const ParserState& state) const override;
  bool IsFinalState(const ParserState& state) const override;
  std::string ActionAsString(int action,
                             const ParserState& state) const override;
  ParserTransitionState* NewTransitionState(bool gold_mode) const override;

  // Whether a token with a reference position between i and j (neither of
  // them) still waits on the stack or in the input.
  bool InterveningTokens(const ParserState& state, int i, int j) const;

  void PerformShift(ParserState* state) const;
  void PerformSwap(ParserState* state) const;
  void PerformAppend(ParserState* state) const;

  // The state's SortState; the parser states of this system always carry
  // one.
  static const SortState& GetSortState(const ParserState& state);
  static SortState* MutableSortState(ParserState* state);
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_REORDERING_SORT_MOBILE_SORT_TRANSITIONS_H_
