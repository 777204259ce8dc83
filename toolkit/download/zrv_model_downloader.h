// The model downloader: fetches one model package over HTTP and hands it,
// verified, to its delegate.
//
// There is one downloader per context and remote model. It keeps the hashes
// of the installed ("downloaded_hash") and the in-flight ("pending_hash")
// package in user defaults, refuses packages recorded as invalid or
// incompatible, refuses a transfer without a download URL (no model server
// is configured), checks free space (five times the package size), downloads
// from the primary address and, after an HTTP-status failure, once from the
// fallback address, and verifies the file's SHA-256 before the delegate sees
// it. A transfer is stopped once it passes the declared size (or a ceiling,
// for a package without one) or would leave less than a reserve of the free
// space. When the delegate is done it completes the progress and posts the
// model-download notification.
#ifndef TOOLKIT_DOWNLOAD_ZRV_MODEL_DOWNLOADER_H_
#define TOOLKIT_DOWNLOAD_ZRV_MODEL_DOWNLOADER_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/foundation/error.h"
#include "platform/foundation/progress.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/http_fetcher.h"
#include "toolkit/core/zrv_context.h"
#include "toolkit/download/zrv_usage_event_logger.h"
#include "toolkit/model/zrv_model_hasher.h"
#include "toolkit/model/zrv_model_preferences_manager.h"
#include "toolkit/model/zrv_remote_model.h"

class ZRVModelDownloader;

using ZRVRemoteModelInfoPtr = std::shared_ptr<const ZRVRemoteModelInfo>;

// The delegate of a downloader: receives every outcome.
class ZRVModelDownloading {
 public:
  // Called exactly once by the delegate when it has dealt with an outcome,
  // with the error the outcome ended with (none on success).
  using Completion = std::function<void(platform::ErrorPtr error)>;

  virtual ~ZRVModelDownloading() = default;

  // `modelPath` is the verified package file (absent when nothing was
  // transferred), `modelInfo` its description (absent on some failures).
  virtual void modelDownloader(const std::shared_ptr<ZRVModelDownloader>& downloader,
                               const std::optional<std::string>& modelPath,
                               const ZRVRemoteModelInfoPtr& modelInfo, platform::ErrorPtr error,
                               Completion completion) = 0;
};

// Supplies the description (URLs, SHA-256, size) of a remote model. A
// description without a download URL still says which package is current;
// the downloader answers for it as long as no transfer is needed.
class ZRVModelInfoRetrieverInterop {
 public:
  // Either an info and no error, or no info and an error.
  using Completion = std::function<void(ZRVRemoteModelInfoPtr info, platform::ErrorPtr error)>;

  virtual ~ZRVModelInfoRetrieverInterop() = default;

  // Answers once on `callbackQueue`.
  virtual void retrieveModelInfo(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                                 std::shared_ptr<platform::DispatchQueue> callbackQueue,
                                 Completion completion) = 0;
};

// Free bytes of the file system holding a path; none when unknown.
using ZRVFreeSpaceSource = std::function<std::optional<uint64_t>(const std::filesystem::path&)>;

class ZRVModelDownloader : public std::enable_shared_from_this<ZRVModelDownloader> {
 public:
  // Record names under modelDownloadKeyStringWithName().
  static constexpr char kDownloadedHashRecord[] = "downloaded_hash";
  static constexpr char kPendingHashRecord[] = "pending_hash";
  static constexpr char kSessionConfigRecord[] = "session_config";
  static constexpr char kSessionConfigFallbackRecord[] = "session_config_fallback";
  // Quality of service "user initiated" of the operation queue.
  static constexpr int kUserInitiatedQualityOfService = 25;
  // Request time-out of package downloads, in seconds.
  static constexpr double kRequestTimeout = 30;
  // The most a package whose description gives no size may transfer: well
  // above any real package, so that a server sending without end is cut off
  // long before the disk is full.
  static constexpr uint64_t kDefaultMaximumPackageBytes = uint64_t{4} << 30;
  // What a transfer leaves of the free space: this much, or half of it on a
  // disk with less than twice this much free.
  static constexpr uint64_t kFreeSpaceReserve = uint64_t{64} << 20;

