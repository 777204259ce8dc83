// Typed component factories: spec strings in, initialised and shared
// component instances out, findable by spec and by short name.
//
//   ComponentFactory<T>  over a component base class T, which
//     - derives from RegistrableNLPComponent and names its registry group
//       in a static `kGroupName`;
//     - has `absl::Status Initialize(const std::string& options)`;
//     - takes its parsed spec with `SetSpec(std::unique_ptr<S>)`, S a spec
//       class of component_spec.h, and answers `GetShortName()` from it.
//
// Creating a spec (CreateComponentWithStatus):
//   1. the spec's own mutex is held to the end, so one spec is created
//      once while different specs are created concurrently;
//   2. a component already known under the spec string, or under a short
//      name equal to the spec string, is returned as it is;
//   3. the spec text is parsed (a malformed one gives InvalidArgument), the
//      type name must name a class registered in T's group exactly
//      (InvalidArgument listing the group's keys otherwise), the instance
//      gets its own parsed spec and is initialised with the spec's options
//      without reserved keys (a failing status is returned unchanged);
//   4. it is kept under the spec string and its short name. A short name
//      that another spec already holds gives InvalidArgument and the new
//      instance is dropped.
// CreateComponent does the same and stops the process on any failure:
// use it for the program's own specs, CreateComponentWithStatus for specs
// that come from a model package.
//
// A factory owns its components; they live until Clear() or the factory's
// destruction. Locks: a reader/writer lock over the maps (readers:
// GetComponent, Apply; writers: registration, GetMutexForSpec,
// GetShortNames, Clear), plus one mutex per spec. Initialize runs outside
// the map lock.
#ifndef NLP_COMPONENTS_COMPONENT_FACTORY_H_
#define NLP_COMPONENTS_COMPONENT_FACTORY_H_

#include <glog/logging.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_factory.h"
#include "nlp/components/component_spec.h"

namespace nlp {

// The process-wide shared instance of a factory type: alive while some
// holder keeps it; the next request after the last holder let go builds a
// fresh, empty one.
template <typename Factory>
std::shared_ptr<Factory> GetSharedFactoryInstance() {
  static absl::Mutex* const shared_factory_mutex_ = new absl::Mutex;
  static std::weak_ptr<Factory>* const factory_ptr =
      new std::weak_ptr<Factory>;
  absl::MutexLock lock(shared_factory_mutex_);
  std::shared_ptr<Factory> factory = factory_ptr->lock();
  if (factory == nullptr) {
    factory = std::make_shared<Factory>();
    *factory_ptr = factory;
  }
  return factory;
}

template <typename T>
class ComponentFactory : public NLPComponentFactoryWithStatus<T> {
 public:
  ComponentFactory() = default;
  ~ComponentFactory() override { Clear(); }
  ComponentFactory(const ComponentFactory&) = delete;
  ComponentFactory& operator=(const ComponentFactory&) = delete;

