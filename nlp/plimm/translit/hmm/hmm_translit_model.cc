#include "nlp/plimm/translit/hmm/hmm_translit_model.h"

#include <glog/logging.h>

#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "nlp/plimm/translit/api/translit_util.h"
#include "nlp/plimm/translit/hmm/content_provider_by_file_handle.h"
#include "tolvane/device/mt/embedded/file_utils.h"

namespace translit {
namespace api {
namespace {

namespace proto = ::i18n_input::transliteration::proto;
using ::i18n_input::transliteration::TransliteratorFactory;

// The romanizers write Latin script: every HMM model goes to English.
constexpr char kTargetLanguage[] = "en";
constexpr char kSchemeFormat[] = "binary";

}  // namespace

HMMTranslitModel::HMMTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k,
                                   absl::string_view service)
    : TranslitModelInterface(language, config, rapid_response, top_k, service,
                             /*accepts_whole_text=*/false) {}

HMMTranslitModel::~HMMTranslitModel() {
  absl::MutexLock lock(&mu_);
  transliterator_.reset();
}

proto::TransliteratorFactoryConfig HMMTranslitModel::BuildFactoryConfig(
    absl::string_view language, const TranslitModelConfig& config) {
  proto::TransliteratorFactoryConfig factory_config;
  proto::TransliteratorConfig* model = factory_config.add_transliterator_config();
  model->set_source_language(std::string(language));
  model->set_target_language(kTargetLanguage);
  model->set_transliterator_type(proto::HMM_DECODER);
  proto::HmmDecoderOptions* options = model->mutable_hmm_decoder_options();
  bool has_data_scheme;
  if (!config.model_path.empty()) {
    options->set_model_dir(config.model_path);
    has_data_scheme = translating::offline::vaultra::FileUtils::GetInstance()
                          .Exists(JoinPath({config.model_path, kHMMDataSchemeFileName}))
                          .ok();
  } else {
    has_data_scheme = config.resource_to_file_handle_map.contains(kHMMDataSchemeFileName);
  }
  if (has_data_scheme) {
    options->set_data_scheme_file(kHMMDataSchemeFileName);
    options->set_data_scheme_format(kSchemeFormat);
  }
  options->set_setting_scheme_file(kHMMSettingSchemeFileName);
  options->set_setting_scheme_format(kSchemeFormat);
  options->set_int_option(4);
  return factory_config;
}

std::string HMMTranslitModel::JoinCandidatePieces(absl::string_view best) {
  std::string joined;
  for (absl::string_view piece : absl::StrSplit(best, ' ', absl::SkipEmpty())) {
    if (piece.size() >= 2 && piece.back() == '_') piece.remove_suffix(1);
    absl::StrAppend(&joined, piece);
  }
  return joined;
}

absl::Status HMMTranslitModel::Load() {
  absl::Status status = TranslitModelInterface::Load();
  if (!status.ok()) return status;

  std::unique_ptr<const i18n_input::transliteration::ContentProviderInterface> provider;
  if (config_.model_path.empty()) {
    provider = std::make_unique<ContentProviderByFileHandle>(config_.resource_to_file_handle_map);
  }
  factory_ =
      TransliteratorFactory::Create(BuildFactoryConfig(language_, config_), std::move(provider));
  const std::string pair = absl::StrCat("(", language_, ",", kTargetLanguage, ")");
  if (factory_ == nullptr) {
    return absl::InternalError(absl::StrCat(
        "Failed to build the HMM transliterator factory for the language pair: ", pair));
  }
  proto::TransliteratorOptions options;
  options.set_source_language(language_);
  options.set_target_language(kTargetLanguage);
  options.set_transliterator_type(proto::HMM_DECODER);
  std::unique_ptr<i18n_input::transliteration::TransliteratorInterface> transliterator =
      factory_->CreateTransliterator(options);
  if (transliterator == nullptr) {
    return absl::InternalError(
        absl::StrCat("Failed to load the HMM model of the language pair: ", pair, " from ",
                     config_.model_path.empty() ? "the package's file handles" : config_.model_path,
                     ": its scheme files or the data files they name are missing or unreadable"));
  }
  status = CheckDecoderLimits(ReadSettingScheme());
  if (!status.ok()) return status;
  absl::MutexLock lock(&mu_);
  transliterator_ = std::move(transliterator);
  return absl::OkStatus();
}

std::string HMMTranslitModel::ReadSettingScheme() const {
  if (config_.model_path.empty()) {
    const auto it = config_.resource_to_file_handle_map.find(kHMMSettingSchemeFileName);
    if (it == config_.resource_to_file_handle_map.end() || it->second == nullptr) return "";
    return std::string(it->second->data(), it->second->length());
  }
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::vaultra::FileUtils::GetInstance().Read(
          JoinPath({config_.model_path, kHMMSettingSchemeFileName}));
  if (!bytes.ok()) return "";
  return std::string(bytes->begin(), bytes->end());
}

absl::Status HMMTranslitModel::CheckDecoderLimits(absl::string_view setting_scheme) const {
  i18n_input::engine::hmm::proto::SettingScheme scheme;
  // The front end has enrolled the same bytes, so they parse.
  scheme.ParseFromArray(setting_scheme.data(), static_cast<int>(setting_scheme.size()));
  const i18n_input::engine::hmm::proto::DecoderSetting& setting = scheme.decoder_setting();
  const struct {
    const char* name;
    int32_t value;
  } kLimits[] = {
      {"the input length limit (max_input_length)", setting.max_input_length()},
      {"the input lattice's in-edge limit (input_lattice_max_in_edges)",
       setting.input_lattice_max_in_edges()},
      {"the token lattice's in-edge limit (token_lattice_max_in_edges)",
       setting.token_lattice_max_in_edges()},
      {"the state lattice's in-edge limit (state_lattice_max_in_edges)",
       setting.state_lattice_max_in_edges()},
  };
  for (const auto& limit : kLimits) {
    if (limit.value <= 0) {
      return absl::FailedPreconditionError(absl::StrCat("The HMM model of the language '",
                                                        language_,
                                                        "' can romanize nothing: its decoder "
                                                        "setting leaves ",
                                                        limit.name, " at ", limit.value));
    }
  }
  return absl::OkStatus();
}

std::string HMMTranslitModel::ApplyModel(absl::string_view text) const {
  std::string best;
  {
    absl::MutexLock lock(&mu_);
    if (transliterator_ != nullptr) best = transliterator_->Transliterate(text);
  }
  if (best.empty()) {
    VLOG(5) << text << " doesn't have decoded results for HMM model.";
    return std::string(text);
  }
  return JoinCandidatePieces(best);
}

REGISTER_TRANSLIT_MODEL(HMMTranslitModel);

}  // namespace api
}  // namespace translit
