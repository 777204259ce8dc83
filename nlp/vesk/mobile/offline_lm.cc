/*
 * Scores target phrases with an n-gram language model chosen by target language. The constructor
 * looks up the models, Preset selects one for the chart, and Reset turns the chart's target
 * phrases into word ids and writes the start state; GetFFScores needs all of this done first. A
 * hypothesis carries only a number, which NgramCache maps back to its most recent words, so states
 * lose their meaning at the next Reset. GetFFScores is const but writes the shared window buffer
 * and the cache, so calls on one object must not overlap.
 */
#include "nlp/vesk/mobile/offline_lm.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "i18n/languages/language_util.h"
#include "nlp/prodlm/offline_lm_registry.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/nlp/config.h"

namespace vesk_mt {
namespace {

// Word ids of the sentence boundaries.
constexpr uint32_t kSentenceStartId = 0;
constexpr uint32_t kSentenceEndId = 1;

}  // namespace

// Entry k's words run from starts_[k] up to starts_[k + 1], hence the initial 0. The set stores
// only numbers, so its hash and equality carry a pointer to this cache.
NgramCache::NgramCache() : starts_{0}, states_(0, Hash{this}, Eq{this}) {}

// Gives equal n-grams the same number: a known one keeps its number, a new one takes the next.
// Returns the count of distinct n-grams.
size_t NgramCache::NgramToState(absl::Span<const uint32_t> ngram, uint64_t* state) {
  CHECK(state != nullptr) << "state != nullptr";
  const auto found = states_.find(ngram);
  if (found != states_.end()) {
    *state = *found;
    return size();
  }
  const uint32_t number = static_cast<uint32_t>(size());
  words_.insert(words_.end(), ngram.begin(), ngram.end());
  starts_.push_back(static_cast<uint32_t>(words_.size()));
  // The words and their end offset must be stored first, because hashing the number depends on
  // them.
  states_.insert(number);
  *state = number;
  return size();
}

bool NgramCache::StateToNgram(uint64_t state, std::vector<uint32_t>* ngram) const {
  CHECK(ngram != nullptr) << "ngram != nullptr";
  if (state >= size()) return false;
  const Ngram words = NgramOf(static_cast<uint32_t>(state));
  ngram->assign(words.begin(), words.end());
  return true;
}

void NgramCache::Clear() {
  words_.clear();
  // The leading 0 stays as the start of the next first n-gram, and numbering begins again at 0.
  starts_.resize(1);
  states_.clear();
}

OfflineLM::OfflineLM(FFSpec_FF spec) : FeatureFunction(std::move(spec)) {
  for (const FFSpec_FF_Config& config : spec_.config()) {
    const FFOfflineLmSpec& lm_spec = config.GetExtension(ff_offline_lm_spec);
    const i18n::languages::Language language = vesk_nlp::Config(config.label()).trg_lang();
    // A skipped entry is not checked at all, since the checks come after this line.
    if (setups_.count(language) > 0) continue;  // the first entry per language wins
    // With the next check this leaves only a handle: exactly one source must be given, and a file
    // is refused.
    CHECK(lm_spec.has_lm_file() ^ lm_spec.has_lm_handle())
        << "spec.has_lm_file() ^ spec.has_lm_handle()";
    CHECK(!lm_spec.has_lm_file()) << "No file support for mobile";
    absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> lm =
        OfflineLMRegistry::Global().Find(lm_spec.lm_handle());
    CHECK(lm.ok()) << lm.status();
    OfflineLMSetup& setup = setups_[language];
    setup.lm = *std::move(lm);
    const uint32_t max_order = setup.lm->max_order();
    // The spec may lower the order below the model's maximum but not raise it.
    if (lm_spec.has_ngram_order()) {
      CHECK(lm_spec.ngram_order() <= max_order) << "spec.ngram_order() <= max_order";
      setup.ngram_order = static_cast<int32_t>(lm_spec.ngram_order());
    } else {
      setup.ngram_order = static_cast<int32_t>(max_order);
    }
    CHECK(setup.ngram_order >= 1) << "ngram_order >= 1";
    const ProdLMMetaData& metadata = setup.lm->metadata();
    CHECK(metadata.has_fingerprint_vocabinfo()) << "metadata.has_fingerprint_vocabinfo()";
    setup.word_ids = std::make_unique<WordIdSimpleFingerprintMap>(metadata.fingerprint_vocabinfo());
    LOG(INFO) << "offline lm loaded for language: " << i18n::languages::LanguageName(language);
  }
}

void OfflineLM::Preset(const Chart& chart) {
  const i18n::languages::Language language = chart.tablet().config.trg_lang();
  const auto it = setups_.find(language);
  CHECK(it != setups_.end()) << "Map key not found: " << language;
  setup_ = &it->second;
}

void OfflineLM::Reset(const Chart& chart, uint64_t* states) {
  CHECK(setup_ != nullptr) << "Preset before Reset";
  word_ids_.clear();
  phrase_ids_.clear();
  for (const auto& entry : chart.tablet()) {
    for (const auto& target : entry.second) {
      // Phrases are keyed by the address of the tablet's own key, so the tablet's entries must
      // stay in place while edges are scored.
      IdRange& range = phrase_ids_[&target.first];
      range.first = static_cast<uint32_t>(word_ids_.size());
      for (const std::string& word : target.first.words) {
        word_ids_.push_back(setup_->word_ids->Id(word));
      }
      // Offsets are kept instead of pointers because word_ids_ may reallocate as it grows.
      range.count = static_cast<uint32_t>(word_ids_.size()) - range.first;
    }
  }
  // The end edge acts as a phrase of one word, the sentence end; its offset is taken before that
  // id is appended.
  phrase_ids_[chart.end_edge().trg] = IdRange{static_cast<uint32_t>(word_ids_.size()), 1};
  word_ids_.push_back(kSentenceEndId);
  ngram_cache_.Clear();
  // A model of order 1 looks at no history, so it neither writes nor reads a state.
  if (setup_->ngram_order >= 2) ngram_cache_.NgramToState({kSentenceStartId}, &states[0]);
}

FFScores OfflineLM::GetFFScores(const uint64_t* prev_states, const void* item, FFSpec_Mode,
                                uint64_t* states) const {
  const int order = setup_->ngram_order;
  std::vector<uint32_t>& window_ids = window_ids_;
  window_ids.clear();
  if (order >= 2) {
    CHECK(ngram_cache_.StateToNgram(prev_states[0], &window_ids))
        << "ngram_cache_->StateToNgram(*old_states, &word_ids)";
  }
  const size_t history_length = window_ids.size();
  CHECK(history_length < static_cast<size_t>(order)) << "history_length < setup_->ngram_order";
  const ChartEdge& edge = *static_cast<const ChartEdge*>(item);
  const auto it = phrase_ids_.find(edge.trg);
  CHECK(it != phrase_ids_.end()) << "iter != word_ids_.end() " << edge.Label();
  const uint32_t* const ids = word_ids_.data() + it->second.first;
  window_ids.insert(window_ids.end(), ids, ids + it->second.count);

  float sum = 0, dropped = 0, oov = 0;
  const OfflineLMApproxMap& lm = *setup_->lm;
  // History words were scored when their own phrase was added, so scoring starts after them.
  for (size_t i = history_length; i < window_ids.size(); ++i) {
    // The window ends at word i and holds at most `order` words. With order 3, i = 1 gives first =
    // 0 and n = 2, while i = 3 gives first = 1 and n = 3.
    const size_t first = i + 1 > static_cast<size_t>(order) ? i + 1 - order : 0;
    const int n = static_cast<int>(i + 1 - first);
    int found = 0;
    float score = 0;
    if (lm.LookupWithBackoff(&window_ids[first], n, &found, &score)) {
      CHECK(found > 0) << "nwords_found > 0";
      sum += score;
    } else {
      CHECK(found == 0) << "nwords_found == 0";
      oov += 1;
    }
    // Counts the words that backoff cut from the window: n = 3 with 2 found adds 1, and an unknown
    // word adds all n.
    dropped += static_cast<float>(n - found);
  }
  if (order >= 2) {
    // Later scores can see only the last order - 1 words, so hypotheses that agree on them share a
    // state. With order 3, a start history of one word plus a two-word phrase keeps just the
    // phrase.
    const size_t keep = std::min(window_ids.size(), static_cast<size_t>(order - 1));
    ngram_cache_.NgramToState(absl::MakeConstSpan(window_ids).last(keep), &states[0]);
  }
  return FFScores{sum, dropped, oov};
}

}  // namespace vesk_mt

VESK_MT_REGISTER_FEATURE_FUNCTION("OfflineLM", "OFFLINE_LM", 0, vesk_mt::OfflineLM);
