/*
 * Turns dictionary candidates into a translation by a beam search over weighted features.
 * Construction fixes the feature order and weights; a Decode2 call that has candidates to choose
 * from then takes the mutex and, for each run of up to kMaxSourceWords tokens, refills one phrase
 * tablet, builds the chart, searches and turns the traceback into entries. The weights score
 * phrases as they enter the tablet and also reach the search through its spec, so both must share
 * one layout.
 */
#include "nlp/tavik/decoder/tavik_decoder.h"

#include <glog/logging.h>

#include <algorithm>
#include <map>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder_spec.pb.h"
#include "nlp/vesk/mt/feature_function.h"
#include "nlp/vesk/nlp/config.h"
#include "util/logging/user_text.h"

namespace {

using translating::native_app::mergeddict::DecoderTargetAndCost;
using translating::native_app::mergeddict::TranslationEntry;

constexpr char kCopyThroughFeature[] = "OFFLINE_CDEFAULT";
constexpr char kPhraseFeature[] = "OFFLINE_PHRASE";
constexpr char kLanguageModelFeature[] = "OFFLINE_LM";
constexpr char kDistortionFeature[] = "OFFLINE_DISTORTION";
// Where Decode2 writes a phrase's own values.
constexpr int kCopyThroughIndex = 0;
// Both indexes rely on InitDecoder adding the copy-through weight first and the phrase weight
// second; another order would multiply the cost by the wrong weight.
constexpr int kPhraseIndex = 1;

// The words of `text` (split at spaces) into `words`, whose strings keep
// their capacity.
void SplitWords(absl::string_view text, std::vector<std::string>* words) {
  // Strings below the old size are overwritten in place and further ones appended; the final
  // resize drops what a longer previous phrase left behind. Empty text leaves no words.
  size_t n = 0;
  for (absl::string_view word : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    if (n < words->size()) {
      (*words)[n].assign(word.data(), word.size());
    } else {
      words->emplace_back(word);
    }
    ++n;
  }
  words->resize(n);
}

bool HasLanguageModel(const DecoderOptions& options) { return options.lm != nullptr; }
// A zero weight leaves the distortion feature out altogether; Create's link check and
// InitDecoder's weight count both follow this test.
bool HasDistortion(const DecoderModeOptions& mode) { return mode.monotone_weight != 0.0f; }

TranslationEntry Entry(size_t start, size_t length, std::string target) {
  TranslationEntry entry;
  entry.src_start = static_cast<uint16_t>(start);
  entry.src_length = static_cast<uint16_t>(length);
  entry.target = std::move(target);
  return entry;
}

std::string Describe(const TavikDecoder::DecoderInput& tokens) {
  return absl::StrJoin(tokens, " ", [](std::string* out, const auto& token) {
    absl::StrAppend(out, "<", token.first, ",", token.second, ">");
  });
}

std::string Describe(const TavikDecoder::PhraseTable& phrases) {
  std::string out;
  for (const auto& [source, candidates] : phrases) {
    absl::StrAppend(&out, "\n  ", source, " ->");
    for (const DecoderTargetAndCost& candidate : candidates) {
      absl::StrAppend(&out, " [", candidate.target, "|", candidate.cost, "]");
    }
  }
  return out;
}

std::string Describe(const std::vector<TranslationEntry>& entries) {
  return absl::StrJoin(entries, " ", [](std::string* out, const TranslationEntry& entry) {
    absl::StrAppend(out, "[", entry.src_start, ",", entry.src_length, ":", entry.target, "]");
  });
}

}  // namespace

constexpr double TavikDecoder::kCopyThroughWeight;

absl::StatusOr<std::unique_ptr<TavikDecoder>> TavikDecoder::Create(const DecoderOptions& options) {
  absl::Status status = CheckDecoderOptions(options, options.lm.get());
  if (!status.ok()) return status;
  const DecoderModeOptions& mode = options.modes.at(tavik::TEXT);
  // The list mirrors what InitDecoder adds, so a missing feature is reported as a status before
  // anything is constructed.
  std::vector<const char*> features = {kCopyThroughFeature, kPhraseFeature};
  if (HasLanguageModel(options)) features.push_back(kLanguageModelFeature);
  if (HasDistortion(mode)) features.push_back(kDistortionFeature);
  for (const char* feature : features) {
    if (!vesk_mt::FeatureFunctionRegisterer::IsAlias(feature)) {
      return absl::InternalError(
          absl::StrCat("The feature function \"", feature, "\" is not linked into the program."));
    }
  }
  return std::make_unique<TavikDecoder>(options);
}

TavikDecoder::TavikDecoder(const DecoderOptions& options) : options_(options) {
  VLOG(1) << options_;
  const auto text = options_.modes.find(mode_);
  CHECK(text != options_.modes.end()) << "Map key not found: " << mode_;
  // Points into options_, the decoder's own copy, not into the caller's options, which may go away
  // after construction.
  mode_options_ = &text->second;
  InitDecoder();
}

TavikDecoder::~TavikDecoder() = default;

