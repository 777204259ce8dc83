// The language-model feature of the phrase-based search ("OFFLINE_LM").
// For every target phrase that extends a hypothesis it scores three
// values:
//
//   1. the sum of the model's scores of the phrase's words, each in the
//      window of the words before it (at most the n-gram order);
//   2. the number of context words dropped while looking them up (window
//      length minus the length of the longest stored n-gram);
//   3. the number of words the model does not know.
//
// Its one state is the number of the hypothesis's history (the last
// order - 1 target word ids) in a per-sentence cache, so hypotheses with
// the same history recombine. The sentence-end edge is scored like a
// phrase whose only word is the end marker (id 1); the start marker is id
// 0 and begins every history.
//
// The settings name the model by its handle in the registry of loaded
// models (nlp/prodlm/offline_lm_registry.h), one entry per language pair;
// the first entry of a target language wins. The feature keeps a shared
// reference to each model it uses. Settings are built in code by the
// decoder's front end, which checks the model and the order first, so an
// inconsistency here is a programming error that ends the process.
//
// A feature object belongs to one search and is used by one thread at a
// time; the models are shared read-only.
#ifndef NLP_VESK_MOBILE_OFFLINE_LM_H_
#define NLP_VESK_MOBILE_OFFLINE_LM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/types/span.h"
#include "i18n/languages/language.pb.h"
#include "nlp/common/word_id_map.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "nlp/vesk/mt/feature_function.h"

namespace vesk_mt {

// Numbers the distinct histories (word-id lists) of one sentence in the
// order they are first seen. The histories are kept one after another in
// one array, so a cache cleared for the next sentence keeps its memory.
class NgramCache {
 public:
  NgramCache();
  NgramCache(const NgramCache&) = delete;
  NgramCache& operator=(const NgramCache&) = delete;

  // Writes the number of `ngram`, numbering it when new; returns the
  // number of histories numbered so far.
  size_t NgramToState(absl::Span<const uint32_t> ngram, uint64_t* state);
  // Copies the history numbered `state`; false for a number never issued.
  bool StateToNgram(uint64_t state, std::vector<uint32_t>* ngram) const;
  void Clear();
  size_t size() const { return starts_.size() - 1; }

 private:
  using Ngram = absl::Span<const uint32_t>;
  // Hash and equality of numbered histories by their words, so that the
  // set of numbers can be searched with a history.
  struct Hash {
    using is_transparent = void;
    const NgramCache* cache;
    size_t operator()(uint32_t state) const { return (*this)(cache->NgramOf(state)); }
    // Histories are a few words long: the words are mixed in one by one
    // and the result finished so that its low and high bits both vary.
    size_t operator()(Ngram ngram) const {
      uint64_t h = ngram.size() * 0x9e3779b97f4a7c15ULL;
      for (uint32_t word : ngram) h = (h ^ word) * 0xc6a4a7935bd1e995ULL;
      h ^= h >> 32;
      h *= 0xc6a4a7935bd1e995ULL;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  struct Eq {
    using is_transparent = void;
    const NgramCache* cache;
    Ngram Of(uint32_t state) const { return cache->NgramOf(state); }
    static Ngram Of(Ngram ngram) { return ngram; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      const Ngram x = Of(a), y = Of(b);
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) return false;
      }
      return true;
    }
  };

  Ngram NgramOf(uint32_t state) const {
    return Ngram(words_.data() + starts_[state], starts_[state + 1] - starts_[state]);
  }

  // History k is words_[starts_[k], starts_[k + 1]).
  std::vector<uint32_t> words_;
  std::vector<uint32_t> starts_;
  absl::flat_hash_set<uint32_t, Hash, Eq> states_;
};

class OfflineLM : public FeatureFunction {
 public:
  // The model of one target language.
  struct OfflineLMSetup {
    std::shared_ptr<const OfflineLMApproxMap> lm;
    // The order scored with: 1 to the model's order.
    int32_t ngram_order = 0;
    // Built from the model's word-id description.
    std::unique_ptr<WordIdSimpleFingerprintMap> word_ids;
  };

  explicit OfflineLM(FFSpec_FF spec);

  // Selects the setup of the sentence's target language.
  void Preset(const Chart& chart) override;
  // Turns every target phrase of the chart into word ids and starts the
  // history cache; the start state is the history [0] (orders 2 and up).
  void Reset(const Chart& chart, uint64_t* states) override;
  FFScores GetFFScores(const uint64_t* prev_states, const void* item, FFSpec_Mode mode,
                       uint64_t* states) const override;
  int GetValueSize() const override { return 3; }
  std::string GetFFName() const override { return "OFFLINE_LM"; }
  int GetNumStates() const override { return 1; }
  int GetCategory() const override { return 0; }

  // For tests.
  const std::map<i18n::languages::Language, OfflineLMSetup>& setups() const { return setups_; }
  const NgramCache& ngram_cache() const { return ngram_cache_; }

 private:
  // Where a target phrase's word ids stand in word_ids_.
  struct IdRange {
    uint32_t first = 0;
    uint32_t count = 0;
  };

  std::map<i18n::languages::Language, OfflineLMSetup> setups_;
  const OfflineLMSetup* setup_ = nullptr;
  // The word ids of the sentence's target phrases, one after another.
  std::vector<uint32_t> word_ids_;
  absl::flat_hash_map<const TrgPhrase*, IdRange> phrase_ids_;
  // Grows while the sentence is scored.
  mutable NgramCache ngram_cache_;
  // Scratch of GetFFScores, kept from call to call for its capacity.
  mutable std::vector<uint32_t> window_ids_;
};

}  // namespace vesk_mt

#endif  // NLP_VESK_MOBILE_OFFLINE_LM_H_
