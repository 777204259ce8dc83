/*
 * Installs, replaces, deletes and repairs the model directories of translate languages, and keeps
 * the downloader's records in step with them. A load waits out the shared backoff, gets the model
 * info, and either finds the package installed or starts a transfer. The downloader's report is
 * unpacked into a staging directory, which a block on the shared serial queue then renames into
 * place. Deletes run on that queue too and bump a counter that cancels installs already unpacking.
 * Directories change before records do, so that restoreInterruptedChanges can correct the records
 * from what is on disk after a kill.
 */
#include "toolkit/loader/zrv_translate_model_loader.h"

#include <stdlib.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "platform/foundation/directory_listing.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "toolkit/common/zrv_dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/loader/zrv_unzipper.h"
#include "toolkit/model/zrv_file_manager.h"

namespace fs = std::filesystem;
using platform::ErrorPtr;

namespace {

// These words become part of directory names on disk, written by MakeSiblingDirectory and
// recognised by ParseSiblingName. Changing one would leave directories from earlier runs that no
// sweep recognises.
constexpr char kStagingKind[] = "staging";
constexpr char kOldKind[] = "old";
constexpr char kDeletingKind[] = "deleting";

// The mutex and the table are allocated once and not freed, so they stay usable while other static
// objects are destroyed at exit.
std::mutex& TableMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}
// Holds the loaders by key with strong references: a loader stays alive until the table is
// cleared, even when nobody else uses it. Access it only with TableMutex held.
std::map<std::string, std::shared_ptr<ZRVTranslateModelLoader>>& Table() {
  static auto* table = new std::map<std::string, std::shared_ptr<ZRVTranslateModelLoader>>();
  return *table;
}

// What users read when an install or a delete fails on the device; the
// file system's error, with its paths, is the underlying error.
constexpr char kInstallFailedDescription[] = "Failed to install the model.";
constexpr char kUnpackFailedDescription[] = "Failed to unpack the model package.";
constexpr char kDeleteFailedDescription[] = "Failed to delete the model.";
constexpr char kDeletedDuringInstallDescription[] =
    "Failed to install the model because it was deleted meanwhile.";

std::string ContextName(const std::shared_ptr<ZRVContext>& context) {
  return context == nullptr ? std::string() : context->name();
}

std::string ModelName(const ZRVTranslateLanguage& language) {
  return ZRVTranslateRemoteModel::translateModelNameForLanguage(language);
}

// For the model "de_en" and the context "app" this gives "de_en_app"; a null context gives
// "de_en_". languagesWithAvailableModels takes such names apart again, so both must change
// together.
std::string ModelDirectoryName(const ZRVTranslateLanguage& language,
                               const std::string& contextName) {
  return absl::StrFormat("%s_%s", ModelName(language), contextName);
}

// `cause` as users are told of it: its domain and code with `description`,
// and `cause` itself as the underlying error.
ErrorPtr Redescribed(const ErrorPtr& cause, const std::string& description) {
  // Keeping the domain and code lets callers go on telling errors apart by code although the text
  // is replaced. Without a cause there is neither, so an internal error is made.
  if (cause == nullptr) return zrv_internalMLErrorWithDescription(description);
  return platform::Error::Make(cause->domain(), cause->code(), description, cause->userInfo(),
                               cause);
}

// The staging directories of installs under way in this process, which no
// sweep for leftovers may remove.
std::mutex& StagingMutex() {
  // Guards LiveStaging. It is held while a staging directory is made and registered, and while a
  // sweep checks and removes one.
  static auto* mu = new std::mutex();
  return *mu;
}
std::set<fs::path>& LiveStaging() {
  static auto* live = new std::set<fs::path>();
  return *live;
}

// Removes `path` unless it is the staging directory of an install under way.
void RemoveUnlessLiveStaging(const fs::path& path) {
  // The lock covers the removal as well as the lookup; otherwise a directory could be registered
  // between the two and be removed from under its install.
  std::lock_guard<std::mutex> lock(StagingMutex());
  if (LiveStaging().count(path) == 0) ZRVFileManager::removeItemIfExistsAtURL(path, nullptr);
}

// The package hash kept in a model directory, if it has a readable one.
std::optional<std::string> InstalledPackageHash(const fs::path& directory) {
  const fs::path file = directory / ZRVTranslateModelLoader::kPackageHashFileName;
  std::optional<uint64_t> size = platform::FileManager::FileSize(file);
  // An empty file or one above 256 bytes counts as no hash, so a damaged file is neither loaded
  // whole nor copied into the records.
  if (!size.has_value() || *size == 0 || *size > 256) return std::nullopt;
  return platform::FileManager::ReadFile(file, nullptr);
}

// The supported languages other than English by the name of their model
// ("de_en", "en_iw").
const absl::flat_hash_map<std::string, ZRVTranslateLanguage>& LanguagesByModelName() {
  // Built at first use and shared afterwards; initialising a local static is thread-safe. English
  // is left out because it has no package of its own.
  static const auto* const table = [] {
    auto* names = new absl::flat_hash_map<std::string, ZRVTranslateLanguage>();
    for (const ZRVTranslateLanguage& language : ZRVTranslateAllLanguages()) {
      if (language != ZRVTranslateLanguageEnglish) names->emplace(ModelName(language), language);
    }
    return names;
  }();
  return *table;
}

std::string Describe(const ErrorPtr& error) {
  return error == nullptr ? "(null)" : error->localizedDescription();
}

