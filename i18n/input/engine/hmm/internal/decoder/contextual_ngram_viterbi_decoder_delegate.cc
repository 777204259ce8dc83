#include "i18n/input/engine/hmm/internal/decoder/contextual_ngram_viterbi_decoder_delegate.h"

#include <algorithm>
#include <tuple>

#include "absl/types/optional.h"

namespace i18n_input::engine::hmm {

namespace {

// The character bits of a character token's id.
constexpr uint64_t kCharacterMask = 0x1FFFFF;
// The dictionary asks for three context values; longer windows than this
// are not looked at.
constexpr int kMinDictionaryOrder = 3;
constexpr int kMaxDictionaryOrder = NGramViterbiDecoderDelegate::kMaxOrder;

}  // namespace

ContextualNGramViterbiDecoderDelegate::ContextualNGramViterbiDecoderDelegate() {
  store_.push_back(std::make_unique<InfoLists>(1));
}

ContextualNGramViterbiDecoderDelegate::~ContextualNGramViterbiDecoderDelegate() = default;

int ContextualNGramViterbiDecoderDelegate::GetNgramOrder() {
  const int model_order = NGramViterbiDecoderDelegate::GetNgramOrder();
  if (dictionary_ == nullptr) return std::max(model_order, 1);
  return std::max(model_order, std::min(dictionary_->GetNgramOrder(), kMaxDictionaryOrder));
}

void ContextualNGramViterbiDecoderDelegate::ResetFrom(int vertex) {
  const size_t keep = static_cast<size_t>(std::max(vertex, 1));
  if (store_.size() > keep) store_.resize(keep);
  if (vertex <= 0) store_[0] = std::make_unique<InfoLists>(1);
}

void ContextualNGramViterbiDecoderDelegate::PrepareContext(const DecodingState* state,
                                                           uint64_t* context) {
  *context = IsPolyphoneState(state) ? 1 : 0;
}

std::vector<Token> ContextualNGramViterbiDecoderDelegate::TokensOf(
    const DecodingState& state) const {
  std::vector<Token> tokens;
  if (token_builder_ != nullptr) token_builder_->GetTokensFromDecodingState(state, &tokens);
  return tokens;
}

bool ContextualNGramViterbiDecoderDelegate::IsPolyphoneState(const DecodingState* state) const {
  if (state == nullptr || dictionary_ == nullptr) return false;
  return dictionary_->IsPolyphoneCharacter(static_cast<int32_t>(state->word_id));
}

std::pair<int32_t, std::string> ContextualNGramViterbiDecoderDelegate::GetPolyphoneIdAndToken(
    const Node* node) const {
  std::pair<int32_t, std::string> result(static_cast<int32_t>(node->state->word_id), "");
  if ((node->context & 1) != 0) {
    const std::vector<Token> tokens = TokensOf(*node->state);
    if (!tokens.empty()) result.second = tokens[0].GetString(false);
  }
  return result;
}

int32_t ContextualNGramViterbiDecoderDelegate::GetWordContextId(const Node* /*node*/) const {
  return 0;
}

bool ContextualRt13nViterbiDecoderDelegate::IsPolyphoneState(const DecodingState* state) const {
  if (state == nullptr || dictionary() == nullptr) return false;
  const std::vector<Token> tokens = TokensOf(*state);
  if (tokens.empty()) return false;
  return dictionary()->IsPolyphoneCharacter(
      static_cast<int32_t>(tokens[0].value.token_id & kCharacterMask));
}

std::pair<int32_t, std::string> ContextualRt13nViterbiDecoderDelegate::GetPolyphoneIdAndToken(
    const Node* node) const {
  // A state without tokens stands for no character (id 0).
  std::pair<int32_t, std::string> result(0, "");
  const std::vector<Token> tokens = TokensOf(*node->state);
  if (!tokens.empty()) result.first = static_cast<int32_t>(tokens[0].value.token_id & kCharacterMask);
  if ((node->context & 1) != 0) node->state->GetWord(&result.second);
  return result;
}

int32_t ContextualRt13nViterbiDecoderDelegate::GetWordContextId(const Node* node) const {
  // Each token spans a vertex at least: a state over fewer than two holds
  // one token at most.
  if (dictionary() == nullptr || node->state->end - node->state->start < 2) return 0;
  const std::vector<Token> tokens = TokensOf(*node->state);
  if (tokens.size() < 2) return 0;
  std::vector<int32_t> characters;
  characters.reserve(tokens.size());
  for (const Token& token : tokens) {
    characters.push_back(static_cast<int32_t>(token.value.token_id & kCharacterMask));
  }
  const int32_t value = WordContextValue(characters);
  return dictionary()->IsContextWord(value) ? value : 0;
}

std::pair<uint32_t, uint32_t> ContextualNGramViterbiDecoderDelegate::GetContextLocation(
    uint64_t value) {
  return {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value & 0xFFFFFFFF) >> 1};
}

