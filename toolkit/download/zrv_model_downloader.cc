/*
 * Fetches a remote model package, checks its SHA-256 and hands the file to a delegate, with one
 * shared downloader per context and model. A request is queued, the model info is retrieved, and
 * downloadModelIfNeeded then reuses a file, joins a running transfer, refuses, or starts a new
 * one. A finished transfer goes through didFinishTransfer and validateModelAtPath to
 * notifyModelDownloadCompleted, whose completion closes the handover and posts the outcome. The
 * pending and downloaded hashes live in user defaults, while the current fetcher lives in memory
 * under mu_. Record changes mostly run on one serial queue, so each request sees the result of the
 * one before.
 */
#include "toolkit/download/zrv_model_downloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <utility>

#include <glog/logging.h>

#include "absl/strings/str_format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/common/zrv_progress.h"
#include "toolkit/common/zrv_utilities.h"
#include "toolkit/model/zrv_file_manager.h"
#include "toolkit/model/zrv_model_manager.h"

namespace fs = std::filesystem;
using platform::ErrorPtr;

namespace {

// Names both the serial dispatch queue and the operation queue built on it, since the two form one
// line of execution.
constexpr char kQueueLabel[] = "com.norvale.zarvo.modeldownloading";
constexpr char kHashCallbackQueueLabel[] = "com.norvale.zarvo.modeldownloading.hashcallback";
// Transfers land in this directory of the temporary directory, which only
// the app's user may enter.
constexpr char kPrivateDirectoryName[] = "com.norvale.zarvo.modeldownloads";
// How much longer than the size the profile gives a package may arrive before
// its transfer is stopped.
constexpr uint64_t kDownloadSizeMargin = uint64_t{1} << 20;

constexpr char kIncompatibleDescription[] =
    "The requested model is incompatible with the current app.";
constexpr char kInvalidDescription[] = "The requested model is invalid.";
constexpr char kNoSpaceDescription[] =
    "Failed to download model because there wasn't enough disk space available on the device.";
constexpr char kServerDescription[] = "Failed to download the model from the server.";
constexpr char kNoServerDescription[] =
    "Failed to download the model because no model server address is configured.";
constexpr char kHashMismatchDescription[] = "The SHA-256 of the downloaded model is invalid.";
constexpr char kCancelledDescription[] =
    "Failed to download model because the request was canceled.";
constexpr char kSelfNilDescription[] = "Failed to download model because self is nil.";

// Guards Table(). The mutex and the map are allocated once and not freed, so they remain usable
// while other statics are destroyed at exit.
std::mutex& TableMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}
std::map<std::string, std::shared_ptr<ZRVModelDownloader>>& Table() {
  static auto* table = new std::map<std::string, std::shared_ptr<ZRVModelDownloader>>();
  return *table;
}
// Guards InvalidSet(), which all downloaders share. It is separate from TableMutex(), so looking
// up a downloader does not wait for work on the invalid set.
std::mutex& InvalidMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}
std::set<std::string>& InvalidSet() {
  static auto* set = new std::set<std::string>();
  return *set;
}

std::string ContextName(const std::shared_ptr<ZRVContext>& context) {
  return context == nullptr ? std::string() : context->name();
}

// Gives log lines a printable text for a null error, which dereferencing it could not.
std::string Describe(const ErrorPtr& error) {
  return error == nullptr ? "(null)" : error->localizedDescription();
}

// Turns the out-parameter style of zrv_saveDownloadErrorWithCode into a return value, so an error
// can be built inside an expression.
ErrorPtr DownloadError(int64_t code, const std::string& description) {
  ErrorPtr error;
  zrv_saveDownloadErrorWithCode(code, description, &error);
  return error;
}

// A file name part made only of harmless characters, so that a model
// identifier can never reach outside the download directory.
std::string FileNamePart(const std::string& text) {
  // Replaces every other character with an underscore, one for one: "a/b c" becomes "a_b_c". Dots
  // are kept, which is harmless because the part is only used behind a fixed prefix and so cannot
  // form a ".." path component by itself.
  std::string out = text;
  for (char& c : out) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-' || c == ':';
    if (!plain) c = '_';
  }
  return out;
}

// For context "main" and model "a/b" the name is "orvml_model__main__a_b". It holds no hash, so
// successive packages of one model use the same file, and callers must compare digests to know
// which package is there.
std::string DownloadedModelFileName(const std::string& contextName,
                                   const std::string& modelIdentifier) {
  return absl::StrFormat("orvml_model__%s__%s", FileNamePart(contextName),
                         FileNamePart(modelIdentifier));
}

fs::path DownloadedModelFile(const fs::path& temporaryDirectory, const std::string& contextName,
                             const std::string& modelIdentifier) {
  return temporaryDirectory / kPrivateDirectoryName /
         DownloadedModelFileName(contextName, modelIdentifier);
}

// Creates `dir` (mode 0700) when missing and checks that it is a real
// directory of this user that nobody else may write to.
bool EnsurePrivateDirectory(const fs::path& dir, ErrorPtr* error) {
  // On failure the error has been filled in, and the caller must not write into the directory.
  if (!platform::FileManager::CreateDirectories(dir, error)) return false;
  struct stat st;
  // lstat does not follow links, so a symbolic link in this place shows up as a link and fails the
  // directory test below instead of being judged by its target.
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = platform::FileManager::PosixError(errno, "cannot inspect", dir);
    return false;
  }
  // The mask 0022 covers the write bits of group and others: mode 0755 passes, 0775 does not. The
  // owner must be the effective user, since another owner could change the mode later.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) {
    *error = platform::FileManager::PosixError(EPERM, "refusing unsafe download directory", dir);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared instances and the invalid set.

std::shared_ptr<ZRVModelDownloader> ZRVModelDownloader::downloaderForRemoteModel(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel, const std::shared_ptr<ZRVContext>& context,
    std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever) {
  // The key is context and model, as in "main|ocr". A later call with the same key gets the
  // existing downloader, and the retriever passed with that call is ignored.
  std::string key = absl::StrFormat("%s|%s", ContextName(context),
                                    remoteModel ? remoteModel->identifier() : std::string());
  std::lock_guard<std::mutex> lock(TableMutex());
  // The slot is a reference into the map, so the lock has to be held until it has been filled and
  // copied into the result. That also keeps two threads from creating two downloaders for one key.
  std::shared_ptr<ZRVModelDownloader>& slot = Table()[key];
  if (slot == nullptr) {
    slot = std::make_shared<ZRVModelDownloader>(remoteModel, context, std::move(modelInfoRetriever));
  }
  return slot;
}