// The model directory name and kind of a sibling directory's name
// (".<model directory name>.<kind>.XXXXXX"); none for other names.
std::optional<std::pair<std::string, std::string>> ParseSiblingName(const std::string& name) {
  // The last dot must be followed by exactly six characters, the part mkdtemp fills in. In
  // ".de_en_app.staging.Ab12Cd" that dot is at 18 and the length is 25, and 25 - 18 = 7 counts the
  // dot itself.
  const size_t suffix = name.rfind('.');
  if (name.empty() || name[0] != '.' || suffix == std::string::npos ||
      name.size() - suffix != 7) {
    return std::nullopt;
  }
  for (const char* kind : {kStagingKind, kOldKind, kDeletingKind}) {
    const std::string marker = std::string(".") + kind;
    // The comparison leaves room for the leading dot and at least one character of model directory
    // name. In the example above the marker ".staging" has 8 characters, 18 > 9 holds, and the
    // name is the 18 - 8 - 1 = 9 characters "de_en_app".
    if (suffix > marker.size() + 1 &&
        name.compare(suffix - marker.size(), marker.size(), marker) == 0) {
      return std::make_pair(name.substr(1, suffix - marker.size() - 1), std::string(kind));
    }
  }
  return std::nullopt;
}

// Lists `directory` into `entries` and returns the names seen: none when it
// could not be listed for another reason than not existing, and then any
// name may be there. Looking a name up in the listing spares a failing
// lookup per file where the directory holds few of the names asked about.
std::optional<absl::flat_hash_set<std::string>> ListEntries(
    const fs::path& directory, std::vector<fs::directory_entry>* entries) {
  std::error_code ec;
  // Stepping with an error code reports a failure in ec, where the plain increment would throw.
  // Entries read before a failure stay in the list.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    entries->push_back(*it);
  }
  // A missing directory yields an empty set, meaning nothing is there. Other failures yield none,
  // meaning unknown, and MayHold then answers yes to every name.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
  absl::flat_hash_set<std::string> names;
  for (const fs::directory_entry& entry : *entries) names.insert(entry.path().filename().string());
  return names;
}

bool MayHold(const std::optional<absl::flat_hash_set<std::string>>& names,
             const std::string& name) {
  // A yes is only a hint: callers still look at the file itself or use a removal that tolerates
  // its absence. A no is taken as final.
  return !names.has_value() || names->contains(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide state and paths.

std::shared_ptr<platform::DispatchQueue> ZRVTranslateModelLoader::modelLoaderDispatchQueue() {
  // One serial queue serves the loaders of all languages and contexts, so the blocks that swap or
  // delete model directories run one after another, not side by side.
  static auto* queue =
      new std::shared_ptr<platform::DispatchQueue>(platform::CreateSerialQueue(kModelLoaderQueueLabel));
  return *queue;
}

std::shared_ptr<ZRVExponentialBackoff> ZRVTranslateModelLoader::exponentialBackoff() {
  // Shared by all loaders: a failed transfer of one language also delays the loads of the others,
  // and a transfer that succeeds resets the delay for all.
  static auto* backoff =
      new std::shared_ptr<ZRVExponentialBackoff>(std::make_shared<ZRVExponentialBackoff>());
  return *backoff;
}

void ZRVTranslateModelLoader::clearTranslateModelLoaderInstances() {
  // The loaders are moved here and destroyed after the lock is released, so that whatever their
  // destruction sets off does not run with the table locked.
  std::map<std::string, std::shared_ptr<ZRVTranslateModelLoader>> old;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    old.swap(Table());
  }
}

// Repairs what a killed install or delete left, in two passes: first the sibling directories, then
// the records. The order matters, because the second pass judges each record by whether its model
// directory is there. The first pass covers all contexts, the second only the languages of
// contextName.
void ZRVTranslateModelLoader::restoreInterruptedChanges(const std::string& contextName) {
  const Path root = translateRootDirectoryURL();
  std::vector<fs::directory_entry> entries;
  std::optional<absl::flat_hash_set<std::string>> root_names = ListEntries(root, &entries);
  // A fixed order makes the outcome repeatable: of two old directories for one model, the first by
  // path is renamed back, and the second, finding the model in place, is removed.
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& entry : entries) {
    std::optional<std::pair<std::string, std::string>> sibling =
        ParseSiblingName(entry.path().filename().string());
    if (!sibling.has_value()) continue;
    std::error_code status_ec;
    // is_directory follows symbolic links, so links are ruled out separately; a link must not
    // become the model directory.
    const bool real_directory = entry.is_directory(status_ec) && !entry.is_symlink(status_ec);
    const Path model = root / sibling->first;
    // An empty old directory comes from an install killed after making it but before moving the
    // model into it; restoring it would put an empty model in place. is_empty also answers false
    // on an error, which is why status_ec is checked after it.
    if (sibling->second == kOldKind && real_directory && !fs::is_empty(entry.path(), status_ec) &&
        !status_ec && !platform::FileManager::FileExists(model)) {
      std::error_code rename_ec;
      fs::rename(entry.path(), model, rename_ec);
      if (!rename_ec) {
        // The listing was taken before the rename. Without this the second pass would find the
        // name missing and clear the record of the model just restored.
        if (root_names.has_value()) root_names->insert(sibling->first);
        ZRVLog(ZRVLogLevelWarning, ZRVLogCodeTranslateModelLoader + 11,
               "Restored the translate model set aside by an interrupted install: %s",
               model.string());
        continue;
      }
    }
    // Staging and deleting directories end here, as do old ones whose model is in place. Installs
    // already running in this process keep theirs.
    RemoveUnlessLiveStaging(entry.path());
  }

  // The records of the context's languages follow their model directories.
  std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
  const Path downloads = ZRVModelDownloader::downloadedModelsDirectoryURL();
  std::vector<fs::directory_entry> download_entries;
  const std::optional<absl::flat_hash_set<std::string>> download_names =
      ListEntries(downloads, &download_entries);
  for (const auto& [model_name, language] : LanguagesByModelName()) {
    const std::string model_id = zipFileModelForLanguage(language)->identifier();
    const std::string downloaded_key = ZRVModelDownloader::modelDownloadKeyString(
        contextName, model_id, ZRVModelDownloader::kDownloadedHashRecord);
    const std::string pending_key = ZRVModelDownloader::modelDownloadKeyString(
        contextName, model_id, ZRVModelDownloader::kPendingHashRecord);
    const std::string directory_name = ModelDirectoryName(language, contextName);
    const std::optional<std::string> recorded = defaults->stringForKey(downloaded_key);
    if (MayHold(root_names, directory_name) &&
        ZRVFileManager::isFileReachableAtURL(root / directory_name)) {
      const Path directory = root / directory_name;
      // Directories installed before they carried their hash keep the record.
      const std::optional<std::string> installed = InstalledPackageHash(directory);
      // The hash file was written before the directory was renamed into place, so it says which
      // package is really there. If the record says "aa" and the file "bb", an install was stopped
      // between the rename and the saving of its record, and "bb" is recorded now.
      if (installed.has_value() && recorded != installed) {
        ZRVLog(ZRVLogLevelWarning, ZRVLogCodeTranslateModelLoader + 12,
               "Recorded the translate model %s that an interrupted install put in place.",
               model_name);
        defaults->setString(*installed, downloaded_key);
      }
      // Only a pending record for the package already installed is dropped; one with another hash
      // belongs to a different transfer and stays.
      if (installed.has_value() && defaults->stringForKey(pending_key) == installed) {
        defaults->removeObjectForKey(pending_key);
      }
    } else if (recorded.has_value() && !recorded->empty()) {
      ZRVLog(ZRVLogLevelWarning, ZRVLogCodeTranslateModelLoader + 12,
             "Cleared the record of the translate model %s that an interrupted delete removed.",
             model_name);
      // A record without its directory would make the downloader report a model that is gone.
      defaults->removeObjectForKey(downloaded_key);
    }
    // A downloaded package is handed to the next load only while a transfer
    // record claims it.
    const std::optional<std::string> pending = defaults->stringForKey(pending_key);
    const std::string download_name =
        ZRVModelDownloader::downloadedModelTempFileName(contextName, model_id);
    // The pending record is read after the step above may have removed it, so the zip of a package
    // that turned out to be installed goes as well.
    if ((!pending.has_value() || pending->empty()) && MayHold(download_names, download_name)) {
      ZRVFileManager::removeItemIfExistsAtURL(downloads / download_name, nullptr);
    }
  }
}

