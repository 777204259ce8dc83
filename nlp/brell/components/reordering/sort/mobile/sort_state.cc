/*
 * Keeps the order of a sentence's tokens while it is being sorted, as chains linked by token index
 * beside an input buffer stored back to front. Init must run first to size the arrays; shifts then
 * take tokens from the buffer, swaps put them back and appends join two chains. At the end
 * AddParseToDocument has GetOrdering walk the finished chain and stores the result in the
 * sentence. In gold mode Init also loads the reference positions that InOrder compares.
 */
#include "nlp/brell/components/reordering/sort/mobile/sort_state.h"

#include <algorithm>

#include "nlp/brell/components/common/mobile/internal_logging.h"
#include "nlp/brell/components/reordering/mobile/reordering.pb.h"
#include "nlp/brell/components/reordering/mobile/reordering_data_utils.h"

namespace nlp_brell {
namespace mobile {

void SortState::Init(ParserState* state) {
  const Sentence& sentence = *state->sentence();
  const int n = sentence.token_size();
  if (gold_mode_) SetOrdering(sentence);
  for (int i = 0; i < n; ++i) {
    state->AddArc(i, state->GoldHead(i), state->GoldLabel(i));
  }
  swapped_.assign(n, false);
  moves_.assign(n, 0);
  chain_tail_.assign(n, kNullToken);
  chain_previous_.assign(n, kNullToken);
  chain_next_.assign(n, kNullToken);
  input_.clear();
  // Pushed from the last token down because the back of input_ is the next token: for n = 3 it
  // holds 2, 1, 0 and token 0 leaves first.
  for (int i = n - 1; i >= 0; --i) {
    input_.push_back(i);
    chain_tail_[i] = i;
  }
}

void SortState::AddParseToDocument(const ParserState& state, bool rewrite_root,
                                   Sentence* sentence) const {
  (void)state;
  (void)rewrite_root;
  std::vector<int> ordering;
  GetOrdering(&ordering);
  AddPredictedOrderToSentence(ordering, sentence);
}

void SortState::SetOrdering(const Sentence& sentence) {
  const ReorderingForSentence& reordering =
      sentence.GetExtension(reordering_for_sentence);
  const int n = sentence.token_size();
  gold_order_.assign(n, -1);
  // A record shorter than the sentence leaves the remaining tokens at -1, and surplus entries are
  // ignored.
  for (int i = 0; i < n && i < reordering.reordered_position_size(); ++i) {
    gold_order_[i] = reordering.reordered_position(i);
  }
}

void SortState::GetOrdering(std::vector<int>* ordering) const {
  ordering->clear();
  int head = kNullToken;
  for (int i = 0; i < NumTokens(); ++i) {
    if (chain_previous_[i] == kNullToken) head = i;
  }
  if (head == kNullToken) return;
  // Follows the links back from the tail, hence the reversal below. The size test ends the walk
  // after n tokens even if the links formed a loop.
  for (int t = chain_tail_[head]; t != kNullToken && ordering->size() <
                                                         chain_tail_.size();
       t = chain_previous_[t]) {
    ordering->push_back(t);
  }
  std::reverse(ordering->begin(), ordering->end());
}

bool SortState::InOrder(int i, int j) const {
  BRELL_CHECK(i >= 0 && j >= 0) << "idx1 >= 0 && idx2 >= 0 " << i << " " << j;
  return GoldOrder(i) < 0 || GoldOrder(j) < 0 || GoldOrder(i) < GoldOrder(j);
}

int SortState::ShiftInput() {
  if (input_.empty()) return kNullToken;
  const int next = input_.back();
  input_.pop_back();
  return next;
}

void SortState::InsertIntoInput(int i) {
  swapped_[i] = true;
  input_.push_back(i);
}

int SortState::Input(int k) const {
  if (k < 0 || k >= static_cast<int>(input_.size())) return kNullToken;
  return input_[input_.size() - 1 - k];
}

void SortState::AppendChain(int head, int tail_head) {
  const int tail = chain_tail_[head];
  chain_previous_[tail_head] = tail;
  chain_next_[tail] = tail_head;
  // Only the entry of a chain's head is kept current. Joining 2 to the chain 1, 0 sets previous[2]
  // = 0, next[0] = 2 and tail[1] = 2, while tail[0] stays 0.
  chain_tail_[head] = chain_tail_[tail_head];
}

std::string SortState::BufferToString(const Sentence& sentence) const {
  std::string text;
  bool first = true;
  for (int k = 0; k < InputSize(); ++k) {
    const int token = Input(k);
    if (token >= sentence.token_size()) continue;
    if (!first) text += " ";
    text += sentence.token(token).word();
    first = false;
  }
  return text;
}

}  // namespace mobile
}  // namespace nlp_brell
