// The state of a transition-based model walking over a sentence: the next
// input position, a stack of token indices, recorded arcs and a
// model-specific transition state; and the transition-system interface.
//
// Token indices: 0..n-1 are the sentence's tokens, -1 the root, -2 no token.

#ifndef NLP_BRELL_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_STATE_H_
#define NLP_BRELL_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_STATE_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/registry.h"
#include "nlp/brell/components/common/mobile/sentence.pb.h"
#include "nlp/brell/components/common/mobile/task_context.h"

namespace nlp_brell {
namespace mobile {

class ParserState;

// The model-specific part of a parser state.
class ParserTransitionState {
 public:
  virtual ~ParserTransitionState() = default;
  virtual ParserTransitionState* Clone() const = 0;
  virtual void Init(ParserState* state) = 0;
  virtual void AddParseToDocument(const ParserState& state, bool rewrite_root,
                                  Sentence* sentence) const = 0;
};

class ParserState {
 public:
  // `sentence` is not owned and must outlive the state; `transition_state`
  // (may be null) is owned and initialized with this state last.
  ParserState(Sentence* sentence, ParserTransitionState* transition_state);
  ~ParserState() = default;

  ParserState(const ParserState&) = delete;
  ParserState& operator=(const ParserState&) = delete;

  int Next() const { return next_; }
  void Advance() { ++next_; }
  bool EndOfInput() const { return next_ == num_tokens_; }
  // next + k when -1 <= next + k < n, else -2.
  int Input(int k) const;

  void Push(int index) { stack_.push_back(index); }
  // Both need a non-empty stack.
  int Pop();
  int Top() const { return stack_.back(); }
  // -2 for k < 0 or when the stack holds k or fewer elements; else the k-th
  // element from the top.
  int Stack(int k) const;
  int StackSize() const { return static_cast<int>(stack_.size()); }
  bool StackEmpty() const { return stack_.empty(); }

  void AddArc(int index, int head, int label);
  int Head(int index) const { return head_[index]; }
  int Label(int index) const { return label_[index]; }
  // -1 for the root, else the gold head recorded in the sentence.
  int GoldHead(int index) const;
  // Always 0.
  int GoldLabel(int index) const;

  void AddParseToDocument(Sentence* sentence, bool rewrite_root) const;

  int NumTokens() const { return num_tokens_; }
  Sentence* sentence() const { return sentence_; }
  const Token& root_token() const { return root_token_; }
  ParserTransitionState* transition_state() const {
    return transition_state_.get();
  }

 private:
  Token root_token_;
  Sentence* sentence_;
  int num_tokens_;
  std::unique_ptr<ParserTransitionState> transition_state_;
  int next_ = 0;
  std::vector<int> stack_;
  std::vector<int> head_;
  std::vector<int> label_;
};

// A transition system, created by name ("transition system" registry).
class ParserTransitionSystem : public RegisterableClass<ParserTransitionSystem> {
 public:
  ~ParserTransitionSystem() override = default;

  virtual void Setup(TaskContext* context) { (void)context; }
  virtual int GetDefaultAction(const ParserState& state) const = 0;
  virtual int GetNextGoldAction(const ParserState& state) const = 0;
  virtual bool IsAllowedAction(int action, const ParserState& state) const = 0;
  virtual void PerformActionWithoutHistory(int action,
                                           ParserState* state) const = 0;
  virtual bool IsDeterministicState(const ParserState& state) const = 0;
  virtual bool IsFinalState(const ParserState& state) const = 0;
  virtual std::string ActionAsString(int action,
                                     const ParserState& state) const = 0;
  virtual ParserTransitionState* NewTransitionState(bool training_mode) const = 0;

  void PerformAction(int action, ParserState* state) const {
    PerformActionWithoutHistory(action, state);
  }
};

template <>
const char* const RegisterableClass<ParserTransitionSystem>::kRegistryName;

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_DEPENDENCIES_MOBILE_PARSER_STATE_H_