void ZRVModelDownloader::clearModelDownloaderInstances() {
  std::map<std::string, std::shared_ptr<ZRVModelDownloader>> old;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    // The destructor writes user defaults and stops fetchers. Swapping the map out keeps that work
    // from running under TableMutex(). A downloader that someone else still holds lives on, but
    // later lookups create a new one.
    old.swap(Table());
  }
  // The downloaders go away here, outside the lock.
}

// Lets packages that were marked as invalid be requested again.
void ZRVModelDownloader::clearInvalidRemoteModels() {
  std::lock_guard<std::mutex> lock(InvalidMutex());
  InvalidSet().clear();
}

std::set<std::string> ZRVModelDownloader::invalidRemoteModels() {
  std::lock_guard<std::mutex> lock(InvalidMutex());
  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  return InvalidSet();
}

platform::URLRequest ZRVModelDownloader::URLRequestWithURL(
    const std::string& url, const std::optional<std::map<std::string, std::string>>& headers) {
  platform::URLRequest request;
  request.URL = url;
  if (headers.has_value()) {
    for (const auto& [name, value] : *headers) request.allHTTPHeaderFields[name] = value;
  }
  return request;
}

// ---------------------------------------------------------------------------
// Creation and release.

ZRVModelDownloader::ZRVModelDownloader(
    std::shared_ptr<ZRVRemoteModel> remoteModel, std::shared_ptr<ZRVContext> context,
    std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever)
    : ZRVModelDownloader(std::move(remoteModel), std::move(context),
                         std::make_shared<ZRVUsageEventLogger>(), std::move(modelInfoRetriever),
                         std::make_shared<ZRVModelHasher>(),
                         ZRVModelPreferencesManager::sharedManager(),
                         platform::HTTPFetcherService::Create(),
                         platform::UserDefaults::standardUserDefaults()) {}

// Collaborators passed as null are replaced by defaults, except for the model, the context and the
// retriever. A missing retriever is reported as a failure when a download is requested.
// context_name_ reads context_ because the parameter has been moved from by then, and
// operation_queue_ needs dispatch_queue_, so the members read must be declared before those that
// use them.
ZRVModelDownloader::ZRVModelDownloader(
    std::shared_ptr<ZRVRemoteModel> remoteModel, std::shared_ptr<ZRVContext> context,
    std::shared_ptr<ZRVUsageEventLogger> logger,
    std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever,
    std::shared_ptr<ZRVModelHasher> hasher,
    std::shared_ptr<ZRVModelPreferencesManager> preferencesManager,
    std::shared_ptr<platform::HTTPFetcherService> fetcherService,
    std::shared_ptr<platform::UserDefaults> userDefaults, ZRVFreeSpaceSource freeSpaceSource,
    fs::path temporaryDirectory)
    : remote_model_(std::move(remoteModel)),
      context_(std::move(context)),
      context_name_(ContextName(context_)),
      logger_(logger ? std::move(logger) : std::make_shared<ZRVUsageEventLogger>()),
      model_info_retriever_(std::move(modelInfoRetriever)),
      hasher_(hasher ? std::move(hasher) : std::make_shared<ZRVModelHasher>()),
      preferences_manager_(preferencesManager ? std::move(preferencesManager)
                                              : ZRVModelPreferencesManager::sharedManager()),
      fetcher_service_(fetcherService ? std::move(fetcherService)
                                      : platform::HTTPFetcherService::Create()),
      user_defaults_(userDefaults ? std::move(userDefaults)
                                  : platform::UserDefaults::standardUserDefaults()),
      free_space_source_(freeSpaceSource ? std::move(freeSpaceSource)
                                         : [](const fs::path& path) {
                                             // No error is asked for here. An unknown amount of
                                             // free space comes back without a value, and the
                                             // space checks then let the download go on.
                                             return ZRVFileManager::freeSpaceSizeForDirectoryAtPath(
                                                 path, nullptr);
                                           }),
      temporary_directory_(temporaryDirectory.empty() ? platform::FileManager::TemporaryDirectory()
                                                      : std::move(temporaryDirectory)),
      dispatch_queue_(platform::CreateSerialQueue(kQueueLabel)),
      operation_queue_(platform::OperationQueue::Create(kQueueLabel, dispatch_queue_)),
      hasher_callback_queue_(platform::CreateSerialQueue(kHashCallbackQueueLabel)) {
  operation_queue_->setQualityOfService(kUserInitiatedQualityOfService);
  fetcher_service_->setSessionDelegateQueue(operation_queue_);
  // Installs a fresh progress object, so downloadRemoteModelWithConditions can dereference
  // progress_ without a null test.
  setProgress(nullptr);
}

ZRVModelDownloader::~ZRVModelDownloader() {
  // The transfer ends with this object, so its pending record must go too. A process that is
  // killed does not get here, which is why downloadModelIfNeeded also deals with records that no
  // fetcher stands behind.
  user_defaults_->removeObjectForKey(modelDownloadKeyStringWithName(kPendingHashRecord));
  fetcher_service_->stopAllFetchers();
}

// ---------------------------------------------------------------------------
// Properties.

std::shared_ptr<platform::Progress> ZRVModelDownloader::progress() const {
  std::lock_guard<std::mutex> lock(mu_);
  return progress_;
}

void ZRVModelDownloader::setProgress(std::shared_ptr<platform::Progress> progress) {
  // Null stands for a new progress of one unit. Cancelling is turned off on a progress supplied by
  // the caller as well.
  if (progress == nullptr) progress = platform::Progress::discreteProgressWithTotalUnitCount(1);
  progress->setCancellable(false);
  std::lock_guard<std::mutex> lock(mu_);
  progress_ = std::move(progress);
}

uint64_t ZRVModelDownloader::maximumPackageBytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return maximum_package_bytes_;
}

// Used as the length limit for packages whose info gives no positive size. A transfer reads it
// once when it begins, so a change affects later transfers only.
void ZRVModelDownloader::setMaximumPackageBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  maximum_package_bytes_ = bytes;
}

std::optional<double> ZRVModelDownloader::maxRetryInterval() const {
  std::lock_guard<std::mutex> lock(mu_);
  return max_retry_interval_;
}