  // The shared downloader of `remoteModel` in `context`, created on first
  // request; later callers get the first retriever.
  static std::shared_ptr<ZRVModelDownloader> downloaderForRemoteModel(
      const std::shared_ptr<ZRVRemoteModel>& remoteModel,
      const std::shared_ptr<ZRVContext>& context,
      std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever);
  static void clearModelDownloaderInstances();
  static void clearInvalidRemoteModels();
  static std::set<std::string> invalidRemoteModels();

  static platform::URLRequest URLRequestWithURL(
      const std::string& url, const std::optional<std::map<std::string, std::string>>& headers);

  // Creates the collaborators: a fresh hasher and fetcher service, the shared
  // preferences manager and the standard user defaults.
  ZRVModelDownloader(std::shared_ptr<ZRVRemoteModel> remoteModel,
                     std::shared_ptr<ZRVContext> context,
                     std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever);

  // Designated initializer. `freeSpaceSource` (default: the file system's
  // free space) and `temporaryDirectory` (default: the app's temporary
  // directory) let tests replace the device.
  ZRVModelDownloader(std::shared_ptr<ZRVRemoteModel> remoteModel,
                     std::shared_ptr<ZRVContext> context,
                     std::shared_ptr<ZRVUsageEventLogger> logger,
                     std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever,
                     std::shared_ptr<ZRVModelHasher> hasher,
                     std::shared_ptr<ZRVModelPreferencesManager> preferencesManager,
                     std::shared_ptr<platform::HTTPFetcherService> fetcherService,
                     std::shared_ptr<platform::UserDefaults> userDefaults,
                     ZRVFreeSpaceSource freeSpaceSource = nullptr,
                     std::filesystem::path temporaryDirectory = {});

  // Removes "pending_hash" and stops every fetcher of the fetcher service.
  ~ZRVModelDownloader();

  ZRVModelDownloader(const ZRVModelDownloader&) = delete;
  ZRVModelDownloader& operator=(const ZRVModelDownloader&) = delete;

  // Queues a download request and returns the progress it acts on. The
  // outcome reaches the delegate; a request for a package whose transfer is
  // already running joins that transfer and gets no report of its own.
  std::shared_ptr<platform::Progress> downloadRemoteModelWithConditions(
      const ZRVModelDownloadConditions& conditions);

  // Whether "downloaded_hash" is a non-empty text (read on the caller's thread).
  bool isRemoteModelDownloaded() const;
  // The "downloaded_hash" text.
  std::optional<std::string> downloadedModelHash() const;

  // Record changes, each queued on the operation queue.
  void saveRemoteModelInfo(const ZRVRemoteModelInfoPtr& info);
  void invalidateDownloadedModelHash();
  void removeDownloadedModelHash();
  void saveIncompatibleRemoteModelInfo(const ZRVRemoteModelInfoPtr& info,
                                       platform::ErrorPtr validationError);

  // "com.norvale.ostrand.ml.cloud.<bundle id>.<context>.<model id>.<name>".
  std::string modelDownloadKeyStringWithName(const std::string& name) const;
  // The same for the model `modelIdentifier` in the context `contextName`,
  // for work on the records before any downloader of them exists.
  static std::string modelDownloadKeyString(const std::string& contextName,
                                            const std::string& modelIdentifier,
                                            const std::string& name);

