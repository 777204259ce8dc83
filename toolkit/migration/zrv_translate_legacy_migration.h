// Moves translate models installed by an earlier release of the toolkit into
// the current layout, once per context creation, so that they count as
// installed without a new download.
//
// Legacy layout, under Application Support:
//   com.norvale.ostrandml.nl.translate/<a>_<b>_<anything>/dict.<a>_<b>_25/<files>
// Current layout:
//   com.norvale.zarvo.nl.translate/<a>_<b>_<context name>/dict.<a>_<b>_25/<files>
//
// Files are moved one by one with a rename; a file already present in the
// current layout is kept and the legacy copy deleted. A file that cannot be
// moved stays where it is, with its directories, so no model is lost.
#ifndef TOOLKIT_MIGRATION_ZRV_TRANSLATE_LEGACY_MIGRATION_H_
#define TOOLKIT_MIGRATION_ZRV_TRANSLATE_LEGACY_MIGRATION_H_

#include <memory>
#include <string>
#include <vector>

#include "toolkit/core/zrv_component.h"
#include "toolkit/core/zrv_context.h"

// The protocol of the eager start-up component of the model loader: on the
// model-loader queue, and before the new context is handed out, it mends
// what interrupted installs and deletes left
// (ZRVTranslateModelLoader::restoreInterruptedChanges) and removes partial
// downloads that killed processes left; then it queues the migration.
class ZRVTranslateModelLoaderEarlyStartup : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "ZRVTranslateModelLoaderEarlyStartup";
};

class ZRVTranslateLegacyDataMigration {
 public:
  // One eager component without dependencies whose creation runs the
  // start-up work and queues the migration for the container's context and
  // gives no instance.
  static std::vector<std::shared_ptr<ZRVComponent>> componentsToRegister();

  // Queues the migration on the model-loader queue, so it ends before any
  // load queued after it, and returns at once.
  static void migrateLegacyDataForContext(const std::shared_ptr<ZRVContext>& context);

  // The migration itself, on the calling thread.
  static void migrateLegacyDataForContextName(const std::string& contextName);
};

#endif  // TOOLKIT_MIGRATION_ZRV_TRANSLATE_LEGACY_MIGRATION_H_