void TavikDecoder::InitDecoder() {
  OfflineDecoderBase::InitDecoder();
  const DecoderModeOptions& mode = *mode_options_;
  const vesk_nlp::Config pair(options_.src_lang, options_.trg_lang);

  vesk_mt::DecoderSpec spec;
  spec.mutable_ff_spec();
  vesk_mt::DecoderSpec_Config* config = spec.add_config();
  config->set_label(pair.text());
  config->set_max_jump_width(static_cast<int32_t>(mode.jump_width));
  config->set_beamsize_cardinality(static_cast<int32_t>(mode.beamsize_cardinality));
  config->set_beamsize_coverage(static_cast<int32_t>(mode.beamsize_coverage));
  config->set_single_best_decoding_only(true);

  ffs_.clear();
  // Two for the copy-through and phrase features, which are present in every configuration. With
  // three lm_weight values and a nonzero monotone_weight the total is 2 + 3 + 1 = 6.
  num_features_ = 2;
  if (HasLanguageModel(options_)) num_features_ += static_cast<int32_t>(mode.lm_weight.size());
  if (HasDistortion(mode)) num_features_ += 1;
  weights_ = vesk_mt::FeatureVector(num_features_, 0);
  int32_t weight_idx = 0;

  // Records one feature in every place that must agree: the search's spec, ffs_ for the tablet,
  // and the next free slots of weights_. weight_idx carries on across calls, so the order of calls
  // decides each feature's offset. The returned config lets the caller attach settings of its own.
  auto add = [&](const std::string& name,
                 const std::vector<double>& weights) -> vesk_mt::FFSpec_FF_Config* {
    vesk_mt::FFSpec_FF* ff_spec = spec.mutable_ff_spec()->add_ff();
    ff_spec->set_alias(name);
    vesk_mt::FFSpec_FF_Config* ff_config = ff_spec->add_config();
    ff_config->set_label(pair.text());
    vesk_mt::FF ff;
    ff.set_name(name);
    for (double weight : weights) {
      ff_config->add_weights(weight);
      ff.add_weights(weight);
      CHECK(weight_idx < num_features_) << "weight_idx < num_features_";
      (*weights_.mutable_dense())[weight_idx++] = weight;
    }
    *config->add_ffs() = ff;
    ffs_.push_back(std::move(ff));
    return ff_config;
  };

  // Ordered by name, which puts the copy-through feature first.
  const std::map<std::string, std::vector<double>> phrase_features = {
      {kCopyThroughFeature, {kCopyThroughWeight}}, {kPhraseFeature, {mode.pt_weight}}};
  for (const auto& [name, weights] : phrase_features) add(name, weights);
  if (HasLanguageModel(options_)) {
    // The feature's spec carries only a handle, so the model is registered before the feature is
    // configured, and the registration is kept in a member to outlast this method.
    absl::StatusOr<OfflineLMRegistration> registration =
        OfflineLMRegistry::Global().Register(options_.lm);
    CHECK(registration.ok()) << registration.status();
    lm_registration_.emplace(*std::move(registration));
    vesk_mt::FFSpec_FF_Config* lm_config = add(
        kLanguageModelFeature, std::vector<double>(mode.lm_weight.begin(), mode.lm_weight.end()));
    vesk_mt::FFOfflineLmSpec* lm_spec = lm_config->MutableExtension(vesk_mt::ff_offline_lm_spec);
    lm_spec->set_lm_handle(lm_registration_->handle());
    lm_spec->set_ngram_order(static_cast<uint32_t>(mode.ngram_order));
  }
  if (HasDistortion(mode)) add(kDistortionFeature, {mode.monotone_weight});
  // Too few weights would otherwise go unnoticed, as trailing zeros in weights_.
  CHECK(weight_idx == num_features_) << "weight_idx == num_features_";

  auto decoder = std::make_unique<vesk_mt::Decoder>(spec);
  auto chart = std::make_unique<vesk_mt::Chart>(vesk_mt::ChartSpec());
  chart->Reset(vesk_mt::PhraseTablet(pair, "", nlp::Segment(), ffs_));
  // The refiller works on the tablet inside the chart. Moving the chart's unique_ptr below does
  // not move the chart itself, so the refiller's target stays in place.
  auto refiller = std::make_unique<vesk_mt::PhraseTabletRefiller>(chart->mutable_tablet());
  absl::MutexLock lock(&mutex_);
  decoder_ = std::move(decoder);
  chart_ = std::move(chart);
  refiller_ = std::move(refiller);
}