ZRVTranslateModelLoader::Path ZRVTranslateModelLoader::translateRootDirectoryURL() {
  return ZRVFileManager::applicationSupportDirectoryURL() / kTranslateRootDirectoryName;
}

ZRVTranslateModelLoader::Path ZRVTranslateModelLoader::translateLegacyRootDirectoryURL() {
  return ZRVFileManager::applicationSupportDirectoryURL() / kTranslateLegacyRootDirectoryName;
}

std::string ZRVTranslateModelLoader::modelDirectoryNameForLanguage(
    const ZRVTranslateLanguage& language, const std::shared_ptr<ZRVContext>& context) {
  return ModelDirectoryName(language, ContextName(context));
}

ZRVTranslateModelLoader::Path ZRVTranslateModelLoader::modelDirectoryURLForLanguage(
    const ZRVTranslateLanguage& language, const std::shared_ptr<ZRVContext>& context) {
  return translateRootDirectoryURL() / modelDirectoryNameForLanguage(language, context);
}

// The directory of this name inside the model directory is what makes a language usable:
// isLanguageModelAvailableForLanguage looks for it, and UnpackPackage refuses a package without
// it.
ZRVTranslateModelLoader::Path ZRVTranslateModelLoader::modelDictionaryURLForLanguage(
    const ZRVTranslateLanguage& language, const std::shared_ptr<ZRVContext>& context) {
  return modelDirectoryURLForLanguage(language, context) /
         absl::StrFormat("dict.%s_%s", ModelName(language), kDictionaryVersion);
}

bool ZRVTranslateModelLoader::isLanguageModelAvailableForLanguage(
    const ZRVTranslateLanguage& language, const std::shared_ptr<ZRVContext>& context) {
  if (language == ZRVTranslateLanguageEnglish) return true;
  return ZRVFileManager::isFileReachableAtURL(modelDictionaryURLForLanguage(language, context));
}