// No value turns retries off for later transfers. A value of zero or less keeps them on with the
// default interval chosen in beginModelDownload.
void ZRVModelDownloader::setMaxRetryInterval(std::optional<double> seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  max_retry_interval_ = seconds;
}

std::shared_ptr<ZRVModelDownloading> ZRVModelDownloader::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The delegate is held weakly, so this returns null once its owner has let go of it. The
  // returned pointer keeps it alive for the length of a call.
  return delegate_.lock();
}

void ZRVModelDownloader::setDelegate(std::weak_ptr<ZRVModelDownloading> delegate) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<platform::HTTPFetcher> ZRVModelDownloader::currentDownloadFetcher() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_download_fetcher_;
}

std::string ZRVModelDownloader::modelDownloadKeyStringWithName(const std::string& name) const {
  return modelDownloadKeyString(context_name_,
                                remote_model_ ? remote_model_->identifier() : std::string(), name);
}

std::string ZRVModelDownloader::modelDownloadKeyString(const std::string& contextName,
                                                       const std::string& modelIdentifier,
                                                       const std::string& name) {
  // Builds the user defaults key, as in "com.norvale.ostrand.ml.cloud.<bundle>.main.ocr.<name>".
  // Background sessions use it as their identifier too. Changing the format would leave the
  // records of earlier runs unread.
  std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::mainBundle();
  return absl::StrFormat("com.norvale.ostrand.ml.cloud.%s.%s.%s.%s",
                         bundle ? bundle->bundleIdentifier() : std::string(), contextName,
                         modelIdentifier, name);
}

fs::path ZRVModelDownloader::downloadedModelTempFileURL() const {
  return DownloadedModelFile(temporary_directory_, context_name_,
                             remote_model_ ? remote_model_->identifier() : std::string());
}

// Uses the platform's temporary directory, whereas the member overload uses the directory given at
// construction. The two agree only if the downloader was created without a directory of its own.
fs::path ZRVModelDownloader::downloadedModelTempFileURL(const std::string& contextName,
                                                        const std::string& modelIdentifier) {
  return DownloadedModelFile(platform::FileManager::TemporaryDirectory(), contextName,
                             modelIdentifier);
}

fs::path ZRVModelDownloader::downloadedModelsDirectoryURL() {
  return platform::FileManager::TemporaryDirectory() / kPrivateDirectoryName;
}

std::string ZRVModelDownloader::downloadedModelTempFileName(const std::string& contextName,
                                                            const std::string& modelIdentifier) {
  return DownloadedModelFileName(contextName, modelIdentifier);
}

std::optional<std::string> ZRVModelDownloader::recordString(const char* name) const {
  return user_defaults_->stringForKey(modelDownloadKeyStringWithName(name));
}

// Looks only at the record, not at any file on disk, and counts an empty string as no record.
bool ZRVModelDownloader::isRemoteModelDownloaded() const {
  std::optional<std::string> hash = recordString(kDownloadedHashRecord);
  return hash.has_value() && !hash->empty();
}

std::optional<std::string> ZRVModelDownloader::downloadedModelHash() const {
  return recordString(kDownloadedHashRecord);
}

// Includes the hash, as in "main|ocr|ab12", so marking one package as invalid does not block a
// different package of the same model.
std::string ZRVModelDownloader::invalidModelKey(const std::string& hash) const {
  return absl::StrFormat("%s|%s|%s", context_name_,
                         remote_model_ ? remote_model_->identifier() : std::string(), hash);
}

void ZRVModelDownloader::logEvent(const std::string& name,
                                  ZRVUsageEventLogger::Fields fields) const {
  // Sets these three fields last, so they replace entries of the same name given by the caller.
  fields["model"] = remote_model_ ? remote_model_->identifier() : std::string();
  fields["context"] = context_name_;
  fields["explicit"] = is_explicit_download_ ? "1" : "0";
  logger_->logEvent(name, fields);
}

// ---------------------------------------------------------------------------
// Download requests.

std::shared_ptr<platform::Progress> ZRVModelDownloader::downloadRemoteModelWithConditions(
    const ZRVModelDownloadConditions& conditions) {
  // Queued work holds only a weak reference, so it does not prolong the downloader's life. If the
  // downloader is gone when the work runs, the request is logged and no delegate is told.
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak, conditions] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 16,
             "Failed to schedule model download because self was nil: %s",
             DownloadError(ZRVDownloadErrorCodeFailed, kSelfNilDescription)->localizedDescription());
      return;
    }
    if (self->model_info_retriever_ == nullptr) {
      self->reportFailure(zrv_internalMLErrorWithDescription("No model info retriever is set."));
      return;
    }
    // The downloader's own serial queue is handed over for the answer, so that the decision below
    // runs in line with the other record changes.
    self->model_info_retriever_->retrieveModelInfo(
        self->remote_model_, self->dispatch_queue_,
        [weak, conditions](ZRVRemoteModelInfoPtr info, ErrorPtr error) {
          std::shared_ptr<ZRVModelDownloader> self = weak.lock();
          if (self == nullptr) {
            ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 19, "%s", kSelfNilDescription);
            return;
          }
          // A retriever may report no error and still give no info. That case gets an error of its
          // own, so the failure does not reach the delegate without one.
          if (error != nullptr || info == nullptr) {
            self->reportFailure(error ? error
                                      : zrv_internalMLErrorWithDescription(
                                            "The model info could not be retrieved."));
            return;
          }
          self->downloadModelIfNeeded(conditions, info);
        });
  });
  std::lock_guard<std::mutex> lock(mu_);
  if (zrv_isCompleted(*progress_)) {
    // setProgress is not used here because it locks mu_, which is already held and cannot be
    // locked twice. A progress that has not completed is returned as it is, so overlapping
    // requests share one object.
    progress_ = platform::Progress::discreteProgressWithTotalUnitCount(1);
    progress_->setCancellable(false);
  }
  return progress_;
}

// ---------------------------------------------------------------------------
// Deciding what to do.