const std::vector<ContextScoreInfo>& ContextualNGramViterbiDecoderDelegate::GetContextScoreInfos(
    const Node* node) const {
  static const std::vector<ContextScoreInfo>* const kEmpty = new std::vector<ContextScoreInfo>;
  const auto [k, v] = GetContextLocation(node->context);
  if (v >= store_.size() || store_[v] == nullptr || k >= store_[v]->size()) return *kEmpty;
  return (*store_[v])[k];
}

uint64_t ContextualNGramViterbiDecoderDelegate::AddContextScoreInfos(
    int vertex, uint64_t flag, std::vector<ContextScoreInfo> infos) {
  const size_t v = static_cast<size_t>(std::max(vertex, 0));
  if (store_.size() <= v) store_.resize(v + 1);
  if (store_[v] == nullptr) store_[v] = std::make_unique<InfoLists>();
  store_[v]->push_back(std::move(infos));
  return (flag & 1) | (uint64_t{v} << 1) | (uint64_t{store_[v]->size() - 1} << 32);
}

float ContextualNGramViterbiDecoderDelegate::GetHmmScore(const NGram& ngram, uint64_t* history,
                                                         uint64_t* context) {
  const float base = NGramViterbiDecoderDelegate::GetHmmScore(ngram, history, context);
  std::vector<ContextScoreInfo> infos;
  const float adjustment = WindowAdjustment(ngram.last_node, /*ends=*/false, &infos);
  if (!infos.empty() && context != nullptr) {
    *context = AddContextScoreInfos(ngram.last_node->state->end, *context & 1, std::move(infos));
  }
  return base + adjustment;
}

bool ContextualNGramViterbiDecoderDelegate::ScoresEnds() {
  return end_context_ && dictionary_ != nullptr;
}

float ContextualNGramViterbiDecoderDelegate::GetEndScore(const Node& node) {
  // Only the last word is read anew, and only a polyphone one.
  if (!ScoresEnds() || (node.context & 1) == 0) return 0;
  std::vector<ContextScoreInfo> infos;
  return WindowAdjustment(&node, /*ends=*/true, &infos);
}