std::vector<ZRVTranslateLanguage> ZRVTranslateModelLoader::languagesWithAvailableModels(
    const std::shared_ptr<ZRVContext>& context) {
  // A set gives a sorted result without duplicates, and it starts with English, which needs no
  // package. Other languages are judged by directory name alone, without looking for the
  // dictionary inside.
  std::set<ZRVTranslateLanguage> available = {ZRVTranslateLanguageEnglish};
  static auto* const listing = new platform::SubdirectoryListing();
  const std::optional<std::vector<std::string>> directories =
      listing->Names(translateRootDirectoryURL());
  if (directories.has_value()) {
    // Model directories are named "<model name>_<context name>".
    const std::string suffix = "_" + ContextName(context);
    const auto& languages = LanguagesByModelName();
    for (const std::string& directory : *directories) {
      // With the context "app", "de_en_app" leaves "de_en". A directory of the context "x_app",
      // such as "de_en_x_app", also ends in "_app" but leaves "de_en_x", which is no model name
      // and is skipped.
      if (!absl::EndsWith(directory, suffix)) continue;
      auto found = languages.find(
          absl::string_view(directory).substr(0, directory.size() - suffix.size()));
      if (found != languages.end()) available.insert(found->second);
    }
  }
  return std::vector<ZRVTranslateLanguage>(available.begin(), available.end());
}

// For German the name is "translate:de_en:_zip". The identifier of this model is part of the
// record keys and of the downloaded file's name, so changing the format would cut existing records
// off from their models.
std::shared_ptr<ZRVRemoteModel> ZRVTranslateModelLoader::zipFileModelForLanguage(
    const ZRVTranslateLanguage& language) {
  return std::make_shared<ZRVRemoteModel>(
      absl::StrFormat("translate:%s:_zip", ModelName(language)),
      ZRVProtocol::Of<ZRVTranslateZipFileModel>());
}

std::shared_ptr<ZRVModelDownloader> ZRVTranslateModelLoader::downloaderWithRemoteModel(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel, const std::shared_ptr<ZRVContext>& context,
    const std::shared_ptr<ZRVModelInfoRetrieverInterop>& modelInfoRetriever,
    const std::shared_ptr<ZRVUsageEventLogger>& /*logger*/) {
  return ZRVModelDownloader::downloaderForRemoteModel(remoteModel, context, modelInfoRetriever);
}

std::string ZRVTranslateModelLoader::keyForLanguage(const ZRVTranslateLanguage& language,
                                                    const std::shared_ptr<ZRVContext>& context) {
  // Languages that map to the same internal code share one loader; a language without such a code
  // is used as it stands.
  return absl::StrFormat("%s|%s",
                         ZRVTranslateInternalLanguageCodeForLanguage(language).value_or(language),
                         ContextName(context));
}

// ---------------------------------------------------------------------------
// Creation.

std::shared_ptr<ZRVTranslateModelLoader>
ZRVTranslateModelLoader::translateModelLoaderForTranslateModel(
    const std::shared_ptr<ZRVTranslateRemoteModel>& translateModel,
    const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVUsageEventLogger> logger) {
  // There is no loader without a language, nor for English, which needs no model.
  if (translateModel == nullptr || !translateModel->language().has_value()) return nullptr;
  const ZRVTranslateLanguage& language = *translateModel->language();
  if (language == ZRVTranslateLanguageEnglish) return nullptr;
  std::lock_guard<std::mutex> lock(TableMutex());
  // The lock is held from the lookup until the slot is filled, so two callers at once get the same
  // loader. A loader already there keeps its first logger, and the one passed now is dropped. If
  // creation yields null, the empty slot makes the next call try again.
  std::shared_ptr<ZRVTranslateModelLoader>& slot = Table()[keyForLanguage(language, context)];
  if (slot == nullptr) slot = initWithTranslateModel(translateModel, context, std::move(logger));
  return slot;
}

std::shared_ptr<ZRVTranslateModelLoader> ZRVTranslateModelLoader::initWithTranslateModel(
    const std::shared_ptr<ZRVTranslateRemoteModel>& translateModel,
    const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVUsageEventLogger> logger) {
  if (translateModel == nullptr || !translateModel->language().has_value()) return nullptr;
  const ZRVTranslateLanguage& language = *translateModel->language();
  std::shared_ptr<ZRVRemoteModel> zip_model = zipFileModelForLanguage(language);
  // The retriever and the downloader are made while logger is still valid; it is moved away only
  // in the last call below.
  auto retriever = std::make_shared<ZRVTranslateModelInfoRetriever>(ModelName(language),
                                                                    zip_model->name(), logger);
  std::shared_ptr<ZRVModelDownloader> downloader =
      downloaderWithRemoteModel(zip_model, context, retriever, logger);
  return initWithTranslateModel(translateModel, context, std::move(logger), std::move(downloader),
                                std::move(retriever));
}

std::shared_ptr<ZRVTranslateModelLoader> ZRVTranslateModelLoader::initWithTranslateModel(
    const std::shared_ptr<ZRVTranslateRemoteModel>& translateModel,
    const std::shared_ptr<ZRVContext>& context, std::shared_ptr<ZRVUsageEventLogger> logger,
    std::shared_ptr<ZRVModelDownloader> downloader,
    std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever) {
  if (translateModel == nullptr || !translateModel->language().has_value() ||
      downloader == nullptr) {
    return nullptr;
  }
  std::shared_ptr<ZRVTranslateModelLoader> loader(new ZRVTranslateModelLoader(
      *translateModel->language(), context,
      logger ? std::move(logger) : std::make_shared<ZRVUsageEventLogger>(), std::move(downloader),
      std::move(modelInfoRetriever)));
  // Done here and not in the constructor because the delegate is the shared_ptr that owns the
  // loader, which exists only once construction is over.
  loader->downloader_->setDelegate(loader);
  return loader;
}