void ZRVModelDownloader::downloadModelIfNeeded(const ZRVModelDownloadConditions& conditions,
                                               const ZRVRemoteModelInfoPtr& info) {
  // Runs on the downloader's queue and blocks it while hashing a file. The tests are ordered and
  // the first that applies ends the request: a leftover file, a transfer to join, an installed
  // package, an incompatible or invalid one, no URL, no space. Only then does a transfer begin.
  const std::optional<std::string>& hash = info->sha256Hash();
  // Without an expected digest nothing could be verified, and the tests
  // below would take the package for installed or in flight.
  if (!hash.has_value() || hash->empty()) {
    reportFailure(zrv_invalidArgumentMLErrorWithDescription(kInvalidDescription));
    return;
  }
  const fs::path temp_file = downloadedModelTempFileURL();
  // Record and fetcher are read together because their combination matters: a record with a
  // fetcher is a live transfer, a record without one is left over.
  std::optional<std::string> pending = recordString(kPendingHashRecord);
  bool holds_fetcher = currentDownloadFetcher() != nullptr;

  // A file that arrived for a transfer of an earlier run and was never
  // reported. It is handed over only when it is exactly the package asked
  // for; anything else is discarded and the package fetched again.
  if (pending.has_value() && !pending->empty() && !holds_fetcher &&
      platform::FileManager::FileExists(temp_file)) {
    ErrorPtr hash_error;
    std::optional<std::string> digest = HashFileAndWait(temp_file, &hash_error);
    if (digest.has_value() && *digest == *hash) {
      // The pending record stays in place here. It is replaced in saveRemoteModelInfo once the
      // package is saved, or dropped in finishHandover if the delegate fails.
      notifyModelDownloadCompleted(temp_file.string(), info, nullptr);
      return;
    }
    ZRVLog(ZRVLogLevelWarning, ZRVLogCodeModelDownloader + 11,
           "Failed to download model with error: %s",
           hash_error ? hash_error->localizedDescription() : kHashMismatchDescription);
    // File and record both go, so the tests below see a clean state and the request can go on to a
    // new transfer.
    removeItemIfExistsAtURL(temp_file);
    cancelPendingDownload();
  }

  // A pending record that no transfer of this process stands behind.
  pending = recordString(kPendingHashRecord);
  if (pending.has_value() && !pending->empty() && currentDownloadFetcher() == nullptr) {
    // Without this, a record "ab12" left by a killed process would match a request for "ab12" in
    // the next test, and the request would wait for a transfer that does not exist.
    cancelPendingDownload();
  }

  // The package is already on its way: that transfer's end reports.
  pending = recordString(kPendingHashRecord);
  if (pending.has_value() && !pending->empty() && *pending == *hash) {
    // Nothing is reported now. Delegate and observers hear of the outcome once, when the running
    // transfer ends. A pending record for another hash does not stop here and is cancelled further
    // down.
    logEvent("model_download_joined", {});
    return;
  }

  // The package is installed.
  if (ZRVAreStringsEqualOrBothEmpty(hash, recordString(kDownloadedHashRecord))) {
    // The requested hash is known to be non-empty at this point, so the both-empty case of the
    // comparison cannot take a missing record for an installed package. The path stays unset
    // unless a verified copy is still in the temporary file.
    std::optional<std::string> path;
    // While a fetcher exists, the temporary file belongs to its transfer and must not be handed
    // over as the installed package.
    if (currentDownloadFetcher() == nullptr && platform::FileManager::FileExists(temp_file)) {
      ErrorPtr ignored;
      std::optional<std::string> digest = HashFileAndWait(temp_file, &ignored);
      if (digest.has_value() && *digest == *hash) path = temp_file.string();
    }
    notifyModelDownloadCompleted(path, info, nullptr);
    return;
  }

  // Recorded as incompatible with this app version.
  if (isModelInfoIncompatibleWithCurrentApp(*info)) {
    ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 7,
           "The new model hash (%s) is incompatible with the current app version (%s).", *hash,
           ZRVModelDownloadUtilities::appVersion());
    reportFailure(DownloadError(ZRVDownloadErrorCodeIncompatible, kIncompatibleDescription));
    return;
  }

  // Recorded as invalid.
  {
    std::lock_guard<std::mutex> lock(InvalidMutex());
    if (InvalidSet().count(invalidModelKey(*hash)) != 0) {
      reportFailure(zrv_invalidArgumentMLErrorWithDescription(kInvalidDescription));
      return;
    }
  }

  // Somewhere to fetch it from, free space, then the transfer.
  if (!info->downloadURL().has_value() || info->downloadURL()->empty()) {
    reportFailure(zrv_mlErrorWithCode_description(ZRVErrorCodeUnavailable, kNoServerDescription));
    return;
  }
  // An info without a size passes as 0, which the check lets through. The real size is tested
  // after the transfer.
  if (!isDiskSpaceAvailableToDownloadModelWithSize(info->size().value_or(0))) {
    reportFailure(
        zrv_mlErrorWithCode_description(ZRVErrorCodeResourceExhausted, kNoSpaceDescription));
    return;
  }
  // A record that is still here belongs to another hash. Its fetcher must be stopped first,
  // because both transfers would write to the same temporary file and beginModelDownload replaces
  // the only member that refers to it.
  if (pending.has_value() && !pending->empty()) cancelPendingDownload();
  beginModelDownload(*info->downloadURL(), info, conditions);
}

bool ZRVModelDownloader::isModelInfoIncompatibleWithCurrentApp(
    const ZRVRemoteModelInfo& info) const {
  // Both the hash and the app version must match the stored pair. A package recorded under version
  // "1.0" is tried again once the app reports "1.1", and a new hash is tried at once.
  std::optional<std::string> stored_hash =
      preferences_manager_->modelHashForIncompatibleModelInfo(info, context_);
  std::optional<std::string> stored_version =
      preferences_manager_->appVersionForIncompatibleModelInfo(info, context_);
  return ZRVAreStringsEqualOrBothEmpty(stored_hash, info.sha256Hash()) &&
         ZRVAreStringsEqualOrBothEmpty(stored_version, ZRVModelDownloadUtilities::appVersion());
}

// Needs no downloader, and therefore cleans the directory below the platform's temporary
// directory, not one given to an instance.
void ZRVModelDownloader::removeStalePartialDownloads() {
  platform::HTTPFetcher::removeStalePartialFilesInDirectory(downloadedModelsDirectoryURL());
}

void ZRVModelDownloader::removeDownloadLeftovers() {
  // leftovers_removed_at_ holds the value of transfers_begun_ at the last removal. With both at 3
  // there is nothing new to remove; the next transfer makes the count 4 and a removal is queued.
  // Testing here keeps repeated calls from filling the queue.
  if (leftovers_removed_at_.load() == transfers_begun_.load()) return;
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    // Loads queued while an earlier removal waited find nothing to do.
    if (self == nullptr || self->leftovers_removed_at_.load() == self->transfers_begun_.load()) {
      return;
    }
    self->RemoveDownloadLeftoversNow();
  });
}

