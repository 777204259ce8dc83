#include "translating/native_app/dictionary/mergeddictneural.h"

#include <glog/logging.h>

#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "nlp/nmt/data/language_util.h"
#include "nlp/tavik/decoder/offline_decoder_base.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/offline_translator_module.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::DecodeOut;
using offline::translator::base::TranslateInstance;
using offline::translator::base::TranslationResult;

constexpr char kTraditionalChinese[] = "zh-Hant";
constexpr char kChinese[] = "zh";

// Preprocessing that fails leaves the sentence as it is.
std::string Preprocess(const MergedDictState& state, absl::string_view sentence) {
  if (state.text_processing == nullptr) return std::string(sentence);
  const nlp::NMTDecoderOptions& options = state.nmt_decoder_options;
  absl::StatusOr<std::string> preprocessed = state.text_processing->Preprocess(
      state.extended_preprocessor.get(),
      static_cast<i18n::languages::Language>(options.preproc_language()), options.preproc_todo(),
      sentence);
  if (!preprocessed.ok()) {
    LOG(ERROR) << "Preprocessing failed: " << preprocessed.status();
    return std::string(sentence);
  }
  return *std::move(preprocessed);
}

// The target words on one line, then one line per source word with its
// alignment row.
void LogDecoderOutput(const std::vector<std::string>& source_words, const DecodeOut& out) {
  if (!VLOG_IS_ON(1)) return;
  VLOG(1) << "\t" << absl::StrJoin(out.output_tokens, "\t");
  for (size_t j = 0; j < source_words.size() && j < out.alignment_prob.size(); ++j) {
    VLOG(1) << source_words[j] << "\t" << absl::StrJoin(out.alignment_prob[j], "\t");
  }
}

class FirstGenerationPath : public NeuralSentencePath {
 public:
  explicit FirstGenerationPath(std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder)
      : decoder_(std::move(decoder)) {}

  absl::Status TranslateSentences(const MergedDictState& state, ::util::ThreadPool* thread_pool,
                                  const std::vector<absl::string_view>& sentences,
                                  absl::Span<const int> indices, std::vector<std::string>* before,
                                  std::vector<std::string>* after) const override {
    return TranslateSentencesTNMTV1(state, *decoder_, thread_pool, sentences, indices, before,
                                    after);
  }

 private:
  const std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder_;
};

class SecondGenerationPath : public NeuralSentencePath {
 public:
  explicit SecondGenerationPath(std::unique_ptr<OfflineTranslator> translator)
      : translator_(std::move(translator)) {}

  absl::Status TranslateSentences(const MergedDictState& state, ::util::ThreadPool*,
                                  const std::vector<absl::string_view>& sentences,
                                  absl::Span<const int> indices, std::vector<std::string>* before,
                                  std::vector<std::string>* after) const override {
    return TranslateSentencesTNMTV2(state, *translator_, sentences, indices, before, after);
  }

  absl::Status SetRapidResponseRules(absl::string_view rules) override {
    return translator_->SetRapidResponseRules(rules);
  }

 private:
  const std::unique_ptr<OfflineTranslator> translator_;
};

absl::Mutex factory_mu(absl::kConstInit);
std::shared_ptr<const OfflineTranslatorFactory>& InstalledFactory()
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(factory_mu) {
  static auto* factory = new std::shared_ptr<const OfflineTranslatorFactory>(
      std::make_shared<ModuleOfflineTranslatorFactory>(DefaultOfflineTranslatorModulePath()));
  return *factory;
}

}  // namespace

absl::Status OfflineTranslator::SetRapidResponseRules(absl::string_view) {
  return absl::UnimplementedError("This translator cannot replace its rapid-response rules.");
}