ZRVTranslateModelLoader::ZRVTranslateModelLoader(
    ZRVTranslateLanguage language, const std::shared_ptr<ZRVContext>& context,
    std::shared_ptr<ZRVUsageEventLogger> logger, std::shared_ptr<ZRVModelDownloader> downloader,
    std::shared_ptr<ZRVModelInfoRetrieverInterop> modelInfoRetriever)
    : language_(std::move(language)),
      context_(context),
      model_directory_name_(modelDirectoryNameForLanguage(language_, context)),
      model_directory_url_(modelDirectoryURLForLanguage(language_, context)),
      model_dictionary_url_(modelDictionaryURLForLanguage(language_, context)),
      logger_(std::move(logger)),
      downloader_(std::move(downloader)),
      model_info_retriever_(std::move(modelInfoRetriever)) {}

ZRVRemoteModelInfoPtr ZRVTranslateModelLoader::remoteModelInfo() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The caller gets its own reference, so the info stays valid even if setRemoteModelInfo replaces
  // it right afterwards.
  return remote_model_info_;
}

void ZRVTranslateModelLoader::setRemoteModelInfo(ZRVRemoteModelInfoPtr info) {
  std::lock_guard<std::mutex> lock(mu_);
  remote_model_info_ = std::move(info);
}

// ---------------------------------------------------------------------------
// Loading.

void ZRVTranslateModelLoader::loadWithConditions(const ZRVModelDownloadConditions& conditions) {
  // Both the delayed block and the info callback hold the loader weakly, so a load waiting out its
  // backoff does not keep the loader alive. Each locks it again, as it may have gone in between.
  std::weak_ptr<ZRVTranslateModelLoader> weak = weak_from_this();
  exponentialBackoff()->dispatchBlock_onDispatchQueue(
      [weak, conditions] {
        std::shared_ptr<ZRVTranslateModelLoader> self = weak.lock();
        if (self == nullptr) return;
        self->getModelInfoIfNecessaryWithCompletion(
            [weak, conditions](ZRVRemoteModelInfoPtr info, ErrorPtr error) {
              std::shared_ptr<ZRVTranslateModelLoader> self = weak.lock();
              if (self == nullptr) return;
              self->didRetrieveModelInfo(info, std::move(error), conditions);
            });
      },
      modelLoaderDispatchQueue());
}

void ZRVTranslateModelLoader::getModelInfoIfNecessaryWithCompletion(
    ModelInfoCompletion completion) {
  // Info kept from an earlier load is reused, so the profile is not read again. The completion
  // then runs at once on the current thread; when called from loadWithConditions that is the
  // loader queue, where the retriever answers as well.
  if (ZRVRemoteModelInfoPtr info = remoteModelInfo()) {
    completion(info, nullptr);
    return;
  }
  if (model_info_retriever_ == nullptr) {
    completion(nullptr, zrv_internalMLErrorWithDescription("No model info retriever is set."));
    return;
  }
  model_info_retriever_->retrieveModelInfo(downloader_->remoteModel(), modelLoaderDispatchQueue(),
                                           std::move(completion));
}

void ZRVTranslateModelLoader::didRetrieveModelInfo(const ZRVRemoteModelInfoPtr& info,
                                                   ErrorPtr error,
                                                   const ZRVModelDownloadConditions& conditions) {
  // An info missing without an error is treated as a failure too, so the code below can rely on
  // having one.
  if (error != nullptr || info == nullptr) {
    markModelLoadingCompleteWithError(
        error ? error : zrv_internalMLErrorWithDescription("The model info is not available."),
        nullptr);
    return;
  }
  setRemoteModelInfo(info);

  // Three things must agree before a transfer is skipped: the profile has a hash, the record
  // equals it, and the directory is there. With "aa" recorded and "bb" in the profile, the newer
  // package is fetched.
  std::optional<std::string> downloaded = downloader_->downloadedModelHash();
  if (info->sha256Hash().has_value() && !info->sha256Hash()->empty() && downloaded.has_value() &&
      *downloaded == *info->sha256Hash() && isModelDownloaded()) {
    // Installed: what a transfer interrupted since then left is not needed.
    downloader_->removeDownloadLeftovers();
    markModelLoadingCompleteWithError(nullptr, nullptr);
    return;
  }
  // The downloader has a record but the directory is missing. The stale record is cleared and the
  // state checked once more; if the downloader still claims the model, the load ends with an error
  // instead of starting a transfer.
  if (!isModelDownloaded() && downloader_->isRemoteModelDownloaded()) {
    removeDownloadedModelHash();
    if (downloader_->isRemoteModelDownloaded()) {
      markModelLoadingCompleteWithError(
          zrv_mlErrorWithCode_description(ZRVErrorCodeUnknown,
                                          "Unable to download model due to stale user defaults."),
          nullptr);
      return;
    }
  }
  // An older package stays in place, usable, until the new one has arrived
  // and is swapped in.
  downloader_->downloadRemoteModelWithConditions(conditions);
}

bool ZRVTranslateModelLoader::isModelDownloaded() const {
  // The record alone is not enough, since the directory may have gone without it; the directory
  // alone is not enough either.
  return downloader_->isRemoteModelDownloaded() &&
         ZRVFileManager::isFileReachableAtURL(model_directory_url_);
}