void ZRVModelDownloader::RemoveDownloadLeftoversNow() {
  // Read first: a transfer that begins while the files are removed makes
  // the next call remove them again.
  const uint64_t begun = transfers_begun_.load();
  // A running transfer still needs its files. The count is left unchanged on this path, so a later
  // call tries again.
  if (currentDownloadFetcher() != nullptr) return;
  const fs::path temp_file = downloadedModelTempFileURL();
  removeItemIfExistsAtURL(temp_file);
  // Partial files are removed from the whole directory that the models share, not just for this
  // model.
  platform::HTTPFetcher::removeStalePartialFilesInDirectory(temp_file.parent_path());
  leftovers_removed_at_ = begun;
}

bool ZRVModelDownloader::isDiskSpaceAvailableToDownloadModelWithSize(int64_t size) const {
  // A size that is unknown or could not be read arrives as a value below 1 and does not block the
  // download.
  if (size < 1) return true;
  std::optional<uint64_t> free_space = free_space_source_(temporary_directory_);
  // No figure, or a figure of zero, is taken as unknown and not as a full disk.
  if (!free_space.has_value() || *free_space < 1) return true;
  // 5 * size without overflow: size < 2^63, so 5 * size < 2^66 fits in 128 bits.
  unsigned __int128 needed = static_cast<unsigned __int128>(size) * 5;
  // A package of 100 bytes needs 500 free: 500 passes, 499 fails.
  if (static_cast<unsigned __int128>(*free_space) < needed) {
    ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 12,
           "The model can't be downloaded due to low disk space available.");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Transfer.

ZRVModelDownloader::TransferLimit ZRVModelDownloader::transferLimitForModelInfo(
    const ZRVRemoteModelInfo& info) const {
  // Picks the smaller of two limits: what the package may measure and what the disk can hold.
  // bySpace records which one won, so the end of the transfer can tell a full disk from a package
  // that is too long.
  TransferLimit limit;
  if (info.size().has_value() && *info.size() > 0) {
    const uint64_t size = static_cast<uint64_t>(*info.size());
    // A size of 10,000,000 gives a limit of 11,048,576. The margin is cut down near the top of the
    // range, so the sum cannot wrap around to a small limit.
    limit.bytes = size + std::min(kDownloadSizeMargin, UINT64_MAX - size);
  } else {
    limit.bytes = maximumPackageBytes();
  }
  std::optional<uint64_t> free_space = free_space_source_(temporary_directory_);
  if (free_space.has_value() && *free_space > 0) {
    // The reserve, or the (larger) half of the free space where that is less.
    const uint64_t reserve = std::min(kFreeSpaceReserve, *free_space - *free_space / 2);
    // With 101 bytes free and a larger reserve constant, the reserve is 51 and 50 remain usable.
    // Rounding the reserve up leaves something for the disk even when a single byte is free.
    const uint64_t usable = *free_space - reserve;
    if (usable < *limit.bytes) {
      limit.bytes = usable;
      limit.bySpace = true;
    }
  }
  return limit;
}

// Builds a background session if the conditions allow one, and a default session otherwise.
// beginModelDownload sets the matching flag on the fetcher from the same condition, and the two
// have to agree.
platform::URLSessionConfiguration ZRVModelDownloader::sessionConfigurationWithConditions(
    const ZRVModelDownloadConditions& conditions, bool isFallbackDownloadURL) const {
  platform::URLSessionConfiguration configuration;
  if (conditions.allowsBackgroundDownloading()) {
    // The fallback has its own identifier, so the second attempt does not share a background
    // session with the first.
    configuration = platform::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
        modelDownloadKeyStringWithName(isFallbackDownloadURL ? kSessionConfigFallbackRecord
                                                             : kSessionConfigRecord));
    // The app is not launched in the background just because a transfer has ended.
    configuration.sessionSendsLaunchEvents = false;
  } else {
    configuration = platform::URLSessionConfiguration::defaultSessionConfiguration();
  }
  configuration.allowsCellularAccess = conditions.allowsCellularAccess();
  configuration.timeoutIntervalForRequest = kRequestTimeout;
  return configuration;
}

void ZRVModelDownloader::beginModelDownload(const std::string& url,
                                            const ZRVRemoteModelInfoPtr& info,
                                            const ZRVModelDownloadConditions& conditions) {
  // Counted before anything touches the disk, so even an attempt that fails early makes the next
  // removeDownloadLeftovers call look again.
  ++transfers_begun_;
  // Recognised by comparing URLs. If both URLs are the same, the first attempt already counts as
  // the fallback, and a failing server is not asked a second time.
  const bool is_fallback =
      info->fallbackDownloadURL().has_value() && *info->fallbackDownloadURL() == url;
  const fs::path temp_file = downloadedModelTempFileURL();
  ErrorPtr directory_error;
  if (!EnsurePrivateDirectory(temp_file.parent_path(), &directory_error)) {
    // Clears what an earlier attempt may have recorded, so the next request does not join a
    // transfer that did not start.
    cancelPendingDownload();
    ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 11,
           "Failed to download model with error: %s", Describe(directory_error));
    reportFailure(zrv_mlErrorWithCode_description_underlyingError(
        ZRVErrorCodeUnknown, kServerDescription, directory_error));
    return;
  }

  // What transfers killed with an earlier process left behind.
  platform::HTTPFetcher::removeStalePartialFilesInDirectory(temp_file.parent_path());

  std::shared_ptr<platform::HTTPFetcher> fetcher =
      fetcher_service_->fetcherWithRequest(URLRequestWithURL(url, info->requestHeaders()));
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set before the fetch begins, because didFinishTransfer ignores a fetcher that is not the
    // current one.
    current_download_fetcher_ = fetcher;
  }
  fetcher->setConfiguration(sessionConfigurationWithConditions(conditions, is_fallback));
  fetcher->setUseBackgroundSession(conditions.allowsBackgroundDownloading());
  // Completion is directed to the downloader's queue, where didFinishTransfer can change the
  // records in order with other requests.
  fetcher->setCallbackQueue(dispatch_queue_);
  fetcher->setDestinationFileURL(temp_file);
  // The transfer stops once the package is clearly longer than its profile
  // says, or would not fit on the disk.
  const TransferLimit limit = transferLimitForModelInfo(*info);
  fetcher->setMaximumBodyLength(limit.bytes);
  std::optional<double> max_retry = maxRetryInterval();
  fetcher->setRetryEnabled(max_retry.has_value());
  // Without a value retries are off and the 60 has no effect. A value of 0 means retries with an
  // interval of 60, and 15 means 15.
  fetcher->setMaxRetryInterval(max_retry.has_value() && *max_retry > 0 ? *max_retry : 60);

  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  fetcher->setDownloadProgressBlock([weak](int64_t, int64_t total_written, int64_t expected) {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) return;
    // Looked up on each call, since the progress object can be replaced while a transfer runs.
    std::shared_ptr<platform::Progress> progress = self->progress();
    // A length that is unknown arrives as zero or less and must not become the total.
    if (expected > 0) progress->setTotalUnitCount(expected);
    progress->setCompletedUnitCount(total_written);
  });

  // Written before the fetch so that a request arriving meanwhile can join it, and so that a later
  // run can recognise the file if the process dies. The hash is dereferenced without a test, so
  // callers must pass an info that has one, as downloadModelIfNeeded ensures.
  user_defaults_->setString(*info->sha256Hash(),
                            modelDownloadKeyStringWithName(kPendingHashRecord));
  logEvent("model_download_started", {{"fallback", is_fallback ? "1" : "0"}});
  // The handler carries its own fetcher, so didFinishTransfer can compare it with the current one,
  // and the limit, so an error can be traced back to the free space.
  fetcher->beginFetchWithCompletionHandler(
      [weak, fetcher, info, conditions, is_fallback, limit](std::optional<std::string>,
                                                            ErrorPtr error) {
        std::shared_ptr<ZRVModelDownloader> self = weak.lock();
        if (self == nullptr) {
          ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 19, "%s", kSelfNilDescription);
          return;
        }
        // Stopped at the free space rather than at the package's length.
        const bool out_of_space = limit.bySpace && error != nullptr &&
                                  error->domain() == platform::kHTTPTransportErrorDomain &&
                                  error->code() == platform::kHTTPBodyTooLargeErrorCode;
        self->didFinishTransfer(fetcher, std::move(error), info, conditions, is_fallback,
                                out_of_space);
      });
}