  // The destination file of transfers: "orvml_model__<context>__<model id>"
  // in the downloader's private directory under the temporary directory.
  std::filesystem::path downloadedModelTempFileURL() const;
  // The same under the app's temporary directory, for the model
  // `modelIdentifier` in the context `contextName`.
  static std::filesystem::path downloadedModelTempFileURL(const std::string& contextName,
                                                          const std::string& modelIdentifier);
  // That file's directory and name apart, for sweeps that list the
  // directory once instead of looking up each model's file.
  static std::filesystem::path downloadedModelsDirectoryURL();
  static std::string downloadedModelTempFileName(const std::string& contextName,
                                                 const std::string& modelIdentifier);

  platform::URLSessionConfiguration sessionConfigurationWithConditions(
      const ZRVModelDownloadConditions& conditions, bool isFallbackDownloadURL) const;

  // The free-space test: fails only when `size` is at least 1, the free
  // space is known and at least 1, and the free space is less than five
  // times `size`.
  bool isDiskSpaceAvailableToDownloadModelWithSize(int64_t size) const;

  // Removes the partial files that transfers of an earlier process left in
  // the download directory under the app's temporary directory.
  static void removeStalePartialDownloads();
  // Once the package is installed: removes what transfers of this model
  // left in the download directory (the downloaded package, and partial
  // files no transfer is writing), unless a transfer of this downloader is
  // under way or handing its package over. Queued on the operation queue;
  // a package handed over and installed is followed by it on its own.
  // Once the leftovers are removed, later calls do nothing until a transfer
  // of this downloader begins: every translation's load passes here.
  void removeDownloadLeftovers();

  const std::shared_ptr<ZRVRemoteModel>& remoteModel() const { return remote_model_; }
  const std::shared_ptr<ZRVContext>& context() const { return context_; }
  std::shared_ptr<platform::Progress> progress() const;
  // None installs a fresh discrete progress of one unit; whatever is
  // installed is made not cancellable.
  void setProgress(std::shared_ptr<platform::Progress> progress);
  // kDefaultMaximumPackageBytes unless changed (tests lower it).
  uint64_t maximumPackageBytes() const;
  void setMaximumPackageBytes(uint64_t bytes);
  std::optional<double> maxRetryInterval() const;
  void setMaxRetryInterval(std::optional<double> seconds);
  std::shared_ptr<ZRVModelDownloading> delegate() const;
  void setDelegate(std::weak_ptr<ZRVModelDownloading> delegate);
  bool isExplicitDownload() const { return is_explicit_download_; }
  void setIsExplicitDownload(bool explicitDownload) { is_explicit_download_ = explicitDownload; }
  const std::shared_ptr<ZRVModelInfoRetrieverInterop>& modelInfoRetriever() const {
    return model_info_retriever_;
  }
  const std::shared_ptr<platform::UserDefaults>& userDefaults() const { return user_defaults_; }
  const std::shared_ptr<platform::HTTPFetcherService>& fetcherService() const {
    return fetcher_service_;
  }
  std::shared_ptr<platform::HTTPFetcher> currentDownloadFetcher() const;
  const std::shared_ptr<platform::OperationQueue>& downloaderSerialOperationQueue() const {
    return operation_queue_;
  }
  const std::shared_ptr<platform::DispatchQueue>& downloaderDispatchQueue() const {
    return dispatch_queue_;
  }
  const std::shared_ptr<platform::DispatchQueue>& hasherCallbackSerialQueue() const {
    return hasher_callback_queue_;
  }

  // The most bytes a transfer of `info`'s package may write: its declared
  // size plus a margin, or maximumPackageBytes() without one, and no more
  // than the free space less its reserve (then `bySpace`).
  struct TransferLimit {
    std::optional<uint64_t> bytes;
    bool bySpace = false;
  };
  TransferLimit transferLimitForModelInfo(const ZRVRemoteModelInfo& info) const;

