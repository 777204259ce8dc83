/*
 * Moves dictionary files from the legacy model tree into the current one and removes the
 * directories this empties. The component's creation block first mends the state on disk, waiting
 * for that on the model-loader queue, and then queues the migration there, so the moves come after
 * the mending. One pass lists the legacy root, derives a target from each directory name, moves or
 * drops each file and removes directories from the inside out. Failures are logged, and what could
 * not be moved stays for a later pass.
 */
#include "toolkit/migration/zrv_translate_legacy_migration.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/loader/zrv_translate_model_loader.h"
#include "toolkit/model/zrv_file_manager.h"

namespace fs = std::filesystem;
using platform::ErrorPtr;

namespace {

// The migration tests search the log for several of these codes, such as I-ZRV022005 for a root
// that cannot be listed, so a changed offset breaks them.
constexpr long kLogRootListingFailed = ZRVLogCodeTranslateModelLoader + 5;
constexpr long kLogDictListingFailed = ZRVLogCodeTranslateModelLoader + 6;
constexpr long kLogDeleteFailed = ZRVLogCodeTranslateModelLoader + 7;
constexpr long kLogMoveFailed = ZRVLogCodeTranslateModelLoader + 8;
constexpr long kLogDirectoryDeleteFailed = ZRVLogCodeTranslateModelLoader + 9;
constexpr long kLogMigrated = ZRVLogCodeTranslateModelLoader + 10;

std::string Describe(const ErrorPtr& error) {
  return error != nullptr ? error->localizedDescription() : "(null)";
}

// The entries of `directory`, sorted by name so the order does not depend on
// the file system; none (with the error) when it cannot be listed.
bool ListDirectory(const fs::path& directory, std::vector<fs::directory_entry>* entries,
                   ErrorPtr* error) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  // The overloads taking an error code report a failed open or step in ec instead of throwing, and
  // the loop stops at the first one.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries->push_back(*it);
  if (ec) {
    *error = platform::FileManager::PosixError(ec.value(), "cannot list", directory);
    return false;
  }
  std::sort(entries->begin(), entries->end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename() < b.path().filename();
            });
  return true;
}

// Whether `entry` is a directory itself (a link to one is not followed).
bool IsRealDirectory(const fs::directory_entry& entry) {
  std::error_code ec;
  // is_directory follows links, so a link to a directory passes the first test and is caught by
  // the second.
  return entry.is_directory(ec) && !entry.is_symlink(ec);
}

}  // namespace

std::vector<std::shared_ptr<ZRVComponent>> ZRVTranslateLegacyDataMigration::componentsToRegister() {
  return {ZRVComponent::componentWithProtocol_instantiationTiming_dependencies_creationBlock(
      ZRVProtocol::Of<ZRVTranslateModelLoaderEarlyStartup>(), ZRVInstantiationTimingEager, {},
      [](ZRVComponentContainer& container, bool* isCacheable) -> std::shared_ptr<ZRVObject> {
        (void)isCacheable;
        if (std::shared_ptr<ZRVContext> context = container.context()) {
          // What killed processes left behind is mended first, in order
          // with the loads on the model-loader queue, and before the context
          // is handed out: its first answer already sees the models as the
          // mending left them.
          const std::string name = context->name();
          // The name is captured by value, so the block needs nothing from the context itself.
          auto mend = [name] {
            ZRVTranslateModelLoader::restoreInterruptedChanges(name);
            ZRVModelDownloader::removeStalePartialDownloads();
          };
          std::shared_ptr<platform::DispatchQueue> queue =
              ZRVTranslateModelLoader::modelLoaderDispatchQueue();
          // A sync onto the queue this thread already runs on would wait for itself, so in that
          // case the mending runs inline.
          if (queue->isCurrent()) {
            mend();
          } else {
            queue->sync(mend);
          }
          // Unlike the mending, this is not waited for: the context may be handed out while files
          // are still being moved.
          migrateLegacyDataForContext(context);
        }
        return nullptr;
      })};
}

void ZRVTranslateLegacyDataMigration::migrateLegacyDataForContext(
    const std::shared_ptr<ZRVContext>& context) {
  if (context == nullptr) return;
  const std::string name = context->name();
  // Only a copy of the name goes into the block, so queued work does not keep the context alive.
  ZRVTranslateModelLoader::modelLoaderDispatchQueue()->async(
      [name] { migrateLegacyDataForContextName(name); });
}