// Handles the end of a transfer, good or bad. The failing paths here clear record and fetcher. On
// success both stay until the handover is finished, so requests for the same package keep joining
// instead of fetching it again.
void ZRVModelDownloader::didFinishTransfer(const std::shared_ptr<platform::HTTPFetcher>& fetcher,
                                           ErrorPtr error, const ZRVRemoteModelInfoPtr& info,
                                           const ZRVModelDownloadConditions& conditions,
                                           bool isFallback, bool outOfSpace) {
  // A transfer that was cancelled meanwhile has no say any more.
  if (currentDownloadFetcher() != fetcher) return;

  if (error != nullptr) {
    // Comes before the fallback is tried, because beginModelDownload then sets a new record and a
    // new fetcher that must not be cleared again.
    cancelPendingDownload();
    ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 11,
           "Failed to download model with error: %s", error->localizedDescription());
    // The fallback is not tried here, since the same package would not fit on the disk from
    // another URL either.
    if (outOfSpace) {
      logEvent("model_download_failed", {{"error", error->localizedDescription()}});
      reportFailure(
          zrv_mlErrorWithCode_description(ZRVErrorCodeResourceExhausted, kNoSpaceDescription));
      return;
    }
    const bool is_status_error = error->domain() == platform::kHTTPStatusErrorDomain;
    // Only an HTTP status error leads to the fallback: a 404 from the first URL does, a broken
    // connection does not. A second failure has isFallback set and is reported, so the attempts
    // cannot go round in a circle.
    if (!isFallback && is_status_error && info->fallbackDownloadURL().has_value() &&
        !info->fallbackDownloadURL()->empty()) {
      ZRVLog(ZRVLogLevelInfo, ZRVLogCodeModelDownloader + 13,
             "Retrying download with fallback URL.");
      beginModelDownload(*info->fallbackDownloadURL(), info, conditions);
      return;
    }
    logEvent("model_download_failed", {{"error", error->localizedDescription()}});
    // A status error is mapped from its HTTP code. Other errors keep the original as the
    // underlying error, so its cause is not lost.
    reportFailure(is_status_error
                      ? zrv_mlErrorWithHttpStatusCode(error->code(), kServerDescription)
                      : zrv_mlErrorWithCode_description_underlyingError(
                            ZRVErrorCodeUnknown, kServerDescription, error));
    return;
  }

  const fs::path temp_file = downloadedModelTempFileURL();
  // A transfer can end without an error and still leave no file to verify.
  if (!platform::FileManager::FileExists(temp_file)) {
    cancelPendingDownload();
    reportFailure(zrv_mlErrorWithCode_description(ZRVErrorCodeUnknown, kServerDescription));
    return;
  }
  // A negative size is only logged. The space check lets it through, and the hash decides about
  // the file.
  int64_t size = ZRVFileManager::fileSizeAtURL(temp_file);
  if (size < 0) {
    ZRVLog(ZRVLogLevelWarning, ZRVLogCodeModelDownloader + 15,
           "Failed to get the file size for model at URL: %s", temp_file.string());
  }
  // Repeated with the real size, because the info may have lacked one and the free space may have
  // changed. A file of 200 MB still needs 1 GB free after it has arrived.
  if (!isDiskSpaceAvailableToDownloadModelWithSize(size)) {
    cancelPendingDownload();
    removeItemIfExistsAtURL(temp_file);
    reportFailure(
        zrv_mlErrorWithCode_description(ZRVErrorCodeResourceExhausted, kNoSpaceDescription));
    return;
  }
  validateModelAtPath(temp_file, info);
}

// ---------------------------------------------------------------------------
// Verification.

