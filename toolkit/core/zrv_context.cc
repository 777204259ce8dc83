/*
 * Creates contexts and manages the one default context, which sits in a process-wide slot guarded
 * by the class mutex. Each context holds its container, and the container points back weakly, so
 * the two do not keep each other alive.
 */
#include "toolkit/core/zrv_context.h"

#include <mutex>

#include "toolkit/core/zrv_component_type.h"

namespace {

// The lock on the context class; taken before any container's lock.
std::mutex& ContextClassMutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

std::shared_ptr<ZRVContext>& DefaultContextSlot() {
  static auto* slot = new std::shared_ptr<ZRVContext>();
  return *slot;
}

}  // namespace

std::shared_ptr<ZRVContext> ZRVContext::init() {
  std::shared_ptr<ZRVContext> context(new ZRVContext());
  context->container_ = std::make_shared<ZRVComponentContainer>(context);
  // Comes last, since eager creation functions may reach the container through the context.
  context->container_->instantiateEagerComponents();
  return context;
}

std::shared_ptr<ZRVContext> ZRVContext::defaultContext() {
  std::lock_guard<std::mutex> lock(ContextClassMutex());
  std::shared_ptr<ZRVContext>& slot = DefaultContextSlot();
  // init runs under the class mutex, so eager creation functions must not call defaultContext.
  if (slot == nullptr) slot = init();
  return slot;
}

std::string ZRVContext::name() {
  std::shared_ptr<ZRVPersistenceKeyInterop> interop =
      ZRVComponentType<ZRVPersistenceKeyInterop>::instanceForProtocol(
          ZRVProtocol::Of<ZRVPersistenceKeyInterop>(), container_.get());
  if (interop != nullptr) return interop->persistenceKey();
  return kZRVDefaultContextName;
}

void ZRVContext::deleteContext() {
  std::shared_ptr<ZRVContext> dropped;  // released after the lock
  std::lock_guard<std::mutex> lock(ContextClassMutex());
  container_->removeAllCachedInstances();
  dropped = std::move(DefaultContextSlot());
  DefaultContextSlot() = nullptr;
}
