/*
 * Fetches the module's entry by path, calls it for a factory and forwards the files to that
 * factory, holding no state but the path. A failed lookup and an entry that returns null both end
 * as an error status, logged and returned.
 */
#include "translating/native_app/dictionary/offline_translator_module.h"

#include <glog/logging.h>

#include <string>
#include <utility>

#include "util/module/module.h"

namespace translating {
namespace native_app {
namespace mergeddict {

ModuleOfflineTranslatorFactory::ModuleOfflineTranslatorFactory(std::string path)
    : path_(std::move(path)) {}

absl::StatusOr<std::unique_ptr<OfflineTranslator>> ModuleOfflineTranslatorFactory::Create(
    const OfflineTranslatorFiles& files) const {
  absl::StatusOr<void*> entry =
      ::util::ModuleEntry(path_, kOfflineTranslatorModuleEntry, "Neural translator");
  // The cast is unchecked, so the module must export exactly this signature; a failed lookup
  // leaves the factory null and calls nothing.
  const OfflineTranslatorFactory* factory =
      entry.ok() ? reinterpret_cast<OfflineTranslatorModuleEntry>(*entry)() : nullptr;
  if (factory == nullptr) {
    const absl::Status status =
        entry.ok() ? absl::FailedPreconditionError("Neural translator module has no factory")
                   : entry.status();
    LOG(ERROR) << status;
    return status;
  }
  return factory->Create(files);
}

std::string DefaultOfflineTranslatorModulePath() {
  return ::util::ProgramModulePath(kOfflineTranslatorModuleName).value_or("");
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
