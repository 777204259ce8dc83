// The translate model loader: brings the model package of one language other
// than English onto the device and keeps it there.
//
// A load asks the model-info retriever which package is current, compares it
// with what is installed, has the model downloader fetch and verify the zip,
// unpacks it beside the model directory and swaps it in with renames, then
// records the installation. What a process killed during an install set
// aside is put back at the next start (restoreInterruptedInstalls). Every
// load ends with one loading-complete notification (a load that joins a
// transfer already running shares that transfer's notification). Loads are
// spaced by a process-wide exponential back-off after failed downloads.
//
// The record of the installed package ("downloaded_hash", kept by the
// downloader) and the model directory are changed one after the other, so
// an install or a delete killed between the two leaves them disagreeing:
// each model directory holds the SHA-256 of the package it was unpacked
// from (kPackageHashFileName), and at start (restoreInterruptedChanges) the
// record is set from it, or cleared where the directory is gone. A delete
// moves the directory away before it clears the record, so that a delete
// killed in between leaves only a record, which the next start clears.
//
// On-disk layout under Application Support:
//   com.norvale.zarvo.nl.translate/<model name>_<context name>/dict.<model name>_25/
//   com.norvale.zarvo.nl.translate/<model name>_<context name>/.package-sha256
// Beside each model directory, while an install or a delete runs:
//   .<model name>_<context name>.staging.XXXXXX   the new package, unpacked
//   .<model name>_<context name>.old.XXXXXX       the replaced model
//   .<model name>_<context name>.deleting.XXXXXX  the model being removed
#ifndef TOOLKIT_LOADER_ZRV_TRANSLATE_MODEL_LOADER_H_
#define TOOLKIT_LOADER_ZRV_TRANSLATE_MODEL_LOADER_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/error.h"
#include "toolkit/core/zrv_component.h"
#include "toolkit/core/zrv_context.h"
#include "toolkit/download/zrv_model_downloader.h"
#include "toolkit/download/zrv_usage_event_logger.h"
#include "toolkit/loader/zrv_translate_model_info_retriever.h"
#include "toolkit/model/zrv_exponential_backoff.h"
#include "toolkit/model/zrv_model_manager.h"
#include "toolkit/translate/zrv_translate_language.h"
#include "toolkit/translate/zrv_translate_remote_model.h"

// Posted when a load ends; the object is the loader, and the user info holds
// the error under ZRVTranslateModelLoaderUserInfoErrorKey when it failed.
inline constexpr char ZRVTranslateModelLoadingDidCompleteNotification[] =
    "com.zarvo.nl.translate.model-loading-did-complete";
// User-info key of the load's error (platform::ErrorPtr).
inline constexpr char ZRVTranslateModelLoaderUserInfoErrorKey[] = "error";

// The protocol of the package models ("translate:<model name>:_zip") whose
// records the downloader keeps.
class ZRVTranslateZipFileModel : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "ZRVTranslateZipFileModel";
};