void ZRVModelDownloader::validateModelAtPath(const fs::path& path,
                                             const ZRVRemoteModelInfoPtr& info) {
  // Blocks the downloader's queue until the digest has been judged. The state is shared with the
  // callback because the waiting side may return while Release is still finishing its
  // notification.
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool waiting = true;
    void Release() {
      std::lock_guard<std::mutex> lock(mu);
      waiting = false;
      cv.notify_all();
    }
  };
  auto wait = std::make_shared<Wait>();
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  // The callback needs a queue of its own. The downloader's queue is blocked in the wait below, so
  // a callback sent there would not run and the wait would not end.
  hasher_->runWithFilePath(
      path.string(), hasher_callback_queue_,
      [weak, wait, info, path](const std::optional<std::string>& digest, ErrorPtr error) {
        std::shared_ptr<ZRVModelDownloader> self = weak.lock();
        if (self == nullptr) {
          ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 9,
                 "Failed to download model because self was nil: %s",
                 DownloadError(ZRVDownloadErrorCodeFailed, kSelfNilDescription)
                     ->localizedDescription());
          // The waiting side has to be released on this path too, or it would block forever.
          wait->Release();
          return;
        }
        // The records are settled before the downloader's queue goes on, so
        // the next request sees the outcome of this one.
        std::optional<std::string> report_path;
        ErrorPtr report_error;
        if (error != nullptr || !digest.has_value()) {
          self->cancelPendingDownload();
          report_error =
              error ? error : zrv_unknownMLErrorWithDescription("Failed to hash the model.");
        } else if (*digest == info->sha256Hash().value_or(std::string())) {
          // On a match, record and fetcher are left alone. finishHandover clears them when the
          // delegate has dealt with the file.
          report_path = path.string();
        } else {
          self->cancelPendingDownload();
          self->removeItemIfExistsAtURL(path);
          report_error = DownloadError(ZRVDownloadErrorCodeHashMismatch, kHashMismatchDescription);
        }
        // Released before the delegate is called, so the delegate's work does not hold up the
        // downloader's queue.
        wait->Release();
        self->logEvent(report_error ? "model_verification_failed" : "model_verified", {});
        self->notifyModelDownloadCompleted(report_path, report_path ? info : nullptr,
                                           report_error);
      });
  std::unique_lock<std::mutex> lock(wait->mu);
  // The flag also covers a callback that finished before the wait began, and wakeups without a
  // cause.
  wait->cv.wait(lock, [&] { return !wait->waiting; });
}

// Turns the asynchronous hasher into a blocking call. The error pointer must not be null, because
// it is written on success as well. The callback runs on the global queue, since the caller
// usually blocks the downloader's own.
std::optional<std::string> ZRVModelDownloader::HashFileAndWait(const fs::path& path,
                                                               ErrorPtr* error) {
  struct Result {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> digest;
    ErrorPtr error;
  };
  auto result = std::make_shared<Result>();
  hasher_->runWithFilePath(path.string(), platform::GlobalQueue(),
                           [result](const std::optional<std::string>& digest, ErrorPtr error) {
                             std::lock_guard<std::mutex> lock(result->mu);
                             result->digest = digest;
                             result->error = std::move(error);
                             result->done = true;
                             result->cv.notify_all();
                           });
  std::unique_lock<std::mutex> lock(result->mu);
  // The lock is still held after the wait, so digest and error are read as the pair that the
  // callback stored.
  result->cv.wait(lock, [&] { return result->done; });
  *error = result->error;
  return result->digest;
}

// ---------------------------------------------------------------------------
// Reporting and completion.

void ZRVModelDownloader::reportFailure(ErrorPtr error) {
  // A failure carries neither path nor info, so the completion has no file to clean up after.
  notifyModelDownloadCompleted(std::nullopt, nullptr, std::move(error));
}

// Tells the delegate the outcome and gives it a completion to call when it is done. Only that call
// finishes the handover, completes the progress and posts the notification. After a transfer, the
// fetcher stays current until then.
void ZRVModelDownloader::notifyModelDownloadCompleted(const std::optional<std::string>& modelPath,
                                                      const ZRVRemoteModelInfoPtr& info,
                                                      ErrorPtr error) {
  const bool handed_over = modelPath.has_value();
  // Remembers which transfer the file came from. It is null for a file found without a transfer,
  // and finishHandover later compares it with the fetcher that is current by then.
  std::shared_ptr<platform::HTTPFetcher> handover_fetcher =
      handed_over ? currentDownloadFetcher() : nullptr;
  std::optional<std::string> handover_hash =
      handed_over && info != nullptr ? info->sha256Hash() : std::nullopt;
  // Shared, because copies of the completion must count as one. exchange returns the old value:
  // false for the first call, which proceeds, and true for later ones, which are ignored.
  auto called = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  ZRVModelDownloading::Completion completion = [weak, called, handed_over, handover_fetcher,
                                                handover_hash](ErrorPtr outcome) {
    if (called->exchange(true)) {
      LOG(WARNING) << "a model download outcome was completed twice; ignoring the second";
      return;
    }
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 9,
             "Failed to download model because downloader was deallocated: %s", Describe(outcome));
      return;
    }
    // Queued before observers are told, so a download that an observer requests in reply lands
    // behind this cleanup on the serial queue.
    if (handed_over) self->finishHandover(handover_fetcher, handover_hash, outcome != nullptr);
    self->markDownloadCompleteWithError(outcome);
  };

  std::shared_ptr<ZRVModelDownloading> delegate = this->delegate();
  if (delegate == nullptr) {
    // Nobody takes the file: the transfer is over and its file is dropped.
    if (handed_over) finishHandover(handover_fetcher, handover_hash, /*failed=*/true);
    markDownloadCompleteWithError(std::move(error));
    return;
  }
  // shared_from_this requires that the downloader is owned by a shared_ptr, as
  // downloaderForRemoteModel arranges. An object created on the stack would throw here.
  delegate->modelDownloader(shared_from_this(), modelPath, info, std::move(error),
                            std::move(completion));
}

// Ends the handover on the downloader's queue. After success it removes leftovers; after failure
// it also forgets the transfer. For a file found without a transfer, the fetcher is null and
// matches as long as no new transfer has begun.
void ZRVModelDownloader::finishHandover(const std::shared_ptr<platform::HTTPFetcher>& fetcher,
                                        const std::optional<std::string>& hash, bool failed) {
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak, fetcher, hash, failed] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) return;
    // A newer transfer has taken over: its state is not ours to clear.
    if (self->currentDownloadFetcher() != fetcher) return;
    if (!failed) {
      {
        std::lock_guard<std::mutex> lock(self->mu_);
        // Has to be cleared first, because RemoveDownloadLeftoversNow does nothing while a fetcher
        // is current.
        self->current_download_fetcher_ = nullptr;
      }
      // The package is installed: nothing of its downloads is needed.
      self->RemoveDownloadLeftoversNow();
      return;
    }
    // The delegate could not use the file: forget the transfer so that the
    // next request for the package starts afresh instead of waiting for it.
    std::optional<std::string> pending = self->recordString(kPendingHashRecord);
    // The record is dropped only if it is still for the package that was handed over. Otherwise
    // just the fetcher is let go, and the record is left as it is.
    if (hash.has_value() && ZRVAreStringsEqualOrBothEmpty(pending, hash)) {
      self->cancelPendingDownload();
    } else {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->current_download_fetcher_ = nullptr;
    }
    self->removeItemIfExistsAtURL(self->downloadedModelTempFileURL());
  });
}

