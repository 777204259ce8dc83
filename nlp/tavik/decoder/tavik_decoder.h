// The phrase-based decoder of the offline engine: translates one tokenized
// sentence from the phrase candidates the engine's dictionary offers.
//
// At construction it turns the package's decoder options into a complete
// search configuration: the features and their weights, in this order,
//
//   "OFFLINE_CDEFAULT"    1 weight, -100: charged once per word copied
//                         through untranslated;
//   "OFFLINE_PHRASE"      1 weight, the mode's pt_weight: the candidate's
//                         cost;
//   "OFFLINE_LM"          the mode's lm_weight values, when the options
//                         carry a language model;
//   "OFFLINE_DISTORTION"  1 weight, the mode's monotone_weight, when that is
//                         not 0;
//
// and the beam and jump limits of the TEXT mode. Per sentence, Decode2
// puts the candidates (and an identity phrase for every token that is not
// itself a candidate key) into a phrase tablet, runs the stack search and
// returns the best translation as target pieces tied to source spans.
//
// The language model is shared: the options hold it, the decoder registers
// it in the registry of loaded models for as long as the decoder lives and
// names it to its language-model feature by that handle.
//
// Decode2 may be called from several threads; calls on one decoder take
// turns (the search keeps per-sentence state), so the engine builds
// several decoders to translate in parallel. A decoder keeps its phrase
// tablet, chart and search structures from one sentence to the next and
// refills them, so that a sentence allocates only where it is larger than
// those before it. Decoders share only the language model, read-only.
#ifndef NLP_TAVIK_DECODER_TAVIK_DECODER_H_
#define NLP_TAVIK_DECODER_TAVIK_DECODER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "nlp/prodlm/offline_lm_registry.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "nlp/tavik/decoder/offline_decoder_base.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"
#include "nlp/vesk/mt/chart.h"
#include "nlp/vesk/mt/decoder.h"
#include "nlp/vesk/mt/phrase_tablet.h"

class TavikDecoder : public OfflineDecoderBase,
                     public translating::native_app::mergeddict::PhraseBasedDecoder {
 public:
  using DecoderInput = translating::native_app::mergeddict::DecoderInput;
  using PhraseTable = translating::native_app::mergeddict::PhraseTable;
  using TranslationEntry = translating::native_app::mergeddict::TranslationEntry;

  // The weight of the copy-through feature.
  static constexpr double kCopyThroughWeight = -100.0;

  // A decoder for options from a package: the options are checked first
  // (CheckDecoderOptions with their language model), and so is that the
  // features they need are linked into the program. The check's failure,
  // or Internal for a missing feature.
  static absl::StatusOr<std::unique_ptr<TavikDecoder>> Create(const DecoderOptions& options);

  // Options that fail those checks end the process, here or at the first
  // sentence (a language-model weight count that differs from the
  // feature's values is found when the search first scores).
  explicit TavikDecoder(const DecoderOptions& options);
  ~TavikDecoder() override;

  // Builds the search configuration; the constructor calls it once.
  void InitDecoder() override;

  // The best translation of `tokens` (token number, text) from `phrases`
  // (source phrase text -> candidates). With no candidates or
  // `pass_through` every token comes back as its own entry (number, 1,
  // text). Otherwise the entries follow the translation's target order;
  // their starts count source tokens in that order from 0 (the source
  // positions when the search does not reorder). A sentence of more than
  // vesk_mt::Decoder::kMaxSourceWords tokens is decoded in consecutive
  // pieces of at most that many; a piece the search cannot translate
  // passes its tokens through, so no word is lost.
  std::vector<TranslationEntry> Decode2(const DecoderInput& tokens, const PhraseTable& phrases,
                                        bool pass_through) const override;

  i18n::languages::Language GetSourceLanguage() const override { return options_.src_lang; }
  std::string GetPreprocTodo() const override { return mode_options_->preproc_todo; }

  const DecoderOptions& GetOptions() const { return options_; }
  const DecoderModeOptions& GetModeOptions() const { return *mode_options_; }

  // The feature layout (for tests and logs).
  const std::vector<vesk_mt::FF>& ffs() const { return ffs_; }
  int num_features() const { return num_features_; }
  const vesk_mt::FeatureVector& weights() const { return weights_; }

 private:
  // Decodes tokens [first, last) into `entries`, their starts counted from
  // `first`.
  void DecodeRange(const DecoderInput& tokens, size_t first, size_t last,
                   const PhraseTable& phrases, std::vector<TranslationEntry>* entries) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  std::unique_ptr<vesk_mt::Decoder> decoder_ ABSL_GUARDED_BY(mutex_);
  // The lattice of the sentence being decoded, with its tablet, and what
  // refills the tablet for the next sentence.
  std::unique_ptr<vesk_mt::Chart> chart_ ABSL_GUARDED_BY(mutex_);
  std::unique_ptr<vesk_mt::PhraseTabletRefiller> refiller_ ABSL_GUARDED_BY(mutex_);
  // Scratch phrases, refilled for every entry.
  mutable vesk_mt::SrcPhrase source_ ABSL_GUARDED_BY(mutex_);
  mutable vesk_mt::TrgPhrase target_ ABSL_GUARDED_BY(mutex_);
  std::vector<vesk_mt::FF> ffs_;
  int32_t num_features_ = 0;
  vesk_mt::FeatureVector weights_;
  DecoderOptions options_;
  tavik::ProcessMode mode_ = tavik::TEXT;
  const DecoderModeOptions* mode_options_ = nullptr;
  // Names the language model to the search's feature while the decoder
  // lives.
  std::optional<OfflineLMRegistration> lm_registration_;
  mutable absl::Mutex mutex_;
};

#endif  // NLP_TAVIK_DECODER_TAVIK_DECODER_H_
