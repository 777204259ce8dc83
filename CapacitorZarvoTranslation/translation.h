// The plugin's worker: talks to the translation toolkit.
#ifndef CAPACITORZARVOTRANSLATION_TRANSLATION_H_
#define CAPACITORZARVOTRANSLATION_TRANSLATION_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"

class TranslationPlugin;
class ZRVTranslateRemoteModel;

class Translation : public std::enable_shared_from_this<Translation> {
 public:
  using TranslateCompletion =
      std::function<void(std::optional<std::string> text, platform::ErrorPtr error)>;
  using DownloadCompletion = std::function<void(platform::ErrorPtr error)>;

  // The worker exists only with its plugin, which owns it.
  explicit Translation(std::weak_ptr<TranslationPlugin> plugin);

  // Fetches the pair's models if needed, then translates.
  void translateWithText(const std::string& text, const std::string& sourceLanguage,
                         const std::string& targetLanguage, TranslateCompletion completion);

  // Parks `completion` until the toolkit tells the download's end.
  void downloadModelWithLanguage(const std::string& language, DownloadCompletion completion);

  void deleteDownloadedModelWithLanguage(const std::string& language,
                                         DownloadCompletion completion);

  std::vector<std::shared_ptr<ZRVTranslateRemoteModel>> getDownloadedModels();

  void handleModelDownloadDidSucceed(const ZRVTranslateRemoteModel& model);
  void handleModelDownloadDidFail(const ZRVTranslateRemoteModel& model);

 private:
  // Runs and drops every completion parked for the model's code.
  void Settle(const ZRVTranslateRemoteModel& model, platform::ErrorPtr error);
  platform::ErrorPtr DownloadFailedError() const;

  std::weak_ptr<TranslationPlugin> plugin_;
  // Pending downloads by the toolkit's normalized code (the same code the
  // download notifications name; "" for codes the toolkit does not support).
  // Overlapping calls for one code wait together.
  std::mutex mu_;
  std::map<std::string, std::vector<DownloadCompletion>> downloadQueue_;
};

#endif  // CAPACITORZARVOTRANSLATION_TRANSLATION_H_