void ZRVModelDownloader::markDownloadCompleteWithError(ErrorPtr error) {
  // The progress is completed after a failure too, so nobody waits on it for good and the next
  // request gets a new one.
  zrv_complete(*progress());
  logEvent(error ? "model_download_did_fail" : "model_download_did_succeed",
           error ? ZRVUsageEventLogger::Fields{{"error", error->localizedDescription()}}
                 : ZRVUsageEventLogger::Fields{});
  std::map<std::string, std::any> user_info;
  user_info[ZRVModelDownloadUserInfoKeyRemoteModel] = remote_model_;
  if (error != nullptr) user_info[ZRVModelDownloadUserInfoKeyError] = error;
  // Posted with this downloader as the sender. The error entry exists only in a failure, so
  // observers should test for it before reading.
  platform::NotificationCenter::defaultCenter().post(
      error ? ZRVModelDownloadDidFailNotification : ZRVModelDownloadDidSucceedNotification,
      shared_from_this(), std::move(user_info));
}

// ---------------------------------------------------------------------------
// Record changes.

void ZRVModelDownloader::cancelPendingDownload() {
  // Forgets the transfer without reporting it or deleting its file; callers that need either do it
  // themselves.
  user_defaults_->removeObjectForKey(modelDownloadKeyStringWithName(kPendingHashRecord));
  std::shared_ptr<platform::HTTPFetcher> fetcher;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taken out under the lock but stopped outside it, so mu_ is free if stopping leads back into
    // this class. A completion that still arrives finds a different current fetcher and is
    // ignored.
    fetcher.swap(current_download_fetcher_);
  }
  if (fetcher != nullptr) fetcher->stopFetching();
}

// Moves a package from pending to downloaded. This is where the downloaded record is written, so
// without this call later requests treat the package as not installed.
void ZRVModelDownloader::saveRemoteModelInfo(const ZRVRemoteModelInfoPtr& info) {
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak, info] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 17,
             "Failed to save remote model info because self is nil.");
      return;
    }
    // An info without a hash leaves both records untouched, since an empty downloaded record would
    // read as nothing installed.
    if (info == nullptr || !info->sha256Hash().has_value() || info->sha256Hash()->empty()) {
      ZRVLog(ZRVLogLevelWarning, ZRVLogCodeModelDownloader,
             "Failed to save nil model SHA256 hash string to user defaults.");
      return;
    }
    self->user_defaults_->removeObjectForKey(
        self->modelDownloadKeyStringWithName(kPendingHashRecord));
    self->user_defaults_->setString(*info->sha256Hash(),
                                    self->modelDownloadKeyStringWithName(kDownloadedHashRecord));
  });
}

void ZRVModelDownloader::invalidateDownloadedModelHash() {
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 18,
             "Failed to clear downloaded model hash because self is nil.");
      return;
    }
    std::optional<std::string> downloaded = self->recordString(kDownloadedHashRecord);
    if (downloaded.has_value() && !downloaded->empty()) {
      {
        std::lock_guard<std::mutex> lock(InvalidMutex());
        // Marked before the record is removed, so a later request for this hash is refused and not
        // downloaded again. The mark is kept in memory and ends with the process.
        InvalidSet().insert(self->invalidModelKey(*downloaded));
      }
      self->user_defaults_->removeObjectForKey(
          self->modelDownloadKeyStringWithName(kDownloadedHashRecord));
    }
  });
}

void ZRVModelDownloader::removeDownloadedModelHash() {
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 20,
             "Failed to remove downloaded model hash because self is nil.");
      return;
    }
    std::optional<std::string> pending = self->recordString(kPendingHashRecord);
    if (pending.has_value()) {
      std::shared_ptr<platform::HTTPFetcher> fetcher = self->currentDownloadFetcher();
      // Must be read before cancelPendingDownload, which takes the fetcher away and stops it.
      const bool was_fetching = fetcher != nullptr && fetcher->isFetching();
      self->cancelPendingDownload();
      // The transfer's own completion is ignored after cancelling, so the failure has to be
      // reported here. A fetcher that has already finished is reported by the verification
      // instead.
      if (was_fetching) {
        self->reportFailure(
            zrv_mlErrorWithCode_description(ZRVErrorCodeCancelled, kCancelledDescription));
      }
    }
    self->user_defaults_->removeObjectForKey(
        self->modelDownloadKeyStringWithName(kDownloadedHashRecord));
  });
}

void ZRVModelDownloader::saveIncompatibleRemoteModelInfo(const ZRVRemoteModelInfoPtr& info,
                                                         ErrorPtr validationError) {
  std::weak_ptr<ZRVModelDownloader> weak = weak_from_this();
  operation_queue_->addOperation([weak, info, validationError] {
    std::shared_ptr<ZRVModelDownloader> self = weak.lock();
    if (self == nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 14,
             "Failed to save incompatible remote model info because self is nil.");
      return;
    }
    // Done even without an info, because the package that was on its way is of no use in either
    // case.
    self->cancelPendingDownload();
    if (info == nullptr) return;
    // isModelInfoIncompatibleWithCurrentApp reads this entry back and refuses the same package.
    // The validation error is only logged.
    self->preferences_manager_->saveIncompatibleModelInfo(*info, self->context_);
    ZRVLog(ZRVLogLevelError, ZRVLogCodeModelDownloader + 1,
           "Saving incompatible model info: %s, error: %s", info->description(),
           Describe(validationError));
  });
}

// A failed removal is logged and not passed on. Callers continue, and a file that stays behind is
// judged by its digest before it is handed over.
void ZRVModelDownloader::removeItemIfExistsAtURL(const fs::path& url) {
  ErrorPtr error;
  if (!ZRVFileManager::removeItemIfExistsAtURL(url, &error)) {
    ZRVLog(ZRVLogLevelWarning, ZRVLogCodeModelDownloader + 4,
           "Failed to remove item at URL: %s, error: %s", url.string(), Describe(error));
  }
}
