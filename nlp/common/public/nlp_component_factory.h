// What every typed component factory shares: spec splitting, lenient type
// matching against the registry, and a process-wide table of
// reference-counted shared instances (used by factories that share one
// uninitialised instance per type and options across the process).
//
// NLPComponentFactoryWithStatus<T> is the creation layer of the typed
// factories (nlp/components/component_factory.h): it resolves a type name
// in T's group and creates a bare instance, without initialisation.
#ifndef NLP_COMMON_PUBLIC_NLP_COMPONENT_FACTORY_H_
#define NLP_COMMON_PUBLIC_NLP_COMPONENT_FACTORY_H_

#include <map>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_registrar.h"

namespace nlp {

class NLPComponentFactoryImpl {
 public:
  // Splits at the first ':': the type before it (the whole spec without
  // one) and the options after it. Returns whether the type is non-empty.
  // Null outputs are programming errors.
  static bool ParseSpec(absl::string_view spec, std::string* type,
                        std::string* options);

  // Tries, in order, the type, type + suffix, type + suffix with its first
  // letter upper-cased, and the upper-cased type + suffix; writes the first
  // that `group` knows into `resolved` (when given) and returns true. Logs
  // a warning with the group's keys and returns false when none is known.
  static bool FindValidTypeImpl(absl::string_view group,
                                absl::string_view type,
                                absl::string_view suffix,
                                std::string* resolved);

  // The shared-instance key: group + "::" + name + ":" + options.
  static std::string FullName(absl::string_view group, absl::string_view name,
                              absl::string_view options);

  // The shared instance of (group, name, options), created on the first
  // request; each call raises its reference count. `is_new` tells the
  // caller to initialise it. Null (and is_new false) when the type is not
  // registered. The caller holds create_shared_lock() around the call and
  // the initialisation.
  static RegistrableNLPComponent* CreateSharedNoInitializeImpl(
      absl::string_view group, absl::string_view name,
      absl::string_view options, bool* is_new);

  // Drops one reference; the last one destroys the instance. False (with
  // an error log) for an instance that is not shared.
  static bool ReleaseSharedImpl(RegistrableNLPComponent* component);

  static absl::Mutex& create_shared_lock();

 private:
  static std::map<std::string, RegistrableNLPComponent*>&
  spec_to_pointer_map();
  static std::map<RegistrableNLPComponent*, int>& pointer_to_count_map();
};

template <typename T>
class NLPComponentFactoryWithStatus {
 public:
  NLPComponentFactoryWithStatus() : suffix_(T::kGroupName) {}
  virtual ~NLPComponentFactoryWithStatus() = default;

  bool FindValidType(absl::string_view type, std::string* resolved) const {
    return NLPComponentFactoryImpl::FindValidTypeImpl(T::kGroupName, type,
                                                      suffix_, resolved);
  }

  // A bare instance of the type, or null when it is not registered.
  std::unique_ptr<T> CreateNoInitialize(absl::string_view type) const {
    std::string resolved;
    if (!FindValidType(type, &resolved)) return nullptr;
    return NLPComponentRegistrar<T>::TryCreateByName(resolved);
  }

 private:
  const std::string suffix_;
};

}  // namespace nlp

#endif  // NLP_COMMON_PUBLIC_NLP_COMPONENT_FACTORY_H_
