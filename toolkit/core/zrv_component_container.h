// The component container of a toolkit context: creates the toolkit's
// services from the registrations made at start-up and hands them out by
// protocol.
#ifndef TOOLKIT_CORE_ZRV_COMPONENT_CONTAINER_H_
#define TOOLKIT_CORE_ZRV_COMPONENT_CONTAINER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/core/zrv_component.h"

class ZRVContext;

class ZRVComponentContainer {
 public:
  // Adds `registrant` to the process-wide registrant set. Called from static
  // initializers, before the application starts.
  static void registerAsComponentRegistrant(ZRVComponentRegistrant registrant);
  // Adds `registrant` to `set` (once).
  static void registerAsComponentRegistrant_inSet(ZRVComponentRegistrant registrant,
                                                  std::vector<ZRVComponentRegistrant>* set);
  // The process-wide registrant set, in registration order.
  static std::vector<ZRVComponentRegistrant> registrants();

  // A container for `context` with the registrations of the process-wide set.
  explicit ZRVComponentContainer(std::weak_ptr<ZRVContext> context);
  // A container for `context` with the registrations of `registrants`.
  ZRVComponentContainer(std::weak_ptr<ZRVContext> context,
                        const std::vector<ZRVComponentRegistrant>& registrants);

  ZRVComponentContainer(const ZRVComponentContainer&) = delete;
  ZRVComponentContainer& operator=(const ZRVComponentContainer&) = delete;

  // Requests every eager protocol once; later calls do nothing.
  void instantiateEagerComponents();

  // The instance serving `protocol`: the cached one, else a new one from the
  // registered creation function; none when nothing is registered or the
  // creation function gives none.
  std::shared_ptr<ZRVObject> instanceForProtocol(const ZRVProtocol* protocol);

  // Tells every cached lifecycle maintainer, then empties the cache.
  void removeAllCachedInstances();

  // The owning context, or none once it has gone.
  std::shared_ptr<ZRVContext> context() const { return context_.lock(); }

 private:
  const std::weak_ptr<ZRVContext> context_;
  // Held while creation functions run, which may ask for other services.
  std::recursive_mutex mu_;
  std::map<std::string, ZRVComponentCreationBlock> components_;
  std::map<std::string, std::shared_ptr<ZRVObject>> cached_instances_;
  std::vector<const ZRVProtocol*> eager_protocols_to_instantiate_;
};

// Registers `Class::componentsToRegister` when the program starts. Use once
// per class at namespace scope of its source file; link the library that
// holds it whole, or the registration is dropped.
#define ZRV_REGISTER_COMPONENT_REGISTRANT(Class)                                     \
  [[maybe_unused]] static const bool zrv_component_registrant_##Class = [] {         \
    ZRVComponentContainer::registerAsComponentRegistrant(&Class::componentsToRegister); \
    return true;                                                                     \
  }()

#endif  // TOOLKIT_CORE_ZRV_COMPONENT_CONTAINER_H_
