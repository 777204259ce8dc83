// The downloadable model of one language, which pairs it with English.
#ifndef TOOLKIT_TRANSLATE_ZRV_TRANSLATE_REMOTE_MODEL_H_
#define TOOLKIT_TRANSLATE_ZRV_TRANSLATE_REMOTE_MODEL_H_

#include <memory>
#include <optional>
#include <string>

#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/model/zrv_remote_model.h"
#include "toolkit/translate/zrv_translate_language.h"

// The protocol of the model-manager component that serves translate models.
class ZRVTranslateModelManagerInterop : public ZRVModelManagerInterop {
 public:
  static constexpr char kProtocolName[] = "ZRVTranslateModelManagerInterop";
};

class ZRVTranslateRemoteModel : public ZRVRemoteModel {
 public:
  // The model of the normalized `languageTag`; an unsupported tag gives a
  // model without a language.
  static std::shared_ptr<ZRVTranslateRemoteModel> translateRemoteModelWithLanguage(
      const std::string& languageTag);
  explicit ZRVTranslateRemoteModel(const std::string& languageTag);

  // The model name: the language's engine code and "en", joined by "_" in
  // ascending order ("de_en", "en_fr", "en_iw"). An absent code prints
  // "(null)".
  static std::string translateModelNameForLanguage(
      const std::optional<ZRVTranslateLanguage>& language);
  // "translate:" and the model name.
  static std::string remoteModelNameForLanguage(
      const std::optional<ZRVTranslateLanguage>& language);
  // The model name inside "translate:<model name>", or none.
  static std::optional<std::string> translateModelNameFromRemoteModelName(
      const std::string& remoteModelName);

  const std::optional<ZRVTranslateLanguage>& language() const { return language_; }
  const std::optional<ZRVTranslateLanguage>& languageTag() const { return language_; }

  // "ZRVTranslateRemoteModel Language: <language>".
  std::string description() const override;

 protected:
  bool isKindOfReceiverClass(const ZRVRemoteModel& other) const override;

 private:
  ZRVTranslateRemoteModel(std::optional<ZRVTranslateLanguage> language, int);

  const std::optional<ZRVTranslateLanguage> language_;
};

#endif  // TOOLKIT_TRANSLATE_ZRV_TRANSLATE_REMOTE_MODEL_H_