// ---------------------------------------------------------------------------
// The downloader's report.

void ZRVTranslateModelLoader::modelDownloader(const std::shared_ptr<ZRVModelDownloader>&,
                                              const std::optional<std::string>& modelPath,
                                              const ZRVRemoteModelInfoPtr& modelInfo,
                                              ErrorPtr error,
                                              ZRVModelDownloading::Completion completion) {
  // Only errors reported by the downloader lengthen the backoff. It is reset below before
  // unpacking starts, so a package that arrives but cannot be installed does not delay the next
  // load.
  if (error != nullptr) {
    exponentialBackoff()->increase();
    ZRVLog(ZRVLogLevelWarning, ZRVLogCodeTranslateModelLoader,
           "Failed to download translate model with error: %s", error->localizedDescription());
    markModelLoadingCompleteWithError(std::move(error), std::move(completion));
    return;
  }
  exponentialBackoff()->reset();
  // No error and no path means there is nothing to install, and the load counts as successful.
  if (!modelPath.has_value()) {
    markModelLoadingCompleteWithError(nullptr, std::move(completion));
    return;
  }

  // The hash is needed before unpacking: UnpackPackage dereferences it and stores it in the
  // package directory. Without one the zip is of no use and is removed.
  if (modelInfo == nullptr || !modelInfo->sha256Hash().has_value()) {
    removeDownloadedZipFileAtURL(*modelPath);
    markModelLoadingCompleteWithError(
        zrv_internalMLErrorWithDescription("The model info is not available."),
        std::move(completion));
    return;
  }
  // A delete from now on overtakes this install.
  const uint64_t deletions = deletions_.load();
  ErrorPtr unpack_error;
  // Unpacking runs on the thread that delivers the report; only the short swap is queued to the
  // loader queue. The staging directory stays registered until the queued block releases it.
  std::optional<Path> staging = UnpackPackage(*modelPath, *modelInfo, &unpack_error);
  if (!staging.has_value()) {
    markModelLoadingCompleteWithError(std::move(unpack_error), std::move(completion));
    return;
  }

  std::weak_ptr<ZRVTranslateModelLoader> weak = weak_from_this();
  Path unpacked = *staging;
  modelLoaderDispatchQueue()->async([weak, unpacked, modelInfo, completion, deletions] {
    std::shared_ptr<ZRVTranslateModelLoader> self = weak.lock();
    // Even without a loader the staging directory is cleaned up and released, and the downloader
    // gets its answer.
    if (self == nullptr) {
      ZRVFileManager::removeItemIfExistsAtURL(unpacked, nullptr);
      ReleaseStagingDirectory(unpacked);
      if (completion) {
        completion(zrv_internalMLErrorWithDescription("The translate model loader went away."));
      }
      return;
    }
    ErrorPtr move_error;
    bool installed = false;
    // If the counter was 4 before unpacking and a delete has made it 5, the install is given up,
    // or the deleted model would come back. Deletes run on this same serial queue, so the counter
    // cannot change between this test and the rename.
    if (self->deletions_.load() != deletions) {
      move_error =
          zrv_mlErrorWithCode_description(ZRVErrorCodeCancelled, kDeletedDuringInstallDescription);
    } else {
      installed = self->moveTranslateRemoteModelAtURL(unpacked, modelInfo, &move_error);
    }
    if (installed) {
      // Saved only after the rename, so the record does not name a package that is not in place. A
      // kill between the two is made good by restoreInterruptedChanges from the hash file.
      self->saveModelInfo(modelInfo);
    } else {
      ZRVFileManager::removeItemIfExistsAtURL(unpacked, nullptr);
    }
    // Released only once the directory has been renamed or removed; released earlier, it could be
    // swept away while still needed.
    ReleaseStagingDirectory(unpacked);
    // What killed installs left goes once one has succeeded.
    if (installed) self->RemoveLeftoverSiblings(kStagingKind);
    self->markModelLoadingCompleteWithError(std::move(move_error), completion);
  });
}

std::optional<ZRVTranslateModelLoader::Path> ZRVTranslateModelLoader::UnpackPackage(
    const std::string& zip, const ZRVRemoteModelInfo& info, ErrorPtr* error) {
  // Unpacked into a fresh directory beside the model directory, so that the
  // install is one rename on the same file system.
  ErrorPtr cause;
  // The steps below form a chain in which the first failure sets the error and skips the rest. The
  // hash file is written last, so a directory that carries it has been unpacked and checked. The
  // caller must pass a null error, since null after the chain means success.
  std::optional<Path> staging = MakeSiblingDirectory(kStagingKind, &cause);
  if (!staging.has_value()) {
    *error = Redescribed(cause, kInstallFailedDescription);
  } else if (!ZRVUnzipper::unzipFileAtURL(zip, *staging, &cause)) {
    *error = Redescribed(cause, kUnpackFailedDescription);
  } else if (!platform::FileManager::IsDirectory(*staging / model_dictionary_url_.filename())) {
    *error = zrv_internalMLErrorWithDescription(
        absl::StrFormat("The translate model package does not contain %s.",
                        model_dictionary_url_.filename().string()));
  } else if (!platform::FileManager::WriteFileAtomically(*staging / kPackageHashFileName,
                                                         *info.sha256Hash(), 0644, &cause)) {
    *error = Redescribed(cause, kInstallFailedDescription);
  }
  // The zip goes on success and on failure alike, so a package that cannot be unpacked is not used
  // again by a later load.
  removeDownloadedZipFileAtURL(zip);
  if (*error == nullptr) return staging;
  // The log gets the underlying error, while the caller gets the description meant for users. A
  // package without its dictionary has no underlying error, so there the error itself is logged.
  ZRVLog(ZRVLogLevelError, ZRVLogCodeTranslateModelLoader + 1,
         "Failed to unzip the translate model with error: %s", Describe(cause ? cause : *error));
  if (staging.has_value()) {
    ZRVFileManager::removeItemIfExistsAtURL(*staging, nullptr);
    ReleaseStagingDirectory(*staging);
  }
  return std::nullopt;
}