float ContextualNGramViterbiDecoderDelegate::WindowAdjustment(
    const Node* newest, bool ends, std::vector<ContextScoreInfo>* infos) {
  if (dictionary_ == nullptr) return 0;
  const int n = dictionary_->GetNgramOrder();
  // The dictionary reads three context values: a shorter window cannot be
  // asked, and a longer one than the decoder keeps is not looked at.
  if (n < kMinDictionaryOrder || n > kMaxDictionaryOrder) return 0;
  window_.assign(n, nullptr);
  // The end of the text takes the newest place, with no node.
  int filled = ends ? 1 : 0;
  for (const Node* node = newest; node != nullptr && node->state != nullptr && filled < n;
       node = node->previous) {
    window_[n - 1 - filled++] = node;
  }
  // A text of one word reads it as the word alone, whatever its end.
  if (filled <= (ends ? 2 : 1)) return 0;
  // At the end only the last word is read anew, and a word of several
  // characters keeps the reading it has.
  if (ends && ((window_[n - 2]->context & 1) == 0 ||
               TokensOf(*window_[n - 2]->state).size() > 1)) {
    return 0;
  }
  const int first = n - filled;
  const int32_t bos = dictionary_->BeginOfSentence();
  std::vector<int32_t>& ids = ids_;
  std::vector<int32_t>& word_ids = word_ids_;
  std::vector<std::string>& texts = texts_;
  ids.assign(n, bos);
  word_ids.assign(n, 0);
  texts.resize(n);
  for (int j = first; j < n; ++j) {
    if (window_[j] == nullptr) {
      ids[j] = dictionary_->EndOfSentence();
      texts[j].clear();
    } else {
      std::tie(ids[j], texts[j]) = GetPolyphoneIdAndToken(window_[j]);
    }
  }

  float total = 0;
  std::vector<int32_t>& q = query_;
  bool words_named = false;  // whether word_ids holds the window's yet
  for (int i = ends ? n - 2 : first; i < n; ++i) {
    if (window_[i] == nullptr || (window_[i]->context & 1) == 0) continue;
    const float channel = window_[i]->state->channel_score;
    if (ids[n - 2] == bos) continue;
    // The estimate with the context values `q` starts with, forgetting the
    // farthest context words one by one until the dictionary knows the
    // rest; `length` is set to the real neighbours it was made with.
    int length = filled - 1;
    auto estimate = [&]() {
      absl::optional<float> score =
          dictionary_->GetGenerationScore(ids[i], texts[i], i, channel, q);
      length = filled - 1;
      for (int t = 0; !score.has_value() && first + t < i; ++t) {
        q[first + t] = bos;
        if (q[n - 2] == bos) break;
        score = dictionary_->GetGenerationScore(ids[i], texts[i], i, channel, q);
        if (score.has_value()) length = filled - 2 - t;
      }
      return score;
    };
    // The words named whole stand as themselves first, and by their first
    // characters where the dictionary knows no context with them.
    if (!words_named) {
      for (int j = first; j < n; ++j) {
        if (window_[j] != nullptr) word_ids[j] = GetWordContextId(window_[j]);
      }
      words_named = true;
    }
    bool named = false;
    q = ids;
    for (int j = first; j < n; ++j) {
      if (j == i || word_ids[j] == 0) continue;
      q[j] = word_ids[j];
      named = true;
    }
    absl::optional<float> score = estimate();
    if (!score.has_value() && named) {
      q = ids;
      score = estimate();
    }
    if (!score.has_value()) continue;
    infos->push_back({length, *score, 0, i - n + 1});
    total += AccumulatedAdjustment(&infos->back(), i, channel);
  }
  return total;
}

float ContextualNGramViterbiDecoderDelegate::AccumulatedAdjustment(ContextScoreInfo* info,
                                                                   int position,
                                                                   float channel_score) {
  const int n = static_cast<int>(window_.size());
  struct Reached {
    const ContextScoreInfo* info;
    int reach;
  };
  std::vector<Reached> collected;
  for (int k = 0; k <= n - 2; ++k) {
    if (window_[k] == nullptr) continue;
    for (const ContextScoreInfo& p : GetContextScoreInfos(window_[k])) {
      if (p.relative_position + k == position) {
        collected.push_back({&p, k - p.context_length});
        break;
      }
    }
  }
  collected.push_back({info, (n - 1) - info->context_length});
  if (collected.size() == 1) {
    info->accumulated_score = info->score;
    return info->score - channel_score;
  }
  // From the newest back: each info that reaches farther than all kept so
  // far counts, weighted by its context length + 1.
  std::vector<const ContextScoreInfo*> kept;
  int bound = 1000;
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    if (it->reach < bound) {
      kept.push_back(it->info);
      bound = it->reach;
    }
  }
  if (kept.size() == 1) {
    info->accumulated_score = info->score;
  } else {
    float weights = 0;
    for (const ContextScoreInfo* p : kept) weights += static_cast<float>(p->context_length + 1);
    float sum = 0;
    for (const ContextScoreInfo* p : kept) {
      sum += p->score * static_cast<float>(p->context_length + 1) / weights;
    }
    info->accumulated_score = sum;
  }
  return info->accumulated_score - collected[collected.size() - 2].info->accumulated_score;
}

}  // namespace i18n_input::engine::hmm