std::vector<TranslationEntry> TavikDecoder::Decode2(const DecoderInput& tokens,
                                                    const PhraseTable& phrases,
                                                    bool pass_through) const {
  std::vector<TranslationEntry> entries;
  entries.reserve(tokens.size());
  // Here an entry starts at the token's own number, whereas searched entries count positions in
  // the token list. No search state is touched, so the lock is not needed yet.
  if (phrases.empty() || pass_through) {
    for (const auto& [number, text] : tokens) entries.push_back(Entry(number, 1, std::string(text)));
    return entries;
  }
  VLOG(1) << "Decoding " << tokens.size() << " tokens with " << phrases.size()
          << " source phrases";
  VLOG_USER_TEXT << "Input: " << Describe(tokens);
  VLOG_USER_TEXT << "Phrases: " << Describe(phrases);

  absl::MutexLock lock(&mutex_);
  const size_t piece = vesk_mt::Decoder::kMaxSourceWords;
  // If the limit were 100, 250 tokens would give the ranges [0, 100), [100, 200) and [200, 250).
  // Each range is searched alone, so no source phrase can match across a cut.
  for (size_t first = 0; first < tokens.size(); first += piece) {
    DecodeRange(tokens, first, std::min(tokens.size(), first + piece), phrases, &entries);
  }
  VLOG(1) << "Decoded into " << entries.size() << " entries";
  VLOG_USER_TEXT << "RESULT: " << Describe(entries);
  return entries;
}

void TavikDecoder::DecodeRange(const DecoderInput& tokens, size_t first, size_t last,
                               const PhraseTable& phrases,
                               std::vector<TranslationEntry>* entries) const {
  // The chart's tablet is refilled: the pair and the features stay.
  vesk_mt::PhraseTablet& tablet = *chart_->mutable_tablet();
  refiller_->Clear();
  tablet.text.clear();
  for (size_t k = first; k < last; ++k) {
    if (k > first) tablet.text.push_back(' ');
    tablet.text.append(tokens[k].second.data(), tokens[k].second.size());
  }
  VLOG_USER_TEXT << "Sentence: " << tablet.text;
  nlp::PreprocUtilities::ConvertTextToSegment(tablet.text, &tablet.preproc, false, false,
                                              " \t\n");

  vesk_mt::TrgPhrase& phrase = target_;
  // Zeroes every slot, because target_ still holds the copy-through value of the last identity
  // phrase. The loop sets only the cost slot, so the other features add nothing to the score: a
  // cost of 2.5 under a pt_weight of -1 scores -2.5.
  phrase.ffs.mutable_dense()->assign(num_features_, 0.0);
  for (const auto& [source, candidates] : phrases) {
    SplitWords(source, &source_.words);
    vesk_mt::PhraseTabletRefiller::Targets& targets = refiller_->Source(source_);
    for (const DecoderTargetAndCost& candidate : candidates) {
      SplitWords(candidate.target, &phrase.words);
      (*phrase.ffs.mutable_dense())[kPhraseIndex] = candidate.cost;
      // An equal target phrase already there (same words) keeps its place.
      refiller_->Add(&targets, phrase, static_cast<float>(phrase.ffs.DotProduct(weights_)));
    }
  }

  // Clears the last candidate's cost. Every identity phrase then shares one score, 1 * -100 =
  // -100.
  phrase.ffs.mutable_dense()->assign(num_features_, 0.0);
  (*phrase.ffs.mutable_dense())[kCopyThroughIndex] = 1.0;
  const float identity_score = static_cast<float>(phrase.ffs.DotProduct(weights_));
  for (size_t k = first; k < last; ++k) {
    const std::string word(tokens[k].second);
    // A token with candidates of its own gets no identity phrase. One that occurs only inside
    // longer source phrases still does, so the search can cover it alone.
    if (phrases.count(word) > 0) continue;
    phrase.words.assign(1, word);
    source_.words.assign(1, word);
    refiller_->Set(&refiller_->Source(source_), phrase, identity_score);
  }
  if (VLOG_USER_TEXT_IS_ON) {
    for (const auto& [source, targets] : tablet) {
      VLOG_USER_TEXT << absl::StrJoin(source.words, " ");
      for (const auto& [target, score] : targets) {
        VLOG_USER_TEXT << "   " << absl::StrJoin(target.words, " ") << " " << score;
      }
    }
  }

  // The order matters: the chart is built from the refilled tablet, the decoder is reset to that
  // chart, and only then can it search and trace back.
  chart_->Build();
  decoder_->Reset(*chart_, nullptr);
  decoder_->Decode();
  const std::vector<std::pair<std::string, int16_t>> items = decoder_->Traceback();
  // The first and last items are not pieces of the translation and are skipped below, so two items
  // or fewer mean there is nothing to return.
  if (items.size() <= 2) {
    LOG(WARNING) << "The search found no translation of " << last - first
                 << " words; they pass through.";
    for (size_t k = first; k < last; ++k) {
      entries->push_back(Entry(k, 1, std::string(tokens[k].second)));
    }
    return;
  }
  // Each item holds a target text and the number of source words it covers, and starts are running
  // sums of those numbers. With first = 0 and lengths 2, 1 and 3, the entries start at 0, 2 and 3,
  // even when the search has reordered the phrases.
  size_t start = first;
  for (size_t i = 1; i + 1 < items.size(); ++i) {
    entries->push_back(Entry(start, items[i].second, items[i].first));
    start += items[i].second;
  }
}