// Makes an empty directory next to the model directory, creating the root first if needed. For
// "de_en_app" and staging the name is ".de_en_app.staging." plus six characters. Being on the same
// file system is what lets it be exchanged with the model by a rename.
std::optional<ZRVTranslateModelLoader::Path> ZRVTranslateModelLoader::MakeSiblingDirectory(
    const std::string& kind, ErrorPtr* error) {
  Path root = model_directory_url_.parent_path();
  if (!platform::FileManager::CreateDirectories(root, error)) return std::nullopt;
  std::string pattern =
      (root / absl::StrFormat(".%s.%s.XXXXXX", model_directory_name_, kind)).string();
  // Made and registered as one step, so that no sweep takes it meanwhile.
  std::lock_guard<std::mutex> lock(StagingMutex());
  // mkdtemp writes the characters it chose into the string itself, so pattern is the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = platform::FileManager::PosixError(errno, "cannot create directory", pattern);
    return std::nullopt;
  }
  // Only staging directories are registered, as they are filled outside the loader queue and so
  // may exist while a sweep runs there.
  if (kind == kStagingKind) LiveStaging().insert(Path(pattern));
  return Path(pattern);
}

void ZRVTranslateModelLoader::ReleaseStagingDirectory(const Path& staging) {
  std::lock_guard<std::mutex> lock(StagingMutex());
  LiveStaging().erase(staging);
}

void ZRVTranslateModelLoader::RemoveLeftoverSiblings(const std::string& kind) {
  // The closing dot and the full directory name keep the sweep to this model: "de_en_app" does not
  // match the siblings of "de_en_app2".
  const std::string prefix = absl::StrFormat(".%s.%s.", model_directory_name_, kind);
  std::error_code ec;
  fs::directory_iterator it(model_directory_url_.parent_path(), ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    if (absl::StartsWith(entry.path().filename().string(), prefix)) {
      RemoveUnlessLiveStaging(entry.path());
    }
  }
}

// Swaps the unpacked package in with two renames: the current model moves to an old directory,
// then the new one takes its place. A kill between them leaves only the old directory, which
// restoreInterruptedChanges moves back. On failure the package at url is left for the caller to
// remove.
bool ZRVTranslateModelLoader::moveTranslateRemoteModelAtURL(const Path& url,
                                                            const ZRVRemoteModelInfoPtr&,
                                                            ErrorPtr* error) {
  ErrorPtr cause;
  // Captures cause by reference and reads it when called, so cause has to be set before each
  // return through it.
  auto fail = [&] {
    ZRVLog(ZRVLogLevelError, ZRVLogCodeTranslateModelLoader + 2,
           "Failed to move the translate model with error: %s", Describe(cause));
    if (error != nullptr) *error = Redescribed(cause, kInstallFailedDescription);
    return false;
  };
  RemoveLeftoverSiblings(kOldKind);
  // Set the current model aside; it comes back if the new one cannot be
  // put in place.
  std::optional<Path> aside;
  if (ZRVFileManager::isFileReachableAtURL(model_directory_url_)) {
    aside = MakeSiblingDirectory(kOldKind, &cause);
    std::error_code ec;
    // The target is the empty directory just made; a POSIX rename may replace an empty directory,
    // though not a filled one.
    if (aside.has_value()) fs::rename(model_directory_url_, *aside, ec);
    if (!aside.has_value() || ec) {
      if (ec) cause = platform::FileManager::PosixError(ec.value(), "cannot move", model_directory_url_);
      // The current model has not moved, so only the unused old directory is cleaned up.
      if (aside.has_value()) ZRVFileManager::removeItemIfExistsAtURL(*aside, nullptr);
      return fail();
    }
  }
  std::error_code ec;
  fs::rename(url, model_directory_url_, ec);
  if (ec) {
    // The cause is recorded before the old model is put back, so the error returned is that of the
    // install, not of the restoring.
    cause = platform::FileManager::PosixError(ec.value(), "cannot move", url);
    if (aside.has_value()) {
      std::error_code restore;
      fs::rename(*aside, model_directory_url_, restore);
    }
    return fail();
  }
  if (aside.has_value()) {
    ErrorPtr remove_error;
    // The new model is already in place, so a failure here is only logged. What remains is picked
    // up by the sweep at the start of the next swap or by restoreInterruptedChanges.
    if (!ZRVFileManager::removeItemIfExistsAtURL(*aside, &remove_error)) {
      ZRVLog(ZRVLogLevelWarning, ZRVLogCodeTranslateModelLoader + 2,
             "Failed to remove the replaced translate model with error: %s",
             Describe(remove_error));
    }
  }
  ZRVLog(ZRVLogLevelInfo, ZRVLogCodeTranslateModelLoader + 3,
         "Downloaded translate model moved to URL: %s", model_directory_url_.string());
  if (error != nullptr) *error = nullptr;
  return true;
}

