/*
 * Loads HMM models for language pairs into one engine factory and makes transliterators from it.
 * The link between the two halves is the engine id: AppendModel enrols settings under source and
 * target joined by a hyphen, and creation asks the factory for the same string, so both must build
 * it alike. A pair therefore has to be appended before it can be created. The data and setting
 * managers are shared by the pairs of a wrapper.
 */
#include "i18n/input/transliteration/internal/hmm_decoder_wrapper.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/content_provider_enrolment.h"
#include "i18n/input/transliteration/internal/hmm_decoder_transliterator.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"

namespace i18n_input {
namespace transliteration {
namespace {

using ::i18n_input::engine::hmm::JoinPath;
using ::i18n_input::engine::hmm::SchemeFileFormatFromString;

}  // namespace

HmmDecoderWrapper::HmmDecoderWrapper(const ContentProviderInterface* provider)
    : content_provider_(provider) {}

HmmDecoderWrapper::~HmmDecoderWrapper() = default;

bool HmmDecoderWrapper::AppendModel(const proto::TransliteratorConfig& config) {
  const std::string pair = LanguagePairText(config.source_language(), config.target_language());
  if (!config.has_hmm_decoder_options()) {
    LOG(ERROR) << "Fail to load the hmm decoder model for the language pair: " << pair
               << ", because it doesn't have hmm_decoder_options.";
    return false;
  }
  // For "xx" and "en" the id is "xx-en"; CreateTransliteratorOrError joins its arguments the same
  // way.
  const std::string engine_id =
      absl::StrCat(config.source_language(), "-", config.target_language());
  if (!EnrollSchemes(config.hmm_decoder_options(), engine_id)) {
    LOG(ERROR) << "Failed to enroll the hmm decoder for the language pair: " << pair << ".";
    return false;
  }
  LOG(INFO) << "Successfully enrolled hmm decoder transliterator for the language pair: " << pair
            << ".";
  return true;
}

// Data goes first and settings second, and a failure of the data ends the call before the settings
// are enrolled. Data items already enrolled by then are not removed.
bool HmmDecoderWrapper::EnrollSchemes(const proto::HmmDecoderOptions& options,
                                      absl::string_view engine_id) {
  engine::hmm::DataManager* const data_manager = engine_factory_.GetDataManager();
  engine::hmm::SettingManager* const setting_manager = engine_factory_.GetSettingManager();
  const std::string& setting_scheme = options.setting_scheme_file();
  // A provider takes precedence over the directory: model_dir is not read in this branch, and the
  // scheme names are passed to the provider unjoined.
  if (content_provider_ != nullptr) {
    return EnrollDataSchemeByContentProvider(options, *content_provider_, data_manager) &&
           engine::hmm::EnrollSettingSchemeFromBuffer(
               setting_scheme, content_provider_->GetContent(setting_scheme),
               SchemeFileFormatFromString(options.setting_scheme_format()), engine_id,
               kDefaultUserId, setting_manager);
  }
  const std::string& model_dir = options.model_dir();
  // The data scheme is optional, and its empty name has to be caught before it is joined to the
  // directory. In the provider branch the called function makes this test. The directory is passed
  // twice over, to find the scheme and as the base for the items in it.
  if (!options.data_scheme_file().empty() &&
      !engine::hmm::EnrollDataSchemeFromFile(
          JoinPath(model_dir, options.data_scheme_file()),
          SchemeFileFormatFromString(options.data_scheme_format()), model_dir, data_manager)) {
    return false;
  }
  // Unlike the data scheme, the setting scheme has no test for an empty name: its enrolment is
  // attempted for every model.
  return engine::hmm::EnrollSettingSchemeFromFile(
      JoinPath(model_dir, setting_scheme),
      SchemeFileFormatFromString(options.setting_scheme_format()), engine_id, kDefaultUserId,
      setting_manager);
}

// Logs the reason and reduces it to null, while CreateTransliteratorOrError hands the status to
// its caller and logs nothing itself.
std::unique_ptr<TransliteratorInterface> HmmDecoderWrapper::CreateTransliterator(
    absl::string_view source, absl::string_view target) {
  absl::StatusOr<std::unique_ptr<TransliteratorInterface>> transliterator =
      CreateTransliteratorOrError(source, target);
  if (!transliterator.ok()) {
    LOG(ERROR) << transliterator.status().message();
    return nullptr;
  }
  return std::move(*transliterator);
}

absl::StatusOr<std::unique_ptr<TransliteratorInterface>>
HmmDecoderWrapper::CreateTransliteratorOrError(absl::string_view source,
                                               absl::string_view target) {
  absl::StatusOr<std::unique_ptr<engine::hmm::HmmEngine>> engine =
      engine_factory_.CreateEngineOrError(absl::StrCat(source, "-", target), kDefaultUserId);
  if (!engine.ok()) return engine.status();
  // The engine moves into the transliterator, so two transliterators of one pair do not share
  // decoding state.
  return std::make_unique<HmmDecoderTransliterator>(std::move(*engine));
}

// The name must stay equal to what DecoderWrapperName returns for HMM_DECODER, or Create will not
// find this class.
REGISTER_DECODER_WRAPPER(HmmDecoderWrapper, "HmmDecoderWrapper");

}  // namespace transliteration
}  // namespace i18n_input
