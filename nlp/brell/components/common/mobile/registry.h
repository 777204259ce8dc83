// Registries of the small-model framework: each family of pluggable classes
// (feature functions, transition systems) has one registry from a name to a
// factory. Classes register themselves during static initialization; models
// create them by name while they are set up.
//
// Unlike the engine's other name registries, a name is registered at most
// once: a second registration under the same name is refused and the first
// stays in force.
//
// A registrable family:
//
//   class Base : public RegisterableClass<Base> { ... };
//   template <> const char* const RegisterableClass<Base>::kRegistryName =
//       "base family";   // in exactly one source file
//
// and a registered class:
//
//   class Impl : public Base {
//     BRELL_DEFINE_REGISTRATION_METHOD("impl", Impl);
//   };
//   BRELL_STATIC_REGISTRATION(Impl);  // in its source file

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_REGISTRY_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_REGISTRY_H_

#include <cstring>
#include <string>

#include "nlp/brell/components/common/mobile/internal_logging.h"

namespace nlp_brell {
namespace mobile {
namespace internal {

// A singly linked list of (name, factory) entries, newest first. Names are
// not copied: they must be texts with static lifetime.
template <typename T>
class ComponentRegistry {
 public:
  using Factory = T* (*)();

  explicit ComponentRegistry(const char* name) : name_(name) {}
  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  // Adds an entry unless the name is taken (exact, case-sensitive). Not
  // synchronized: registration runs during static initialization.
  bool Add(const char* component_name, Factory factory) {
    for (const Entry* e = head_; e != nullptr; e = e->next) {
      if (std::strcmp(e->name, component_name) == 0) {
        BRELL_LOG(ERROR) << "Duplicate component: " << component_name;
        return false;
      }
    }
    head_ = new Entry{component_name, factory, head_};
    return true;
  }

  // The factory of `component_name`, or null after logging an error.
  Factory Lookup(const char* component_name) const {
    for (const Entry* e = head_; e != nullptr; e = e->next) {
      if (std::strcmp(e->name, component_name) == 0) return e->factory;
    }
    BRELL_LOG(ERROR) << "Unknown " << name_
                     << " component: " << component_name;
    return nullptr;
  }

  const char* name() const { return name_; }

 private:
  struct Entry {
    const char* name;
    Factory factory;
    const Entry* next;
  };

  const char* const name_;
  const Entry* head_ = nullptr;
};

}  // namespace internal

template <typename T>
class RegisterableClass {
 public:
  using Registry = internal::ComponentRegistry<T>;
  // The family's base class, as seen from every class of the family.
  using RegistryBase = T;

  // Defined once per family (see the file comment).
  static const char* const kRegistryName;

  virtual ~RegisterableClass() = default;

  // The family's registry, created on first use (thread-safe) and never
  // destroyed.
  static Registry* registry() {
    static Registry* const r = new Registry(kRegistryName);
    return r;
  }

  // A new object of the class registered as `name`, owned by the caller, or
  // null (after two error lines) when no class has that name.
  static T* Create(const std::string& name) {
    typename Registry::Factory factory = registry()->Lookup(name.c_str());
    if (factory == nullptr) {
      BRELL_LOG(ERROR) << "Unknown RegisterableClass " << name;
      return nullptr;
    }
    return factory();
  }
};

}  // namespace mobile
}  // namespace nlp_brell

// Inside a registrable class: its static RegisterClass(), which adds the
// class to its family's registry on the first call and logs on every call
// whose registration was refused.
#define BRELL_DEFINE_REGISTRATION_METHOD(component_name, ClassName)      \
  static RegistryBase* BrellCreate() { return new ClassName; }           \
  static void RegisterClass() {                                          \
    static const bool added =                                            \
        ::nlp_brell::mobile::RegisterableClass<RegistryBase>::registry() \
            ->Add(component_name, &ClassName::BrellCreate);              \
    if (!added) {                                                        \
      BRELL_LOG(ERROR) << "Problem registering " << component_name;      \
    }                                                                    \
  }

#define BRELL_REGISTRATION_CONCAT_INNER(a, b) a##b
#define BRELL_REGISTRATION_CONCAT(a, b) BRELL_REGISTRATION_CONCAT_INNER(a, b)

// In a source file: calls ClassName::RegisterClass() during static
// initialization.
#define BRELL_STATIC_REGISTRATION(ClassName)                             \
  static const bool BRELL_REGISTRATION_CONCAT(kBrellRegistered_,         \
                                              __COUNTER__) =             \
      (ClassName::RegisterClass(), true)

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_REGISTRY_H_