absl::Status TranslateSentencesTNMTV1(const MergedDictState& state,
                                      const vesk_nmt::OfflineBatchDecoderEigen& decoder,
                                      ::util::ThreadPool* thread_pool,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  if (indices.empty()) return absl::OkStatus();

  std::vector<std::string> processed_inputs;
  processed_inputs.reserve(indices.size());
  for (int i : indices) processed_inputs.push_back(Preprocess(state, sentences[i]));
  vesk_nmt::DecodeOuts decode_outs;
  decoder.Decode(processed_inputs, thread_pool, &decode_outs);
  if (decode_outs.size() != processed_inputs.size()) {
    return absl::InternalError(
        absl::StrCat("decode_outs.size() == processed_inputs.size(): the decoder returned ",
                     decode_outs.size(), " results for ", processed_inputs.size(), " sentences."));
  }

  // Built aside, so that an error leaves the caller's lists as they were.
  std::vector<std::string> before(indices.size());
  std::vector<std::string> after(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) {
    const int i = indices[k];
    const std::string& processed = processed_inputs[k];
    VLOG(1) << "Sentence #" << i << ": " << sentences[i];
    VLOG(1) << "NMT preproc: " << processed;
    if (decode_outs[k] == nullptr) {
      return absl::InternalError(
          absl::StrCat("The decoder returned no result for sentence ", i, "."));
    }
    const std::vector<std::string> source_pieces =
        absl::StrSplit(processed, ' ', absl::SkipEmpty());
    std::vector<std::string> source_words;
    DecodeOut words;
    const absl::Status joined = OfflineDecoderBase::UndoWPMSegmentWithAlign(
        source_pieces, *decode_outs[k], &source_words, &words);
    if (!joined.ok()) {
      return absl::InternalError(absl::StrCat("The decoder's output for sentence ", i,
                                              " does not fit its source: ", joined.message()));
    }
    VLOG(1) << "NMT decoder output: ";
    LogDecoderOutput(source_words, words);
    if (state.nmt_rapid_response != nullptr &&
        state.nmt_rapid_response->ApplyRules(source_words, &words)) {
      VLOG(1) << "NMT rapid response applied: ";
      LogDecoderOutput(source_words, words);
    }
    before[k] = absl::StrJoin(words.output_tokens, " ");
    if (before[k].empty()) {
      VLOG(1) << "NMT output is empty. Copy the source.";
      before[k] = OfflineDecoderBase::UndoWPMSegment(processed);
    }
    VLOG(1) << "NMT trans before postprocess: " << before[k];
    after[k] = PostprocessTranslation(state, sentences[i], before[k]);
    VLOG(1) << "NMT trans after postprocess: " << after[k];
  }
  for (size_t k = 0; k < indices.size(); ++k) {
    (*translations_before_postprocess)[indices[k]] = std::move(before[k]);
    (*translations_after_postprocess)[indices[k]] = std::move(after[k]);
  }
  return absl::OkStatus();
}

std::unique_ptr<NeuralSentencePath> MakeFirstGenerationPath(
    std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen> decoder) {
  CHECK(decoder != nullptr) << "decoder";
  return std::make_unique<FirstGenerationPath>(std::move(decoder));
}

void SetOfflineTranslatorFactory(std::shared_ptr<const OfflineTranslatorFactory> factory) {
  absl::MutexLock lock(&factory_mu);
  InstalledFactory() = std::move(factory);
}

std::shared_ptr<const OfflineTranslatorFactory> GetOfflineTranslatorFactory() {
  absl::MutexLock lock(&factory_mu);
  return InstalledFactory();
}

absl::Status TranslateSentencesTNMTV2(const MergedDictState& state,
                                      const OfflineTranslator& translator,
                                      const std::vector<absl::string_view>& sentences,
                                      absl::Span<const int> indices,
                                      std::vector<std::string>* translations_before_postprocess,
                                      std::vector<std::string>* translations_after_postprocess) {
  CHECK(translations_before_postprocess != nullptr) << "translations_before_postprocess";
  CHECK(translations_after_postprocess != nullptr) << "translations_after_postprocess";
  if (indices.empty()) return absl::OkStatus();
  std::vector<std::string> texts;
  texts.reserve(indices.size());
  for (int i : indices) texts.emplace_back(sentences[i]);

  std::string source = nlp::nmt::data::NormalizeLanguageCode(state.src_lang);
  std::string target = nlp::nmt::data::NormalizeLanguageCode(state.trg_lang);
  if ((source == kTraditionalChinese || target == kTraditionalChinese) &&
      !translator.IsLanguagePairSupported(source, target)) {
    if (source == kTraditionalChinese) source = kChinese;
    if (target == kTraditionalChinese) target = kChinese;
  }
  absl::StatusOr<std::vector<TranslationResult>> results =
      translator.Translate(texts, source, target);
  if (!results.ok()) return results.status();
  if (results->size() != texts.size()) {
    return absl::InternalError(absl::StrCat("The translator returned ", results->size(),
                                            " results for ", texts.size(), " sentences."));
  }
  for (size_t k = 0; k < indices.size(); ++k) {
    const int i = indices[k];
    TranslationResult& result = (*results)[k];
    std::string before;
    for (const TranslateInstance& instance : result.instances) {
      if (!before.empty()) before += ' ';
      before += instance.postprocessor_input;
    }
    (*translations_before_postprocess)[i] = std::move(before);
    (*translations_after_postprocess)[i] = std::move(result.full_translation);
    if (VLOG_IS_ON(1)) {
      VLOG(1) << "Sentence #" << i << ": " << sentences[i];
      VLOG(1) << result.DebugString();
    }
  }
  return absl::OkStatus();
}

std::unique_ptr<NeuralSentencePath> MakeSecondGenerationPath(
    std::unique_ptr<OfflineTranslator> translator) {
  CHECK(translator != nullptr) << "translator";
  return std::make_unique<SecondGenerationPath>(std::move(translator));
}

bool IsBaseFileName(absl::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(absl::string_view("/\\\0", 3)) == absl::string_view::npos;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
