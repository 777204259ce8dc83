/*
 * Implements the state that a transition system moves through a sentence: an input position, a
 * stack and one head and label slot per token. Out-of-range lookups in Input and Stack give -2, so
 * features can probe past either end.
 */
#include "nlp/brell/components/dependencies/mobile/parser_state.h"

#include <glog/logging.h>

namespace nlp_brell {
namespace mobile {

template <>
const char* const RegisterableClass<ParserTransitionSystem>::kRegistryName =
    "transition system";

ParserState::ParserState(Sentence* sentence,
                         ParserTransitionState* transition_state)
    : sentence_(sentence),
      num_tokens_(sentence->token_size()),
      transition_state_(transition_state),
      head_(num_tokens_, -1),
      label_(num_tokens_, -1) {
  // Room for every token plus the root.
  stack_.reserve(num_tokens_ + 1);
  // Init comes last so that it receives a state whose arrays already have their size.
  if (transition_state_ != nullptr) transition_state_->Init(this);
}

int ParserState::Input(int k) const {
  const int index = next_ + k;
  // With 3 tokens and next_ at 2, Input(0) is 2 and Input(1) is -2; with next_ at 0, Input(-1) is
  // the root, -1.
  return index >= -1 && index < num_tokens_ ? index : -2;
}

int ParserState::Pop() {
  const int top = stack_.back();
  stack_.pop_back();
  return top;
}

int ParserState::Stack(int k) const {
  if (k < 0) return -2;
  const int size = static_cast<int>(stack_.size());
  if (size <= k) return -2;
  // For a stack of 4, 7, 9 with 9 on top, Stack(0) is 9 and Stack(2) is element 3 - 1 - 2 = 0,
  // which is 4.
  return stack_[size - 1 - k];
}

void ParserState::AddArc(int index, int head, int label) {
  // `index` must be a token, 0..n-1; the root has no slot.
  head_[index] = head;
  label_[index] = label;
}

int ParserState::GoldHead(int index) const {
  if (index == -1) return -1;
  return sentence_->token(index).head();
}

int ParserState::GoldLabel(int index) const {
  (void)index;
  VLOG(1) << "Label map not yet implemented in parser state, returning "
             "default as the gold label";
  return 0;
}

void ParserState::AddParseToDocument(Sentence* sentence,
                                     bool rewrite_root) const {
  // Without a transition state `sentence` is left as it is.
  if (transition_state_ != nullptr) {
    transition_state_->AddParseToDocument(*this, rewrite_root, sentence);
  }
}

}  // namespace mobile
}  // namespace nlp_brell
