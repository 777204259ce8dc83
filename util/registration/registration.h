// Name registries of the input engine: per class family, a process-wide map
// from a registered name to a creator, and an alias map from the names used
// in data to registered names.
//
// A name belongs to the source file that registered it first. Registering it
// again from that file is ignored (the first creator stays); registering it
// from another file ends the process, as does binding one alias to two names
// or the same binding from two files. Registrations run from static
// initializers, so a conflict ends the program at start-up, before it has
// served anything; unlike util/registry, nothing is ever replaced.
//
//   FactoryRegisterer<Base, Args...>   creators of one family by name
//   GetAliasRegistry<Base>()           that family's aliases
//
// Lookups copy the creator out under the registry's lock and call it outside,
// so a creator may use the registry itself. Libraries whose sources register
// from static initializers must be linked whole.
#ifndef UTIL_REGISTRATION_REGISTRATION_H_
#define UTIL_REGISTRATION_REGISTRATION_H_

#include <glog/logging.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "util/registry/registry.h"

namespace util_registration {

template <typename T, typename... Args>
class FactoryRegisterer {
 public:
  // Makes a new object owned by the caller.
  using Creator = std::function<std::unique_ptr<T>(Args...)>;

  // Records `creator` under `name`, registered from `file` (see above).
  static void RegisterStatically(absl::string_view name, absl::string_view file,
                                 Creator creator) {
    if (Registry().Insert(name, std::move(creator), file, 0)) return;
    const std::string first = Registry().FindLocation(name)->file;
    if (first == file) return;
    LOG(FATAL) << "Registered in " << first << " and in " << file << ": " << name
               << " is defined in different files. Please fix the name conflict.";
  }

  static bool IsValidName(absl::string_view name) { return Registry().Contains(name); }

  // A new object of the class registered under `name`; null when the name is
  // not registered.
  static std::unique_ptr<T> CreateByName(absl::string_view name, Args... args) {
    absl::optional<Creator> creator = Registry().Find(name);
    if (!creator.has_value() || !*creator) return nullptr;
    return (*creator)(std::forward<Args>(args)...);
  }

  // The same for a name the program itself relies on: an unregistered name is
  // a broken invariant and ends the process.
  static std::unique_ptr<T> CreateByNameOrDie(absl::string_view name, Args... args) {
    CHECK(IsValidName(name)) << "No class is registered under the name \"" << name << "\"";
    return CreateByName(name, std::forward<Args>(args)...);
  }

  // Registered names in ascending order.
  static std::vector<std::string> GetNames() { return Registry().Names(); }

 private:
  static registry::NameRegistry<Creator>& Registry() {
    static registry::NameRegistry<Creator>* const names =
        new registry::NameRegistry<Creator>("class");
    return *names;
  }
};

class AliasRegistry {
 public:
  AliasRegistry() : names_("alias") {}
  AliasRegistry(const AliasRegistry&) = delete;
  AliasRegistry& operator=(const AliasRegistry&) = delete;

  // Binds `alias` to the registered name `name`, from `file` (see above).
  void Insert(absl::string_view alias, absl::string_view name, absl::string_view file) {
    if (names_.Insert(alias, std::string(name), file, 0)) return;
    const std::string bound = *names_.Find(alias);
    if (bound != name) {
      LOG(FATAL) << alias << " (bound to " << bound << " and to " << name
                 << ") was defined for two different names. Please fix the alias conflict.";
    }
    const std::string first = names_.FindLocation(alias)->file;
    if (first != file) {
      LOG(FATAL) << "Bound in " << first << " and in " << file << ": " << alias
                 << " is defined in different files. Please fix the alias conflict.";
    }
  }

  // The name `alias` is bound to, or nothing.
  absl::optional<std::string> Find(absl::string_view alias) const { return names_.Find(alias); }

 private:
  registry::NameRegistry<std::string> names_;
};

// The alias registry of the family of T.
template <typename T>
AliasRegistry& GetAliasRegistry() {
  static AliasRegistry* const aliases = new AliasRegistry();
  return *aliases;
}

}  // namespace util_registration

#endif  // UTIL_REGISTRATION_REGISTRATION_H_
