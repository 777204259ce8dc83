// Contextual n-gram delegates: the n-gram delegate's score plus a correction
// for polyphone states (characters with several readings). Each polyphone
// state among the last few states of a path is re-scored by the polyphone
// word dictionary with the words around it; as the path grows and more
// context becomes known the estimate is refined, and the correction replaces
// the state's channel score (or the earlier estimate) by the new one.
//
// The estimates a path has made travel with its Viterbi nodes through the
// node context:
//   bit 0       the node's state is a polyphone state;
//   bits 1-31   a vertex v;
//   bits 32-63  an index k: list k of vertex v in the delegate's store.
// 0, or bit 0 alone, is the empty list at vertex 0. The store is cut back by
// ResetFrom together with the decoder's vertices.
//
// With the end context on (SetEndContext, with a dictionary), a path read
// out as ending the text is scored once more: its newest state, when it is
// a polyphone state, is estimated with the dictionary's end-of-sentence
// value after it (as if the end were one more word), and the change of its
// estimate is the path's end score (none for a path of one word, which
// reads as the word alone, nor for a state of several tokens, a word of
// several characters that keeps its reading). Nothing is stored for it.
//
// ContextualNGramViterbiDecoderDelegate names a state by its word id and the
// first text of its first token; ContextualRt13nViterbiDecoderDelegate by the
// character of its first token's id and its word. A neighbour that is a
// word the dictionary's contexts name whole (GetWordContextId) stands in
// them as itself first, and by its id where the dictionary gives no
// estimate so. The dictionary and the
// token builder are not owned.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONTEXTUAL_NGRAM_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONTEXTUAL_NGRAM_VITERBI_DECODER_DELEGATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary_interface.h"

namespace i18n_input::engine::hmm {

struct ContextScoreInfo {
  // How many real neighbouring words the estimate was conditioned on.
  int32_t context_length = 0;
  // The dictionary's generation score of the state at that context.
  float score = 0;
  // The weighted estimate from this and the earlier infos of the state.
  float accumulated_score = 0;
  // The state's position relative to the newest state of the window the
  // estimate was made in (0 the newest, -1 the one before, ...).
  int32_t relative_position = 0;
};

class ContextualNGramViterbiDecoderDelegate : public NGramViterbiDecoderDelegate {
 public:
  ContextualNGramViterbiDecoderDelegate();
  ~ContextualNGramViterbiDecoderDelegate() override;

  float GetHmmScore(const NGram& ngram, uint64_t* history, uint64_t* context) override;
  // At least the model's order and, with a dictionary, its order.
  int GetNgramOrder() override;
  void ResetFrom(int vertex) override;
  // 1 for a polyphone state, else 0.
  void PrepareContext(const DecodingState* state, uint64_t* context) override;
  // Whether the end context is on and there is a dictionary.
  bool ScoresEnds() override;
  // The change of the estimate of the node's state when the text ends
  // after it (0 when nothing changes).
  float GetEndScore(const Node& node) override;

  virtual bool IsPolyphoneState(const DecodingState* state) const;
  // The id the dictionary knows the node's state by, and for a polyphone
  // node the text it is read from (else empty).
  virtual std::pair<int32_t, std::string> GetPolyphoneIdAndToken(const Node* node) const;
  // The context value of the node's state as a word the dictionary's
  // contexts name whole (IsContextWord), else 0; 0 here.
  virtual int32_t GetWordContextId(const Node* node) const;

  void SetPolyphoneWordDictionary(const PolyphoneWordDictionaryInterface* dictionary) {
    dictionary_ = dictionary;
  }
  void SetTokenBuilder(const TokenBuilder* builder) { token_builder_ = builder; }
  // Off by default.
  void SetEndContext(bool on) { end_context_ = on; }

  // (k, v) of a context value.
  static std::pair<uint32_t, uint32_t> GetContextLocation(uint64_t value);
  // The list a node's context designates; an empty list when the store does
  // not hold it (a node scored before the store was cut back).
  const std::vector<ContextScoreInfo>& GetContextScoreInfos(const Node* node) const;
  // Stores `infos` as a new list of `vertex` and returns the context value
  // that designates it, with `flag` in bit 0.
  uint64_t AddContextScoreInfos(int vertex, uint64_t flag, std::vector<ContextScoreInfo> infos);

 protected:
  const PolyphoneWordDictionaryInterface* dictionary() const { return dictionary_; }
  // The tokens of a state; none without a token builder.
  std::vector<Token> TokensOf(const DecodingState& state) const;

 private:
  using InfoLists = std::vector<std::vector<ContextScoreInfo>>;

  // The correction of the path ending at `newest` (followed by the end of
  // the text when `ends`); the new infos are appended to `infos`.
  float WindowAdjustment(const Node* newest, bool ends, std::vector<ContextScoreInfo>* infos);
  // Sets `info`'s accumulated score from the earlier infos of the state at
  // window position `position`; answers the change of the estimate.
  float AccumulatedAdjustment(ContextScoreInfo* info, int position, float channel_score);

  std::vector<std::unique_ptr<InfoLists>> store_;
  const PolyphoneWordDictionaryInterface* dictionary_ = nullptr;
  const TokenBuilder* token_builder_ = nullptr;
  bool end_context_ = false;
  // The nodes of the window; null at the end of the text.
  std::vector<const Node*> window_;
  // The window's context values and texts, and a query's context values
  // (kept to spare their allocations).
  std::vector<int32_t> ids_;
  std::vector<int32_t> word_ids_;
  std::vector<std::string> texts_;
  std::vector<int32_t> query_;
};

class ContextualRt13nViterbiDecoderDelegate : public ContextualNGramViterbiDecoderDelegate {
 public:
  // The character of the state's first token.
  bool IsPolyphoneState(const DecodingState* state) const override;
  std::pair<int32_t, std::string> GetPolyphoneIdAndToken(const Node* node) const override;
  // A state of several character tokens: WordContextValue of its characters
  // when the dictionary knows it.
  int32_t GetWordContextId(const Node* node) const override;
};

}  // namespace i18n_input::engine::hmm

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONTEXTUAL_NGRAM_VITERBI_DECODER_DELEGATE_H_