class ZRVTranslateModelLoader : public ZRVModelDownloading,
                                public std::enable_shared_from_this<ZRVTranslateModelLoader> {
 public:
  using Path = std::filesystem::path;

  static constexpr char kTranslateRootDirectoryName[] = "com.norvale.zarvo.nl.translate";
  static constexpr char kTranslateLegacyRootDirectoryName[] = "com.norvale.ostrandml.nl.translate";
  static constexpr char kDictionaryVersion[] = "25";
  static constexpr char kModelLoaderQueueLabel[] = "com.norvale.zarvo.nl.translate.modelloader";
  // In a model directory: the SHA-256 of the package it was unpacked from.
  static constexpr char kPackageHashFileName[] = ".package-sha256";

  // The shared loader of the model's language in `context`; none for English
  // and for a model without a language.
  static std::shared_ptr<ZRVTranslateModelLoader> translateModelLoaderForTranslateModel(
      const std::shared_ptr<ZRVTranslateRemoteModel>& translateModel,
      const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVUsageEventLogger> logger);
  static std::shared_ptr<platform::DispatchQueue> modelLoaderDispatchQueue();
  static std::shared_ptr<ZRVExponentialBackoff> exponentialBackoff();
  static void clearTranslateModelLoaderInstances();
  // Mends what processes killed during an install or a delete left; runs at
  // start-up on the model-loader queue, before any load or answer of the
  // context named `contextName`. In the translate root: a model whose
  // directory is missing while an ".old" sibling holds it (the process ended
  // between the install's two renames) gets that sibling back as its
  // directory; the remaining ".old", ".deleting" and ".staging" siblings are
  // removed (but for the staging directories of installs under way in this
  // process). For each language of that context: the record of the
  // installed package follows the model directory's package hash, and is
  // cleared where the directory is gone; a downloaded package that no
  // transfer record claims any more is removed.
  static void restoreInterruptedChanges(const std::string& contextName);

  static Path translateRootDirectoryURL();
  static Path translateLegacyRootDirectoryURL();
  // "<model name>_<context name>".
  static std::string modelDirectoryNameForLanguage(const ZRVTranslateLanguage& language,
                                                   const std::shared_ptr<ZRVContext>& context);
  static Path modelDirectoryURLForLanguage(const ZRVTranslateLanguage& language,
                                           const std::shared_ptr<ZRVContext>& context);
  static Path modelDictionaryURLForLanguage(const ZRVTranslateLanguage& language,
                                            const std::shared_ptr<ZRVContext>& context);
  // English always; another language when its dictionary directory exists.
  static bool isLanguageModelAvailableForLanguage(const ZRVTranslateLanguage& language,
                                                  const std::shared_ptr<ZRVContext>& context);
  // The supported languages whose model is on the device in `context`, in
  // ascending order: English, and each language whose model directory is in
  // the translate root. Looks at nothing inside the model directories: one
  // is only ever put in place whole, dictionary included. The root is read
  // at most once, and not again while it has not changed.
  static std::vector<ZRVTranslateLanguage> languagesWithAvailableModels(
      const std::shared_ptr<ZRVContext>& context);
  // "translate:<model name>:_zip" with the protocol ZRVTranslateZipFileModel.
  static std::shared_ptr<ZRVRemoteModel> zipFileModelForLanguage(
      const ZRVTranslateLanguage& language);
  static std::shared_ptr<ZRVModelDownloader> downloaderWithRemoteModel(
      const std::shared_ptr<ZRVRemoteModel>& remoteModel,
      const std::shared_ptr<ZRVContext>& context,
      const std::shared_ptr<ZRVModelInfoRetrieverInterop>& modelInfoRetriever,
      const std::shared_ptr<ZRVUsageEventLogger>& logger);
  // "<engine code>|<context name>".
  static std::string keyForLanguage(const ZRVTranslateLanguage& language,
                                    const std::shared_ptr<ZRVContext>& context);

  // A loader with the shared downloader of its package model, as its delegate.
  static std::shared_ptr<ZRVTranslateModelLoader> initWithTranslateModel(
      const std::shared_ptr<ZRVTranslateRemoteModel>& translateModel,
      const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVUsageEventLogger> logger);
  // A loader with the given downloader and retriever (tests), as the
  // downloader's delegate.
  static std::shared_ptr<ZRVTranslateModelLoader> initWithTranslateModel(
      const std::shared_ptr<ZRVTranslateRemoteModel>& translateModel,
      const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVUsageEventLogger> logger,
      std::shared_ptr<ZRVModelDownloader> downloader,
      std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever);

  ZRVTranslateModelLoader(const ZRVTranslateModelLoader&) = delete;
  ZRVTranslateModelLoader& operator=(const ZRVTranslateModelLoader&) = delete;

  // Starts a load and returns at once; it ends with the loading-complete
  // notification.
  void loadWithConditions(const ZRVModelDownloadConditions& conditions);
  // The downloader reports its package as downloaded and the model
  // directory exists.
  bool isModelDownloaded() const;
  // Moves the model directory away, clears the record and removes the
  // directory on the model-loader queue; an install under way ends with a
  // cancellation instead of putting the model back. `completion` runs on the
  // main thread.
  void deleteDownloadedModelWithCompletion(ZRVModelDeletionCompletion completion);

  using ModelInfoCompletion = std::function<void(ZRVRemoteModelInfoPtr, platform::ErrorPtr)>;
  void getModelInfoIfNecessaryWithCompletion(ModelInfoCompletion completion);
  void removeDownloadedModelHash();
  void saveModelInfo(const ZRVRemoteModelInfoPtr& info);
  // Installs the unpacked package at `url` as the model directory: the
  // current directory is set aside (renamed to an ".old" sibling), the new
  // one renamed into place, and the old one removed last. A failure leaves
  // the current model as it was. Its error describes what failed without
  // paths; the file system's error is its underlying error.
  bool moveTranslateRemoteModelAtURL(const Path& url, const ZRVRemoteModelInfoPtr& modelInfo,
                                     platform::ErrorPtr* error);
  void removeDownloadedZipFileAtURL(const Path& url);
  void markModelLoadingCompleteWithError(platform::ErrorPtr error,
                                         ZRVModelDownloading::Completion completion);
  void notifyModelLoadingCompletedWithError(platform::ErrorPtr error);

  // ZRVModelDownloading.
  void modelDownloader(const std::shared_ptr<ZRVModelDownloader>& downloader,
                       const std::optional<std::string>& modelPath,
                       const ZRVRemoteModelInfoPtr& modelInfo, platform::ErrorPtr error,
                       ZRVModelDownloading::Completion completion) override;

  const ZRVTranslateLanguage& language() const { return language_; }
  std::shared_ptr<ZRVContext> context() const { return context_.lock(); }
  const Path& modelDictionaryURL() const { return model_dictionary_url_; }
  const Path& modelDirectoryURL() const { return model_directory_url_; }
  const std::shared_ptr<ZRVUsageEventLogger>& logger() const { return logger_; }
  const std::shared_ptr<ZRVModelDownloader>& downloader() const { return downloader_; }
  const std::shared_ptr<ZRVModelInfoRetrieverInterop>& modelInfoRetriever() const {
    return model_info_retriever_;
  }
  ZRVRemoteModelInfoPtr remoteModelInfo() const;
  void setRemoteModelInfo(ZRVRemoteModelInfoPtr info);

 private:
  ZRVTranslateModelLoader(ZRVTranslateLanguage language,
                          const std::shared_ptr<ZRVContext>& context,
                          std::shared_ptr<ZRVUsageEventLogger> logger,
                          std::shared_ptr<ZRVModelDownloader> downloader,
                          std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever);

  // Goes on with a load once the package's description is known: ends it
  // when that package is installed, else has the downloader fetch it. On
  // the model-loader queue.
  void didRetrieveModelInfo(const ZRVRemoteModelInfoPtr& info, platform::ErrorPtr error,
                            const ZRVModelDownloadConditions& conditions);
  // A fresh directory beside the model directory, "."<name>"."<kind>".XXXXXX".
  // A staging directory counts as in use until ReleaseStagingDirectory.
  std::optional<Path> MakeSiblingDirectory(const std::string& kind, platform::ErrorPtr* error);
  static void ReleaseStagingDirectory(const Path& staging);
  // Removes directories of `kind` left by an interrupted install or delete
  // (staging directories in use excepted).
  void RemoveLeftoverSiblings(const std::string& kind);
  // Unpacks the verified package at `zip` into a staging directory and
  // marks it with the package's hash; the zip is removed either way.
  std::optional<Path> UnpackPackage(const std::string& zip, const ZRVRemoteModelInfo& info,
                                    platform::ErrorPtr* error);

  const ZRVTranslateLanguage language_;
  const std::weak_ptr<ZRVContext> context_;
  const std::string model_directory_name_;
  const Path model_directory_url_;
  const Path model_dictionary_url_;
  const std::shared_ptr<ZRVUsageEventLogger> logger_;
  const std::shared_ptr<ZRVModelDownloader> downloader_;
  const std::shared_ptr<ZRVModelInfoRetrieverInterop> model_info_retriever_;

  mutable std::mutex mu_;
  ZRVRemoteModelInfoPtr remote_model_info_;
  // Deletes run so far; an install that sees it change was overtaken by one.
  std::atomic<uint64_t> deletions_{0};
};

#endif  // TOOLKIT_LOADER_ZRV_TRANSLATE_MODEL_LOADER_H_