void ZRVTranslateLegacyDataMigration::migrateLegacyDataForContextName(const std::string& contextName) {
  const fs::path legacy_root = ZRVTranslateModelLoader::translateLegacyRootDirectoryURL();
  // A missing legacy root is the usual state once a migration has completed, so it ends the pass
  // without a log line.
  if (!ZRVFileManager::isFileReachableAtURL(legacy_root)) return;

  std::vector<fs::directory_entry> entries;
  ErrorPtr error;
  if (!ListDirectory(legacy_root, &entries, &error)) {
    ZRVLog(ZRVLogLevelError, kLogRootListingFailed,
           "Failed to get contents of legacy root directory %s: %s", legacy_root.string(),
           Describe(error));
    return;
  }

  for (const fs::directory_entry& entry : entries) {
    if (!IsRealDirectory(entry)) continue;
    const fs::path legacy_model_directory = entry.path();
    // de_en_OLDNAME splits into de, en and OLDNAME, giving the model name de_en and the dictionary
    // dict.de_en_25. Parts after the second are not used.
    std::vector<std::string> parts =
        absl::StrSplit(legacy_model_directory.filename().string(), '_');
    // de_en has two parts and is left alone. StrSplit keeps empty pieces, so de_en_ has three and
    // goes on.
    if (parts.size() < 3) continue;
    const std::string model_name = absl::StrFormat("%s_%s", parts[0], parts[1]);
    const std::string dictionary_name = absl::StrFormat(
        "dict.%s_%s", model_name, ZRVTranslateModelLoader::kDictionaryVersion);
    const fs::path legacy_dictionary = legacy_model_directory / dictionary_name;
    // A model directory without its dictionary ends the migration here; the
    // legacy root stays for a later run.
    if (!ZRVFileManager::isFileReachableAtURL(legacy_dictionary)) return;
    // The legacy suffix plays no part in the target, so de_en_A and de_en_B share one. A sorts
    // first, so for files of the same name its copy is the one kept.
    const fs::path target_dictionary =
        ZRVTranslateModelLoader::translateRootDirectoryURL() /
        absl::StrFormat("%s_%s", model_name, contextName) / dictionary_name;

    std::vector<fs::directory_entry> files;
    if (!ListDirectory(legacy_dictionary, &files, &error)) {
      ZRVLog(ZRVLogLevelError, kLogDictListingFailed,
             "Failed to get contents of legacy dict directory %s: %s", legacy_dictionary.string(),
             Describe(error));
      // Only this model is given up; the loop goes on with the next directory.
      continue;
    }
    for (const fs::directory_entry& file : files) {
      const fs::path target = target_dictionary / file.path().filename();
      // A file that fails is logged and the loop carries on, so one bad file does not hold back
      // the others.
      ErrorPtr file_error;
      if (ZRVFileManager::isFileReachableAtURL(target)) {
        // The current layout's copy wins.
        if (!ZRVFileManager::removeItemIfExistsAtURL(file.path(), &file_error)) {
          ZRVLog(ZRVLogLevelError, kLogDeleteFailed, "Failed to delete legacy dict file %s: %s",
                 file.path().string(), Describe(file_error));
        }
      } else if (!ZRVFileManager::moveItemFromURL(file.path(), target, &file_error)) {
        ZRVLog(ZRVLogLevelError, kLogMoveFailed, "Failed to move legacy dict file %s to %s: %s",
               file.path().string(), target.string(), Describe(file_error));
      }
    }

    ErrorPtr remove_error;
    // Only an empty directory can go, so a file left behind by a failed move or deletion also
    // keeps its dictionary directory, its model directory and the root.
    if (!ZRVFileManager::removeEmptyDirectoryAtURL(legacy_dictionary, &remove_error)) {
      ZRVLog(ZRVLogLevelError, kLogDirectoryDeleteFailed, "Failed to delete legacy directory %s: %s",
             legacy_dictionary.string(), Describe(remove_error));
      continue;
    }
    if (!ZRVFileManager::removeEmptyDirectoryAtURL(legacy_model_directory, &remove_error)) {
      ZRVLog(ZRVLogLevelError, kLogDirectoryDeleteFailed, "Failed to delete legacy directory %s: %s",
             legacy_model_directory.string(), Describe(remove_error));
    } else {
      // Reached only when both directories are gone, so this line means that nothing of the legacy
      // model remains.
      ZRVLog(ZRVLogLevelInfo, kLogMigrated, "Migrated legacy model at %s",
             legacy_model_directory.string());
    }
  }

  ErrorPtr remove_error;
  // Skipped entries keep the root from being empty, so this failure is logged again on each pass
  // while they remain.
  if (!ZRVFileManager::removeEmptyDirectoryAtURL(legacy_root, &remove_error)) {
    ZRVLog(ZRVLogLevelError, kLogDirectoryDeleteFailed, "Failed to delete legacy directory %s: %s",
           legacy_root.string(), Describe(remove_error));
  }
}
