// The component registry: the process-wide table through which text
// components are created by type name.
//
// Every registrable class registers one creator under its group (the name
// of its base class family, e.g. "nlp::PreprocComponent") and its class
// name while the program starts:
//
//   namespace nlp {
//   REGISTER_NLP_COMPONENT(PreprocComponent, PreprocAddPeriod);
//   }
//
// The macro must stand in the namespace of the class; it defines the
// creator __PreprocAddPeriod__create there. A library holding registrations
// must be linked whole (project_link_whole / WHOLE), or the linker drops
// them.
//
// Keys are group + "::" + class name, ordered bytewise. A repeated
// registration logs an error and replaces the earlier creator (the last one
// wins). The registry knows nothing of specs or options: a creator returns
// a new, uninitialised instance owned by the caller.
//
// Thread safety: the table is built on first use and guarded by a mutex;
// creators are called outside it.
#ifndef NLP_COMMON_INTERNAL_NLP_COMPONENT_REGISTRAR_H_
#define NLP_COMMON_INTERNAL_NLP_COMPONENT_REGISTRAR_H_

#include <glog/logging.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

// The polymorphic root of every registrable component.
class RegistrableNLPComponent {
 public:
  virtual ~RegistrableNLPComponent();
};

namespace nlp {

// Returns a new instance owned by the caller.
using NLPComponentCreator = RegistrableNLPComponent* (*)();

class NLPComponentRegistrarImpl {
 public:
  static constexpr char kGroupSeparator[] = "::";

  static void RegisterComponent(absl::string_view group,
                                absl::string_view name,
                                NLPComponentCreator creator);
  static bool IsValidName(absl::string_view group, absl::string_view name);
  // A new instance, or null when the key is not registered.
  static std::unique_ptr<RegistrableNLPComponent> TryCreateByName(
      absl::string_view group, absl::string_view name);
  // A new instance; an unregistered key stops the process with a listing
  // of the group's keys.
  static std::unique_ptr<RegistrableNLPComponent> CreateByName(
      absl::string_view group, absl::string_view name);
  // Every key that begins with group + "::", ascending (full keys).
  static std::vector<std::string> ListComponents(absl::string_view group);
  // IsValidName, TryCreateByName and CreateByName stop the process when
  // nothing at all was ever registered (a program linked without its
  // component libraries).
};

// The typed front for one base class, which names its group in a static
// `kGroupName`.
template <typename T>
class NLPComponentRegistrar {
 public:
  // A new instance of the class registered under `name` in T's group, or
  // null when there is none (or it does not derive from T).
  static std::unique_ptr<T> TryCreateByName(absl::string_view name) {
    CHECK(T::kGroupName != nullptr && *T::kGroupName != '\0')
        << "kGroupName";
    std::unique_ptr<RegistrableNLPComponent> instance =
        NLPComponentRegistrarImpl::TryCreateByName(T::kGroupName, name);
    if (instance == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(instance.get());
    if (typed == nullptr) {
      LOG(ERROR) << "NLPComponent '" << name << "' registered in group '"
                 << T::kGroupName << "' does not derive from its group";
      return nullptr;
    }
    instance.release();
    return std::unique_ptr<T>(typed);
  }

  static std::vector<std::string> ListComponents() {
    CHECK(T::kGroupName != nullptr && *T::kGroupName != '\0')
        << "kGroupName";
    return NLPComponentRegistrarImpl::ListComponents(T::kGroupName);
  }
};

namespace internal {
// Registers a creator when constructed (at static initialization).
struct NLPComponentRegistration {
  NLPComponentRegistration(const char* group, const char* name,
                           NLPComponentCreator creator) {
    NLPComponentRegistrarImpl::RegisterComponent(group, name, creator);
  }
};
}  // namespace internal

}  // namespace nlp

#define REGISTER_NLP_COMPONENT(BaseClass, ClassName)                      \
  ::RegistrableNLPComponent* __##ClassName##__create() {                  \
    return new ClassName;                                                 \
  }                                                                       \
  static const ::nlp::internal::NLPComponentRegistration                  \
      kNLPComponentRegistration_##ClassName(BaseClass::kGroupName,        \
                                            #ClassName,                   \
                                            &__##ClassName##__create)

#endif  // NLP_COMMON_INTERNAL_NLP_COMPONENT_REGISTRAR_H_
