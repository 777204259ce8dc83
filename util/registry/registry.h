// Name registries: process-wide maps from a registered name to a value,
// filled by static initializers and read when a model or a component
// configuration names something.
//
//   NameRegistry<Value>        a thread-safe map name -> value, remembering
//                              where each entry was registered.
//   ClassRegistry<Base, Args>  one registrable class family: its creators by
//                              class name, plus an alias map from the names
//                              used in data to class names.
//
// A repeated registration replaces the earlier entry and logs an error.
// Lookups copy the value out under the lock and call creators outside it,
// so a creator may itself use the registry.
//
// Registering from a static initializer:
//
//   static const registry::ClassRegistrar<Base> kRegisterFoo(
//       "FooImpl", [] { return std::unique_ptr<Base>(new FooImpl); },
//       __FILE__, __LINE__);
//
// Libraries that register this way must be linked whole, or the linker drops
// the objects that hold the registrars.

#ifndef UTIL_REGISTRY_REGISTRY_H_
#define UTIL_REGISTRY_REGISTRY_H_

#include <glog/logging.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/optional.h"

namespace registry {

// Where an entry was registered.
struct Location {
  std::string file;
  int line = 0;
};

template <typename Value>
class NameRegistry {
 public:
  // `what` names the registry in log messages ("CharPropertyWrapper").
  explicit NameRegistry(std::string what) : what_(std::move(what)) {}
  NameRegistry(const NameRegistry&) = delete;
  NameRegistry& operator=(const NameRegistry&) = delete;

  // Adds or replaces the entry of `name`. Replacing logs an error.
  void Register(absl::string_view name, Value value, absl::string_view file,
                int line) {
    absl::MutexLock lock(&mu_);
    Entry& entry = entries_[std::string(name)];
    if (entry.registered) {
      LOG(ERROR) << "Duplicate registration of \"" << name << "\" in the "
                 << what_ << " registry (" << file << ":" << line
                 << " replaces " << entry.location.file << ":"
                 << entry.location.line << ")";
    }
    entry.value = std::move(value);
    entry.location.file = std::string(file);
    entry.location.line = line;
    entry.registered = true;
  }

  // Adds the entry of `name` only when there is none; false, with nothing
  // changed, when there is one.
  bool Insert(absl::string_view name, Value value, absl::string_view file,
              int line) {
    absl::MutexLock lock(&mu_);
    Entry& entry = entries_[std::string(name)];
    if (entry.registered) return false;
    entry.value = std::move(value);
    entry.location.file = std::string(file);
    entry.location.line = line;
    entry.registered = true;
    return true;
  }

  bool Contains(absl::string_view name) const {
    absl::MutexLock lock(&mu_);
    return entries_.find(std::string(name)) != entries_.end();
  }

  // A copy of the value of `name`, or nothing.
  absl::optional<Value> Find(absl::string_view name) const {
    absl::MutexLock lock(&mu_);
    auto it = entries_.find(std::string(name));
    if (it == entries_.end()) return absl::nullopt;
    return it->second.value;
  }

  absl::optional<Location> FindLocation(absl::string_view name) const {
    absl::MutexLock lock(&mu_);
    auto it = entries_.find(std::string(name));
    if (it == entries_.end()) return absl::nullopt;
    return it->second.location;
  }

  // Registered names in ascending order.
  std::vector<std::string> Names() const {
    absl::MutexLock lock(&mu_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
  }

  const std::string& what() const { return what_; }

 private:
  struct Entry {
    Value value{};
    Location location;
    bool registered = false;
  };

  const std::string what_;
  mutable absl::Mutex mu_;
  std::map<std::string, Entry> entries_ ABSL_GUARDED_BY(mu_);
};

// A registrable class family. Each family (each Base with its creator
// arguments) has its own process-wide maps, created on first use.
template <typename Base, typename... Args>
class ClassRegistry {
 public:
  using Creator = std::function<std::unique_ptr<Base>(Args...)>;

  // Creators by class name.
  static NameRegistry<Creator>& Classes() {
    static NameRegistry<Creator>* const classes =
        new NameRegistry<Creator>("class");
    return *classes;
  }

  // Class names by alias.
  static NameRegistry<std::string>& Aliases() {
    static NameRegistry<std::string>* const aliases =
        new NameRegistry<std::string>("alias");
    return *aliases;
  }

  static void Register(absl::string_view class_name, Creator creator,
                       absl::string_view file, int line) {
    Classes().Register(class_name, std::move(creator), file, line);
  }

  static void RegisterAlias(absl::string_view alias,
                            absl::string_view class_name,
                            absl::string_view file, int line) {
    Aliases().Register(alias, std::string(class_name), file, line);
  }

  static bool IsRegistered(absl::string_view class_name) {
    return Classes().Contains(class_name);
  }

  // The class an alias names, or nothing.
  static absl::optional<std::string> ResolveAlias(absl::string_view alias) {
    return Aliases().Find(alias);
  }

  // A new object of the registered class, or null when the class is not
  // registered or its creator yields none. The creator runs outside the
  // registry's lock.
  static std::unique_ptr<Base> Create(absl::string_view class_name,
                                      Args... args) {
    absl::optional<Creator> creator = Classes().Find(class_name);
    if (!creator.has_value() || !*creator) return nullptr;
    return (*creator)(std::forward<Args>(args)...);
  }
};

// Registers a creator (and optionally aliases) from a static initializer.
template <typename Base, typename... Args>
class ClassRegistrar {
 public:
  using Registry = ClassRegistry<Base, Args...>;

  ClassRegistrar(absl::string_view class_name,
                 typename Registry::Creator creator, absl::string_view file,
                 int line) {
    Registry::Register(class_name, std::move(creator), file, line);
  }

  ClassRegistrar(absl::string_view class_name,
                 typename Registry::Creator creator,
                 std::initializer_list<absl::string_view> aliases,
                 absl::string_view file, int line) {
    Registry::Register(class_name, std::move(creator), file, line);
    for (absl::string_view alias : aliases) {
      Registry::RegisterAlias(alias, class_name, file, line);
    }
  }
};

}  // namespace registry

#endif  // UTIL_REGISTRY_REGISTRY_H_