// A failure is logged but not returned, so a zip that cannot be removed does not turn a finished
// install into a failed one.
void ZRVTranslateModelLoader::removeDownloadedZipFileAtURL(const Path& url) {
  ErrorPtr error;
  if (!ZRVFileManager::removeItemIfExistsAtURL(url, &error)) {
    ZRVLog(ZRVLogLevelError, ZRVLogCodeTranslateModelLoader + 4,
           "Failed to remove the downloaded translate model from temporary directory with error: "
           "%s",
           Describe(error));
  }
}

// ---------------------------------------------------------------------------
// Records and completion.

void ZRVTranslateModelLoader::saveModelInfo(const ZRVRemoteModelInfoPtr& info) {
  downloader_->saveRemoteModelInfo(info);
  // Waiting makes the record settled on return, before the completion and the notification tell
  // others of the outcome.
  downloader_->downloaderSerialOperationQueue()->waitUntilAllOperationsAreFinished();
}

void ZRVTranslateModelLoader::removeDownloadedModelHash() {
  downloader_->removeDownloadedModelHash();
  // The wait comes before the direct write below, so an operation still queued cannot run after it
  // and undo it.
  downloader_->downloaderSerialOperationQueue()->waitUntilAllOperationsAreFinished();
  downloader_->userDefaults()->setString(
      "", downloader_->modelDownloadKeyStringWithName(ZRVModelDownloader::kDownloadedHashRecord));
}

// The common end of a load, for success and failure. The completion is null when the outcome was
// settled without a report from the downloader, as with an installed package or a failed info
// retrieval.
void ZRVTranslateModelLoader::markModelLoadingCompleteWithError(
    ErrorPtr error, ZRVModelDownloading::Completion completion) {
  // The downloader settles its records before anyone hears of the outcome,
  // so a request made on hearing it is answered afresh.
  if (completion) completion(error);
  notifyModelLoadingCompletedWithError(error);
}

void ZRVTranslateModelLoader::notifyModelLoadingCompletedWithError(ErrorPtr error) {
  std::map<std::string, std::any> user_info;
  // The key is present only on failure, so observers tell success by its absence.
  if (error != nullptr) user_info[ZRVTranslateModelLoaderUserInfoErrorKey] = error;
  platform::NotificationCenter::defaultCenter().post(
      ZRVTranslateModelLoadingDidCompleteNotification, shared_from_this(), std::move(user_info));
}

// ---------------------------------------------------------------------------
// Deleting.

void ZRVTranslateModelLoader::deleteDownloadedModelWithCompletion(
    ZRVModelDeletionCompletion completion) {
  std::weak_ptr<ZRVTranslateModelLoader> weak = weak_from_this();
  modelLoaderDispatchQueue()->async([weak, completion] {
    std::shared_ptr<ZRVTranslateModelLoader> self = weak.lock();
    if (self == nullptr) {
      ZRVSafeDispatchOnMain([completion] {
        if (completion) completion(nullptr);
      });
      return;
    }
    // Raised before anything is removed, so that an install unpacked earlier and queued behind
    // this block finds a changed counter and gives up.
    ++self->deletions_;
    // The directory leaves its place in one rename, so no half-removed model
    // is ever seen there, and before the record goes: a delete killed in
    // between leaves a record that the next start clears, never a model
    // without its record.
    ErrorPtr cause;
    const Path& directory = self->model_directory_url_;
    // A missing directory is not an error: the record and the leftovers are still cleared, and the
    // delete succeeds.
    if (ZRVFileManager::isFileReachableAtURL(directory)) {
      ErrorPtr ignored;
      // The error is ignored because a failure here only leads to removal in place, which reports
      // its own.
      std::optional<Path> doomed = self->MakeSiblingDirectory(kDeletingKind, &ignored);
      std::error_code ec;
      if (doomed.has_value()) fs::rename(directory, *doomed, ec);
      // The model did not move, so the directory made for it is still empty and is dropped before
      // the model is removed in place.
      if (doomed.has_value() && ec) ZRVFileManager::removeItemIfExistsAtURL(*doomed, nullptr);
      if (!doomed.has_value() || ec) {
        // In place, its hash first, so that no start takes what is left for
        // an installed model.
        ZRVFileManager::removeItemIfExistsAtURL(directory / kPackageHashFileName, nullptr);
        ZRVFileManager::removeItemIfExistsAtURL(directory, &cause);
      }
    }
    self->removeDownloadedModelHash();
    // This also removes the directory just renamed, along with those that earlier deletes could
    // not finish.
    self->RemoveLeftoverSiblings(kDeletingKind);
    // Staging directories of installs still unpacking are registered and stay; the raised counter
    // makes those installs clean up after themselves.
    self->RemoveLeftoverSiblings(kStagingKind);
    if (cause != nullptr) {
      ZRVLog(ZRVLogLevelError, ZRVLogCodeTranslateModelLoader + 13,
             "Failed to delete the translate model with error: %s", Describe(cause));
    }
    // Only a failed removal in place sets the cause. A renamed directory that could not be removed
    // afterwards leaves the delete successful, as the model has already left its place.
    ErrorPtr error = cause ? Redescribed(cause, kDeleteFailedDescription) : nullptr;
    ZRVSafeDispatchOnMain([completion, error] {
      if (completion) completion(error);
    });
  });
}
