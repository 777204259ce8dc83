/*
 * Exercises the sort transition system through the public ParserTransitionSystem interface,
 * together with the SortState behind it. Most cases build a sentence of one-letter words, run
 * actions on a ParserState and compare the stack, the buffer or the order written back. The
 * central one lets the gold oracle drive the system through all orders of four tokens, while the
 * last needs no parser state and checks SortState alone.
 */
#include "nlp/brell/components/reordering/sort/mobile/sort_transitions.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/reordering/mobile/reordering.pb.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_state.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;

// Words are consecutive letters from 'a', so Words(3) is "a b c" and a reordered text shows
// directly which token went where.
Sentence Words(int n) {
  Sentence sentence;
  for (int i = 0; i < n; ++i) {
    sentence.add_token()->set_word(std::string(1, static_cast<char>('a' + i)));
  }
  return sentence;
}

class SortTransitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Create looks the system up by name, so registration has to precede it; the ASSERT stops a
    // test before it would use a null system.
    RegisterSortReorderingClasses();
    system_.reset(ParserTransitionSystem::Create("sort"));
    ASSERT_NE(system_, nullptr);
  }

  const SortState& Sort(const ParserState& state) {
    return SortTransitionSystem::GetSortState(state);
  }

  std::unique_ptr<ParserTransitionSystem> system_;
};

// Buffer and stack by step: SH SH gives stack 0 1 with input 2; SW gives stack 1 with input 0 2;
// SH AP makes the chain 1, 0; SH AP adds 2 at its end.
TEST_F(SortTransitionsTest, WorkedExampleWritesBAC) {
  Sentence sentence = Words(3);
  ParserState state(&sentence, system_->NewTransitionState(false));
  EXPECT_EQ(Sort(state).Next(), 0);
  const int SH = 0, SW = 1, AP = 2;
  for (int action : {SH, SH}) system_->PerformAction(action, &state);
  EXPECT_TRUE(system_->IsAllowedAction(SW, state));
  system_->PerformAction(SW, &state);
  EXPECT_EQ(state.StackSize(), 1);
  EXPECT_EQ(Sort(state).Next(), 0);
  EXPECT_TRUE(Sort(state).Swapped(0));
  system_->PerformAction(SH, &state);
  // 0 on top of 1: swapping back is never allowed.
  EXPECT_FALSE(system_->IsAllowedAction(SW, state));
  for (int action : {AP, SH, AP}) system_->PerformAction(action, &state);
  EXPECT_TRUE(system_->IsFinalState(state));
  EXPECT_EQ(system_->GetDefaultAction(state), 3);
  EXPECT_TRUE(system_->IsAllowedAction(3, state));

  state.AddParseToDocument(&sentence, false);
  const ReorderingForSentence& r = sentence.GetExtension(reordering_for_sentence);
  EXPECT_THAT(r.predicted_reordered_text(), ElementsAre("b a c"));
  // The order 1, 0, 2 is its own inverse, so the list of tokens by place and the list of places by
  // token read the same here.
  EXPECT_THAT(r.predicted_order(), ElementsAre(1, 0, 2));
  EXPECT_THAT(r.reordered_position(), ElementsAre(1, 0, 2));
  // Token 1 heads the final chain, so its tail entry must have followed the last append from 0 to
  // 2.
  EXPECT_EQ(Sort(state).ChainTail(1), 2);
  EXPECT_EQ(Sort(state).ChainNext(0), 2);
  EXPECT_EQ(Sort(state).ChainPrevious(0), 1);
}

