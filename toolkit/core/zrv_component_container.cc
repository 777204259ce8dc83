/*
 * Turns registrations into services. Registrants gather in a process-wide list; a container calls
 * each of them in its constructor and files the creation functions by protocol name, with the
 * eager protocols in a separate list. instanceForProtocol then answers from the cache or runs the
 * creation function, and keeps the result only if that function asked for it. A recursive mutex
 * covers requests, eager start and emptying, since creation functions and lifecycle maintainers
 * may call back into the container on the same thread.
 */
#include "toolkit/core/zrv_component_container.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_format.h"
#include "toolkit/common/zrv_logger.h"

namespace {

// The container logs under its own category, apart from the toolkit's lines.
constexpr char kContainerCategory[] = "[ZRVComponentContainer]";

void LogContainerError(const char* message_code, const std::string& message) {
  ZRVLogBasic(ZRVLogLevelError, kZRVLogSubsystem, kContainerCategory, message_code, message);
}

std::mutex& RegistrantsMutex() {
  // Created on first use and never destroyed, so static initializers of other source files can
  // register in any order.
  static std::mutex* mu = new std::mutex();
  return *mu;
}

// Created on the first registration; lives for the process.
std::vector<ZRVComponentRegistrant>& RegistrantSet() {
  static std::vector<ZRVComponentRegistrant>* set = new std::vector<ZRVComponentRegistrant>();
  return *set;
}

}  // namespace

void ZRVComponentContainer::registerAsComponentRegistrant(ZRVComponentRegistrant registrant) {
  std::lock_guard<std::mutex> lock(RegistrantsMutex());
  registerAsComponentRegistrant_inSet(registrant, &RegistrantSet());
}

void ZRVComponentContainer::registerAsComponentRegistrant_inSet(
    ZRVComponentRegistrant registrant, std::vector<ZRVComponentRegistrant>* set) {
  if (registrant == nullptr || set == nullptr) return;
  // Compares function pointers. The order of the set matters, because the first registration of a
  // protocol wins.
  if (std::find(set->begin(), set->end(), registrant) == set->end()) set->push_back(registrant);
}

std::vector<ZRVComponentRegistrant> ZRVComponentContainer::registrants() {
  std::lock_guard<std::mutex> lock(RegistrantsMutex());
  return RegistrantSet();
}

ZRVComponentContainer::ZRVComponentContainer(std::weak_ptr<ZRVContext> context)
    : ZRVComponentContainer(std::move(context), registrants()) {}

ZRVComponentContainer::ZRVComponentContainer(
    std::weak_ptr<ZRVContext> context, const std::vector<ZRVComponentRegistrant>& registrants)
    : context_(std::move(context)) {
  for (ZRVComponentRegistrant registrant : registrants) {
    for (const std::shared_ptr<ZRVComponent>& component : registrant()) {
      if (component == nullptr || component->protocol() == nullptr) continue;
      const std::string& key = component->protocol()->name();
      if (components_.count(key) != 0) {
        LogContainerError(
            "I-COM000001",
            absl::StrFormat("Attempted to register protocol %s, but it already has an "
                            "implementation.",
                            key));
        continue;
      }
      // Only the creation function is copied; the component itself may go after the loop.
      components_.emplace(key, component->creationBlock());
      if (component->instantiationTiming() == ZRVInstantiationTimingEager) {
        eager_protocols_to_instantiate_.push_back(component->protocol());
      }
    }
  }
}

void ZRVComponentContainer::instantiateEagerComponents() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Taken out first, so a creation function that asks again finds nothing to do.
  std::vector<const ZRVProtocol*> eager = std::move(eager_protocols_to_instantiate_);
  // A moved-from vector has an unspecified state, so it is cleared explicitly.
  eager_protocols_to_instantiate_.clear();
  // The result is dropped, so the container keeps the instance only if it is cacheable.
  for (const ZRVProtocol* protocol : eager) instanceForProtocol(protocol);
}

std::shared_ptr<ZRVObject> ZRVComponentContainer::instanceForProtocol(const ZRVProtocol* protocol) {
  if (protocol == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const std::string& key = protocol->name();
  if (auto cached = cached_instances_.find(key); cached != cached_instances_.end()) {
    return cached->second;
  }
  auto registered = components_.find(key);
  // An empty creation function counts as unregistered; calling it would throw.
  if (registered == components_.end() || !registered->second) return nullptr;
  // Copied: the creation function may ask for other services meanwhile.
  ZRVComponentCreationBlock creation = registered->second;
  bool is_cacheable = false;
  std::shared_ptr<ZRVObject> instance = creation(*this, &is_cacheable);
  if (instance == nullptr) return nullptr;
  if (!protocol->isConformedBy(*instance)) {
    // Only logged: the instance is still returned, and cached if so asked, while typed callers get
    // null from the cast in ZRVComponentType.
    LogContainerError("I-COM000002",
                      absl::StrFormat("An instance conforming to %s was requested, but the "
                                      "instance provided does not conform to the protocol",
                                      key));
  }
  if (is_cacheable) cached_instances_[key] = instance;
  return instance;
}

void ZRVComponentContainer::removeAllCachedInstances() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Taken out first, so a maintainer that asks for services meets a
  // consistent container.
  std::map<std::string, std::shared_ptr<ZRVObject>> cached = std::move(cached_instances_);
  cached_instances_.clear();
  for (auto& [key, instance] : cached) {
    // The local map keeps each instance alive through its call. A service requested from the
    // callback is created anew and, if cacheable, goes into the emptied cache, not into the map
    // being walked.
    if (auto* maintainer = dynamic_cast<ZRVComponentLifecycleMaintainer*>(instance.get())) {
      maintainer->containerWillBeEmptied(*this);
    }
  }
}
