/*
 * Builds a neural OfflineTranslator from a set of model files and adapts the offline Translator
 * engine to that interface. Creation parses the two settings messages first, then does the
 * process-wide TensorFlow Lite setup, screens the rapid-response rules and hands everything to the
 * engine. A failure in parsing or engine creation comes back as a status, while rules that do not
 * parse only cost the rules. The same screening applies when rules are replaced later on a live
 * translator.
 */
#include "translating/native_app/dictionary/offline_translator_factory.h"

#include <glog/logging.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "tensorflow/lite/logger.h"
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"
#include "translating/offline/prepostprocessor/prepostprocessor.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/translator/api/translator.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::translator::Translator;
using offline::translator::base::TranslationResult;
using tolvane::device::mt::embedded::FileHandle;

// The rules to use of a rule file: like the engine's other rule files,
// rules that do not parse are left out, and the model is used without them.
absl::string_view UsableRules(absl::string_view rules) {
  // Empty means no rules, so it passes through without a parse or an error in the log.
  if (rules.empty()) return rules;
  // A trial parse: only the status is kept, and the caller gets back a view of its own bytes,
  // which must outlive the use of the result.
  const absl::Status parsed = offline::NMTRapidResponse::Create(rules, true).status();
  if (parsed.ok()) return rules;
  LOG(ERROR) << "Neural rapid-response rules not used: " << parsed;
  return absl::string_view();
}

class NeuralModelTranslator : public OfflineTranslator {
 public:
  explicit NeuralModelTranslator(std::unique_ptr<Translator> translator)
      : translator_(std::move(translator)) {}

  bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const override {
    return translator_->IsLanguagePairSupported(source, target);
  }

  absl::StatusOr<std::vector<TranslationResult>> Translate(
      const std::vector<std::string>& texts, absl::string_view source,
      absl::string_view target) const override {
    // The engine takes views, so the strings are not copied here; they point into texts, which
    // must stay unchanged until the call returns.
    const std::vector<absl::string_view> views(texts.begin(), texts.end());
    return translator_->Translate(source, target, views);
  }

  // Rules that do not parse reach the engine as an empty view, so the status returned is the
  // engine's answer to that, not the parse error.
  absl::Status SetRapidResponseRules(absl::string_view rules) override {
    return translator_->SetNMTRapidResponseData(UsableRules(rules));
  }

  void KeepWorkingMemory(bool keep) const override { translator_->KeepWorkingMemory(keep); }

 private:
  const std::unique_ptr<Translator> translator_;
};

template <typename Message>
absl::StatusOr<Message> ParseSettings(const std::shared_ptr<const FileHandle>& file,
                                      absl::string_view name) {
  Message message;
  // The null test must come first, as the other two read the file. ParseFromArray takes an int
  // size, so a length above 2147483647 is refused before the cast could change it.
  if (file == nullptr || file->length() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !message.ParseFromArray(file->data(), static_cast<int>(file->length()))) {
    return absl::InvalidArgumentError(absl::StrCat("Failed to parse pb: ", name));
  }
  return message;
}

}  // namespace

absl::StatusOr<std::unique_ptr<OfflineTranslator>> NeuralModelTranslatorFactory::Create(
    const OfflineTranslatorFiles& files) const {
  absl::StatusOr<tolvane::device::mt::embedded::TranslationModelSpec> model_spec =
      ParseSettings<tolvane::device::mt::embedded::TranslationModelSpec>(
          files.model_spec, tolvane::device::mt::embedded::kTranslationModelFileName);
  // Returning here also keeps the later dereference of model_spec valid, since it needs an ok
  // value.
  if (!model_spec.ok()) return model_spec.status();
  absl::StatusOr<offline::prepostprocessor::PrePostProcessorSpec> processor_spec =
      ParseSettings<offline::prepostprocessor::PrePostProcessorSpec>(
          files.processor_spec, offline::prepostprocessor::kProcessorSpecFileName);
  if (!processor_spec.ok()) return processor_spec.status();

  offline::translator::tnmtv2::RegisterTfliteDriver(1);
  // TensorFlow Lite writes its routine lines (the delegates it creates) to
  // standard error; the host's log keeps to warnings and errors there.
  tflite::LoggerOptions::SetMinimumLogSeverity(tflite::TFLITE_LOG_WARNING);

  const absl::string_view rules = UsableRules(files.rapid_response_rules);
  // An empty model_dir selects files.resources as the model source. Only one branch runs, so each
  // spec is moved from once.
  absl::StatusOr<std::unique_ptr<Translator>> translator =
      files.model_dir.empty()
          ? Translator::Create(*std::move(model_spec), *std::move(processor_spec), files.resources,
                               rules, files.num_workers)
          : Translator::Create(*std::move(model_spec), *std::move(processor_spec), files.model_dir,
                               rules, files.num_workers);
  if (!translator.ok()) return translator.status();
  return std::unique_ptr<OfflineTranslator>(
      std::make_unique<NeuralModelTranslator>(*std::move(translator)));
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