 private:
  // Decides whether and what to transfer, on the dispatch queue.
  void downloadModelIfNeeded(const ZRVModelDownloadConditions& conditions,
                             const ZRVRemoteModelInfoPtr& info);
  // removeDownloadLeftovers on the operation queue.
  void RemoveDownloadLeftoversNow();
  // The transfer and its end, on the dispatch queue.
  void beginModelDownload(const std::string& url, const ZRVRemoteModelInfoPtr& info,
                          const ZRVModelDownloadConditions& conditions);
  // `outOfSpace`: the transfer was stopped at the free space.
  void didFinishTransfer(const std::shared_ptr<platform::HTTPFetcher>& fetcher,
                         platform::ErrorPtr error, const ZRVRemoteModelInfoPtr& info,
                         const ZRVModelDownloadConditions& conditions, bool isFallback,
                         bool outOfSpace);
  // Verifies the file and reports, blocking the dispatch queue until
  // the hash is known.
  void validateModelAtPath(const std::filesystem::path& path, const ZRVRemoteModelInfoPtr& info);
  // Hashes `path` and waits for the digest; none when it cannot be read.
  std::optional<std::string> HashFileAndWait(const std::filesystem::path& path,
                                             platform::ErrorPtr* error);
  // Reporting to the delegate, and the completion that follows it.
  void notifyModelDownloadCompleted(const std::optional<std::string>& modelPath,
                                    const ZRVRemoteModelInfoPtr& info, platform::ErrorPtr error);
  void markDownloadCompleteWithError(platform::ErrorPtr error);
  // After a handed-over file ended: clears the in-flight state of that
  // transfer when it is still the current one.
  void finishHandover(const std::shared_ptr<platform::HTTPFetcher>& fetcher,
                      const std::optional<std::string>& hash, bool failed);
  // Removes "pending_hash", stops and drops the held fetcher.
  void cancelPendingDownload();
  void reportFailure(platform::ErrorPtr error);
  void removeItemIfExistsAtURL(const std::filesystem::path& url);
  bool isModelInfoIncompatibleWithCurrentApp(const ZRVRemoteModelInfo& info) const;
  std::string invalidModelKey(const std::string& hash) const;
  std::optional<std::string> recordString(const char* name) const;
  void logEvent(const std::string& name, ZRVUsageEventLogger::Fields fields) const;

  const std::shared_ptr<ZRVRemoteModel> remote_model_;
  const std::shared_ptr<ZRVContext> context_;
  const std::string context_name_;
  const std::shared_ptr<ZRVUsageEventLogger> logger_;
  const std::shared_ptr<ZRVModelInfoRetrieverInterop> model_info_retriever_;
  const std::shared_ptr<ZRVModelHasher> hasher_;
  const std::shared_ptr<ZRVModelPreferencesManager> preferences_manager_;
  const std::shared_ptr<platform::HTTPFetcherService> fetcher_service_;
  const std::shared_ptr<platform::UserDefaults> user_defaults_;
  const ZRVFreeSpaceSource free_space_source_;
  const std::filesystem::path temporary_directory_;
  const std::shared_ptr<platform::DispatchQueue> dispatch_queue_;
  const std::shared_ptr<platform::OperationQueue> operation_queue_;
  const std::shared_ptr<platform::DispatchQueue> hasher_callback_queue_;
  bool is_explicit_download_ = false;

  mutable std::mutex mu_;
  std::shared_ptr<platform::Progress> progress_;
  std::optional<double> max_retry_interval_;
  uint64_t maximum_package_bytes_ = kDefaultMaximumPackageBytes;
  std::weak_ptr<ZRVModelDownloading> delegate_;
  std::shared_ptr<platform::HTTPFetcher> current_download_fetcher_;
  // Transfers begun, and how many had begun when the leftovers were last
  // removed (none removed yet: kNeverRemoved).
  static constexpr uint64_t kNeverRemoved = UINT64_MAX;
  std::atomic<uint64_t> transfers_begun_{0};
  std::atomic<uint64_t> leftovers_removed_at_{kNeverRemoved};
};

#endif  // TOOLKIT_DOWNLOAD_ZRV_MODEL_DOWNLOADER_H_
