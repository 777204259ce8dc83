/*
 * Decides which sorting actions a parser state permits, carries them out, and derives the action
 * that leads to a reference order. The stack lives in the ParserState and the input buffer and
 * chains in its SortState, so each action has to update both consistently.
 * PerformActionWithoutHistory dispatches to the three Perform methods, which check their own
 * preconditions. GetNextGoldAction relies on InterveningTokens to delay an append until the two
 * chains are direct neighbours in the reference.
 */
#include "nlp/brell/components/reordering/sort/mobile/sort_transitions.h"

#include <glog/logging.h>

#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "util/logging/user_text.h"

namespace nlp_brell {
namespace mobile {

const SortState& SortTransitionSystem::GetSortState(const ParserState& state) {
  return *MutableSortState(const_cast<ParserState*>(&state));
}

SortState* SortTransitionSystem::MutableSortState(ParserState* state) {
  auto* sort_state = dynamic_cast<SortState*>(state->transition_state());
  BRELL_CHECK(sort_state != nullptr) << "the parser state has a SortState";
  return sort_state;
}

bool SortTransitionSystem::IsFinalState(const ParserState& state) const {
  return GetSortState(state).EndOfInput() && state.StackSize() < 2;
}

bool SortTransitionSystem::IsDeterministicState(
    const ParserState& state) const {
  // With fewer than two chains on the stack neither swap nor append is allowed, which leaves shift
  // or, in a final state, stop.
  return state.StackSize() < 2 || IsFinalState(state);
}

// Never chooses a swap, so following the defaults from the start keeps the input order: three
// tokens give SH SH SH AP AP and the chain 0, 1, 2.
int SortTransitionSystem::GetDefaultAction(const ParserState& state) const {
  if (IsFinalState(state)) return STOP;
  if (!GetSortState(state).EndOfInput()) return SHIFT;
  return state.StackSize() > 1 ? APPEND : SHIFT;
}

bool SortTransitionSystem::IsAllowedAction(int action,
                                           const ParserState& state) const {
  switch (action) {
    case SHIFT:
      return !GetSortState(state).EndOfInput();
    case SWAP:
      // After a swap the smaller token can only come back on top of the greater one, where this
      // test fails; that keeps a pair from being swapped back and forth forever.
      return state.StackSize() >= 2 && state.Stack(0) > state.Stack(1);
    case APPEND:
      return state.StackSize() >= 2;
    default:
      return IsFinalState(state);
  }
}

void SortTransitionSystem::PerformActionWithoutHistory(
    int action, ParserState* state) const {
  if (VLOG_USER_TEXT_IS_ON) {
    VLOG_USER_TEXT << "Input buffer: "
                   << GetSortState(*state).BufferToString(*state->sentence());
  }
  VLOG(1) << "About to perform action: " << ActionAsString(action, *state);
  switch (action) {
    case SHIFT:
      PerformShift(state);
      break;
    case SWAP:
      PerformSwap(state);
      break;
    case APPEND:
      PerformAppend(state);
      break;
    default:
      break;
  }
}

void SortTransitionSystem::PerformShift(ParserState* state) const {
  SortState* sort_state = MutableSortState(state);
  BRELL_CHECK(!sort_state->EndOfInput()) << "!ss->EndOfInput()";
  // A token that a swap put back was already passed by the parser state's own position, so that
  // position advances only when both agree on the next token.
  if (sort_state->Next() == state->Next()) state->Advance();
  state->Push(sort_state->ShiftInput());
}

void SortTransitionSystem::PerformSwap(ParserState* state) const {
  BRELL_CHECK(state->StackSize() >= 2) << "state->StackSize() >= 2";
  BRELL_CHECK(state->Stack(0) > state->Stack(1))
      << "state->Stack(0) > state->Stack(1)";
  const int s0 = state->Pop();
  const int s1 = state->Pop();
  state->Push(s0);
  MutableSortState(state)->InsertIntoInput(s1);
  MutableSortState(state)->AddMove(s0);
}

void SortTransitionSystem::PerformAppend(ParserState* state) const {
  BRELL_CHECK(state->StackSize() >= 2) << "state->StackSize() >= 2";
  const int s0 = state->Pop();
  // The pop comes first, so Top() is now the chain that was second, and the popped chain is joined
  // behind it.
  MutableSortState(state)->AppendChain(state->Top(), s0);
}

std::string SortTransitionSystem::ActionAsString(
    int action, const ParserState& state) const {
  (void)state;
  switch (action) {
    case SHIFT:
      return "SH";
    case SWAP:
      return "SW";
    case APPEND:
      return "AP";
    default:
      return "NO";
  }
}

ParserTransitionState* SortTransitionSystem::NewTransitionState(
    bool gold_mode) const {
  return new SortState(gold_mode);
}

bool SortTransitionSystem::InterveningTokens(const ParserState& state, int i,
                                             int j) const {
  const SortState& sort_state = GetSortState(state);
  if (sort_state.GoldOrder(i) < 0 || sort_state.GoldOrder(j) < 0) return false;
  auto between = [&](int t) {
    // The explicit position test is needed because InOrder is true for tokens without a reference,
    // which would otherwise count as lying between.
    return t >= 0 && t != i && t != j && sort_state.GoldOrder(t) >= 0 &&
           sort_state.InOrder(i, t) && sort_state.InOrder(t, j);
  };
  // Only chain heads are visited. Once token 0 has joined the chain of 1, it no longer blocks
  // appending 2 to that chain.
  for (int k = 0; k < state.StackSize(); ++k) {
    if (between(state.Stack(k))) return true;
  }
  for (int k = 0; k < sort_state.InputSize(); ++k) {
    if (between(sort_state.Input(k))) return true;
  }
  return false;
}

// For reference positions 1, 0, 2 and stack 0, 1, token 1 belongs before 0, so they cannot be
// appended; shifting 2 is ruled out because 0 lies between 1 and 2, and the result is SWAP.
int SortTransitionSystem::GetNextGoldAction(const ParserState& state) const {
  if (IsFinalState(state)) return STOP;
  if (state.StackSize() < 2) return SHIFT;
  const SortState& sort_state = GetSortState(state);
  const int s0 = state.Stack(0);
  const int s1 = state.Stack(1);
  // Tokens without a reference stay behind whatever precedes them on the stack; this must be
  // tested before InOrder, which cannot tell them apart from ordered ones.
  if (sort_state.GoldOrder(s0) < 0) return APPEND;
  if (sort_state.GoldOrder(s1) < 0) return SWAP;
  if (sort_state.InOrder(s1, s0) && !InterveningTokens(state, s1, s0)) {
    return APPEND;
  }
  if (!sort_state.EndOfInput()) {
    const int top = state.Top();
    const int next = sort_state.Next();
    if (sort_state.InOrder(top, next) && !InterveningTokens(state, top, next)) {
      return SHIFT;
    }
  }
  return sort_state.InOrder(s0, s1) ? SWAP : SHIFT;
}

BRELL_STATIC_REGISTRATION(SortTransitionSystem);

}  // namespace mobile
}  // namespace nlp_brell