// Checks the allowed set at both ends of a two-word sentence: with an empty stack only shift is
// possible, and once the input is used up swap and append are. Stop is refused in both because
// neither state is final.
TEST_F(SortTransitionsTest, AllowedAndDefaultActions) {
  Sentence sentence = Words(2);
  ParserState state(&sentence, system_->NewTransitionState(false));
  // Input a b, empty stack.
  EXPECT_TRUE(system_->IsDeterministicState(state));
  EXPECT_FALSE(system_->IsFinalState(state));
  EXPECT_EQ(system_->GetDefaultAction(state), 0);
  EXPECT_THAT((std::vector<bool>{system_->IsAllowedAction(0, state),
                                 system_->IsAllowedAction(1, state),
                                 system_->IsAllowedAction(2, state),
                                 system_->IsAllowedAction(3, state)}),
              ElementsAre(true, false, false, false));
  system_->PerformAction(0, &state);
  system_->PerformAction(0, &state);
  // Input empty, two stack elements: append by default.
  EXPECT_FALSE(system_->IsDeterministicState(state));
  EXPECT_EQ(system_->GetDefaultAction(state), 2);
  EXPECT_THAT((std::vector<bool>{system_->IsAllowedAction(0, state),
                                 system_->IsAllowedAction(1, state),
                                 system_->IsAllowedAction(2, state),
                                 system_->IsAllowedAction(3, state)}),
              ElementsAre(false, true, true, false));
  EXPECT_EQ(Sort(state).Input(0), SortState::kNullToken);
  EXPECT_EQ(Sort(state).Next(), SortState::kNullToken);
  // Actions outside 0..2 do nothing.
  system_->PerformAction(7, &state);
  EXPECT_EQ(state.StackSize(), 2);

  const struct {
    int action;
    const char* name;
  } kNames[] = {{0, "SH"}, {1, "SW"}, {2, "AP"}, {3, "NO"}, {5, "NO"}, {-1, "NO"}};
  for (const auto& c : kNames) {
    EXPECT_EQ(system_->ActionAsString(c.action, state), c.name);
  }
}

// The state is read straight after construction, so the expected values also show that the
// ParserState initialised the SortState it was given.
TEST_F(SortTransitionsTest, InputBufferOperations) {
  Sentence sentence = Words(3);
  ParserState parser(&sentence, new SortState(false));
  const SortState& sort = Sort(parser);
  EXPECT_EQ(sort.Input(0), 0);
  EXPECT_EQ(sort.Input(2), 2);
  EXPECT_EQ(sort.Input(3), SortState::kNullToken);
  EXPECT_EQ(sort.Input(-1), SortState::kNullToken);
  EXPECT_EQ(sort.BufferToString(sentence), "a b c");
  // The buffer still holds token 2, but the two-word sentence has no such token, so it is skipped
  // instead of being read out of range.
  EXPECT_EQ(sort.BufferToString(Words(2)), "a b");
  // Clone returns a new object that the caller must delete, hence the unique_ptr.
  std::unique_ptr<ParserTransitionState> copy(sort.Clone());
  EXPECT_EQ(static_cast<SortState*>(copy.get())->Next(), 0);
}

// Starting from the sorted list, next_permutation visits all 24 arrangements. Entry i is the place
// of token i, not the token at place i: positions 1, 2, 3, 0 mean the order d a b c.
TEST_F(SortTransitionsTest, GoldOracleReachesEveryReferenceOrder) {
  std::vector<int> positions = {0, 1, 2, 3};
  do {
    Sentence sentence = Words(4);
    ReorderingForSentence* reference =
        sentence.MutableExtension(reordering_for_sentence);
    for (int p : positions) reference->add_reordered_position(p);
    ParserState state(&sentence, system_->NewTransitionState(true));
    int steps = 0;
    // Four tokens need at most 6 swaps, 10 shifts and 3 appends, 19 steps in all. The limit of 100
    // only turns an oracle that never finishes into a failed assertion below instead of a hang.
    while (!system_->IsFinalState(state) && steps++ < 100) {
      const int action = system_->GetNextGoldAction(state);
      ASSERT_TRUE(system_->IsAllowedAction(action, state))
          << system_->ActionAsString(action, state);
      system_->PerformAction(action, &state);
    }
    ASSERT_TRUE(system_->IsFinalState(state));
    EXPECT_EQ(system_->GetNextGoldAction(state), 3);
    // A fresh sentence without a reference, so the positions compared below can only come from the
    // predicted order and not from the input.
    Sentence result = Words(4);
    state.AddParseToDocument(&result, false);
    EXPECT_THAT(result.GetExtension(reordering_for_sentence).reordered_position(),
                ::testing::ElementsAreArray(positions));
  } while (std::next_permutation(positions.begin(), positions.end()));
}

// The record has one entry for three tokens, so token 0 gets position 2 and the others -1. A pair
// with an unplaced token counts as in order in both directions, which is why neither result may be
// used as proof of a strict order.
TEST_F(SortTransitionsTest, ShortReferencesCountAsUnordered) {
  Sentence sentence = Words(3);
  sentence.MutableExtension(reordering_for_sentence)->add_reordered_position(2);
  SortState state(true);
  state.SetOrdering(sentence);
  EXPECT_EQ(state.GoldOrder(0), 2);
  EXPECT_EQ(state.GoldOrder(2), -1);
  EXPECT_TRUE(state.InOrder(0, 2));
  EXPECT_TRUE(state.InOrder(2, 0));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
