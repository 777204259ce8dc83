/*
 * Keeps one manager per context name in a process-wide table and forwards model queries, downloads
 * and deletions to the component that serves the model's protocol. Each forwarding call first
 * resolves that component through componentForModel, which looks in the container of the manager's
 * context. The manager holds its context weakly, so once the context is gone its calls end as they
 * do for a protocol nobody serves.
 */
#include "toolkit/model/zrv_model_manager.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "toolkit/common/zrv_dispatch.h"
#include "toolkit/common/zrv_errors.h"
#include "toolkit/common/zrv_exception.h"
#include "toolkit/core/zrv_component_type.h"

namespace {

// The table of managers by context name, guarded by its own lock.
struct ManagerTable {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<ZRVModelManager>> managers;
};

ManagerTable& Table() {
  // Never deleted, so the table stays usable while other static objects are destroyed at exit.
  static ManagerTable* table = new ManagerTable();
  return *table;
}

}  // namespace

std::shared_ptr<ZRVModelManager> ZRVModelManager::modelManager() {
  return modelManagerForContext(ZRVContext::defaultContext());
}

std::shared_ptr<ZRVModelManager> ZRVModelManager::modelManagerForContext(
    const std::shared_ptr<ZRVContext>& context) {
  if (context == nullptr) throw ZRVException("ZRVContextInvalid", "Context must not be nil.");
  const std::string name = context->name();
  ManagerTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  // The reference points into the map, so filling it stores the manager. The lock spans lookup and
  // creation, which keeps two first requests for a name from each creating one.
  std::shared_ptr<ZRVModelManager>& manager = table.managers[name];
  if (manager == nullptr) manager = std::make_shared<ZRVModelManager>(context);
  return manager;
}

void ZRVModelManager::clearModelManagerInstances() {
  // Must be declared before the lock: locals are destroyed in reverse order, so the managers go
  // only once the mutex is free. Managers still held by callers live on outside the table.
  std::map<std::string, std::shared_ptr<ZRVModelManager>> dropped;  // released after the lock
  ManagerTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mu);
  dropped.swap(table.managers);
}

ZRVModelManager::ZRVModelManager(const std::shared_ptr<ZRVContext>& context) : context_(context) {}

std::shared_ptr<ZRVModelManagerInterop> ZRVModelManager::componentForModel(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel) const {
  // The strong reference keeps the context, and with it the raw container pointer passed below,
  // alive during the lookup.
  std::shared_ptr<ZRVContext> context = context_.lock();
  if (context == nullptr || remoteModel == nullptr) return nullptr;
  return ZRVComponentType<ZRVModelManagerInterop>::instanceForProtocol(
      remoteModel->protocol(), context->container().get());
}

bool ZRVModelManager::isModelDownloaded(const std::shared_ptr<ZRVRemoteModel>& remoteModel) {
  std::shared_ptr<ZRVModelManagerInterop> component = componentForModel(remoteModel);
  return component != nullptr && component->isModelDownloaded(remoteModel);
}

std::shared_ptr<platform::Progress> ZRVModelManager::downloadModel(
    const std::shared_ptr<ZRVRemoteModel>& remoteModel,
    const ZRVModelDownloadConditions& conditions) {
  std::shared_ptr<ZRVModelManagerInterop> component = componentForModel(remoteModel);
  if (component == nullptr) return nullptr;
  return component->downloadModel(remoteModel, conditions);
}

void ZRVModelManager::deleteDownloadedModel(const std::shared_ptr<ZRVRemoteModel>& remoteModel,
                                            ZRVModelDeletionCompletion completion) {
  std::shared_ptr<ZRVModelManagerInterop> component = componentForModel(remoteModel);
  if (component != nullptr) {
    component->deleteDownloadedModel(remoteModel, std::move(completion));
    return;
  }
  // Every call completes once, also for a model nobody manages.
  if (!completion) return;
  const std::string name = remoteModel == nullptr ? "(null)" : remoteModel->name();
  platform::ErrorPtr error = zrv_invalidArgumentMLErrorWithDescription(
      "No model manager is available for the model " + name + ".");
  // The completion was not moved from on this path, since the branch that hands it to a component
  // returns.
  ZRVSafeDispatchOnMain([completion = std::move(completion), error] { completion(error); });
}