  template <typename SpecClass = ComponentWorkerSpec>
  absl::StatusOr<T*> CreateComponentWithStatus(
      const std::string& spec,
      const std::function<void(const SpecClass&, T*)>& callback = nullptr) {
    absl::Mutex* spec_mutex = GetMutexForSpec(spec);
    absl::MutexLock spec_lock(spec_mutex);
    if (T* existing = GetComponent(spec)) return existing;

    absl::Status valid = SpecClass::Validate(spec);
    if (!valid.ok()) return valid;
    const SpecClass parsed(spec);
    std::unique_ptr<T> instance = this->CreateNoInitialize(parsed.GetName());
    if (instance != nullptr && callback) callback(parsed, instance.get());
    if (instance == nullptr) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Failed to create ", T::kGroupName, " with spec '", spec,
          "' Available components are '",
          absl::StrJoin(NLPComponentRegistrar<T>::ListComponents(), ", "),
          "'"));
    }
    // A short name taken by another spec would be refused at registration;
    // refuse it before the (possibly costly) initialisation.
    absl::Status free = CheckShortNameFree(spec, parsed.GetShortName());
    if (!free.ok()) return free;

    instance->SetSpec(std::make_unique<SpecClass>(spec));
    absl::Status status = instance->Initialize(parsed.GetOptions());
    if (!status.ok()) return status;
    T* component = instance.get();
    status = RegisterComponentWithStatus(spec, std::move(instance));
    if (!status.ok()) return status;
    return component;
  }

  template <typename SpecClass = ComponentWorkerSpec>
  T* CreateComponent(const std::string& spec) {
    absl::StatusOr<T*> status_or = CreateComponentWithStatus<SpecClass>(spec);
    CHECK(status_or.ok()) << "status_or is OK " << status_or.status();
    return *status_or;
  }

  // The component of a short name, else of a full spec string; null when
  // neither exists.
  T* GetComponent(absl::string_view name) const {
    absl::ReaderMutexLock lock(&mu_);
    return FindLocked(name);
  }

  // GetComponent, stopping the process when there is none.
  T* GetComponentOrDie(absl::string_view name) const {
    T* component = GetComponent(name);
    CHECK(component != nullptr)
        << "component Unable to get " << T::kGroupName << " for spec: '"
        << name << "' Existing short names: '"
        << absl::StrJoin(GetShortNames(), ", ") << "'.";
    return component;
  }

  // Keeps a component under its spec string and its short name. A spec or
  // short name already known stops the process.
  void RegisterComponent(const std::string& spec,
                         std::unique_ptr<T> component) {
    absl::Status status = RegisterComponentWithStatus(spec, std::move(component));
    CHECK(status.ok()) << status.message();
  }

  std::set<std::string> GetShortNames() const {
    absl::MutexLock lock(&mu_);
    return ShortNamesLocked();
  }

  // The mutex that serialises the creation of `spec`; kept until Clear().
  absl::Mutex* GetMutexForSpec(const std::string& spec) const {
    absl::MutexLock lock(&mu_);
    std::unique_ptr<absl::Mutex>& mutex = spec_mutexes_[spec];
    if (mutex == nullptr) mutex = std::make_unique<absl::Mutex>();
    return mutex.get();
  }

  // Destroys every component and per-spec mutex, then runs the callback
  // (if any) under the same lock. Must not run while a creation holds a
  // per-spec mutex.
  void Clear(const std::function<void()>& callback = nullptr) {
    absl::MutexLock lock(&mu_);
    components_.clear();
    spec_mutexes_.clear();
    shortnames_.clear();
    if (callback) callback();
  }

  // Calls `method` with `args` on every component, under the reader lock.
  template <typename Method, typename... Args>
  void Apply(Method method, Args&&... args) const {
    absl::ReaderMutexLock lock(&mu_);
    for (const auto& entry : components_) {
      (entry.second.get()->*method)(args...);
    }
  }

  // A process-wide factory, never destroyed.
  static ComponentFactory* GetSingletonFactory() {
    static ComponentFactory* const kFactory = new ComponentFactory;
    return kFactory;
  }
  static std::shared_ptr<ComponentFactory> GetSharedFactory() {
    return GetSharedFactoryInstance<ComponentFactory>();
  }

 private:
  T* FindLocked(absl::string_view name) const ABSL_SHARED_LOCKS_REQUIRED(mu_) {
    const std::string key(name);
    auto short_it = shortnames_.find(key);
    const std::string& spec =
        short_it != shortnames_.end() ? short_it->second : key;
    auto it = components_.find(spec);
    return it == components_.end() ? nullptr : it->second.get();
  }

  std::set<std::string> ShortNamesLocked() const
      ABSL_SHARED_LOCKS_REQUIRED(mu_) {
    std::set<std::string> names;
    for (const auto& entry : shortnames_) names.insert(entry.first);
    return names;
  }

  absl::Status ShortNameTaken(const std::string& spec,
                              const std::string& short_name) const
      ABSL_SHARED_LOCKS_REQUIRED(mu_) {
    // The listing reads the map directly: the lock is already held.
    return absl::InvalidArgumentError(absl::StrCat(
        "Double insertion of ", T::kGroupName, " '", spec,
        "' and short name '", short_name, "'. Short names must be unique. ",
        "Check if you have used the short name '", short_name, "' twice ",
        "in your list of component specs. Existing short names: ",
        "GetShortNames()", " = ", absl::StrJoin(ShortNamesLocked(), ", ")));
  }

  absl::Status CheckShortNameFree(const std::string& spec,
                                  const std::string& short_name) const {
    absl::ReaderMutexLock lock(&mu_);
    if (shortnames_.count(short_name) != 0) {
      return ShortNameTaken(spec, short_name);
    }
    return absl::OkStatus();
  }

  absl::Status RegisterComponentWithStatus(const std::string& spec,
                                           std::unique_ptr<T> component) {
    const std::string short_name = component->GetShortName();
    absl::MutexLock lock(&mu_);
    if (components_.count(spec) != 0) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Double insertion of ", T::kGroupName, " '", spec, "'"));
    }
    if (shortnames_.count(short_name) != 0) {
      return ShortNameTaken(spec, short_name);
    }
    components_.emplace(spec, std::move(component));
    shortnames_.emplace(short_name, spec);
    return absl::OkStatus();
  }

  mutable absl::Mutex mu_;
  absl::node_hash_map<std::string, std::unique_ptr<T>> components_
      ABSL_GUARDED_BY(mu_);
  absl::node_hash_map<std::string, std::string> shortnames_
      ABSL_GUARDED_BY(mu_);
  mutable absl::node_hash_map<std::string, std::unique_ptr<absl::Mutex>>
      spec_mutexes_ ABSL_GUARDED_BY(mu_);
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_FACTORY_H_
