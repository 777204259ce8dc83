// A process-wide registry of one class family, keyed by a registered name
// and by an alias (the name used in configurations), with an integer
// metadata per name. Unlike the name registries elsewhere in the engine,
// every inconsistency ends the process: a name or an alias registered twice,
// and a lookup of an alias that was never registered (configurations are
// built in code, so such a lookup is a programming error).
//
//   class Foo : public Base { public: explicit Foo(Arg arg); ... };
//   static vesk::base::RegistererWrapper<Registerer<Base, Arg, int>> kFoo(
//       "Foo", "FOO", __FILE__, 0,
//       &vesk::base::ClassRegisterer<Base, Foo, Arg>::Create);
//   std::unique_ptr<Base> foo = Registerer<Base, Arg, int>::CreateByAlias("FOO", arg);
//
// Registration objects register on construction (normally during static
// initialization; a library that registers this way must be linked whole)
// and unregister on destruction. Registering takes a process-wide mutex;
// lookups take none, so the tables must not change while lookups may run
// (they change only during static initialization and at process exit).
#ifndef NLP_VESK_BASE_REGISTERER_H_
#define NLP_VESK_BASE_REGISTERER_H_

#include <glog/logging.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "absl/base/call_once.h"
#include "absl/synchronization/mutex.h"

namespace vesk {
namespace base {

template <typename Base, typename Arg, typename Meta>
class Registerer {
 public:
  using Creator = Base* (*)(Arg);
  struct Object {
    Creator creator;
    std::string file;
  };

  // The creator registered under the alias's name.
  static Creator GetByAlias(const std::string& alias) {
    Init();
    const auto al = aliases_->find(alias);
    CHECK(al != aliases_->end()) << "Undefined alias \"" << alias << "\"";
    const auto it = objects_->find(al->second);
    CHECK(it != objects_->end()) << "Undefined object \"" << al->second << "\".";
    return it->second.creator;
  }

  // A new object made by the alias's creator from a copy of `arg`.
  static std::unique_ptr<Base> CreateByAlias(const std::string& alias, const Arg& arg) {
    return std::unique_ptr<Base>(GetByAlias(alias)(arg));
  }

  // Whether the alias is registered.
  static bool IsAlias(const std::string& alias) {
    Init();
    return aliases_->count(alias) > 0;
  }

 private:
  template <typename R>
  friend class RegistererWrapper;

  static void Init() {
    static absl::once_flag once;
    absl::call_once(once, [] {
      objects_ = new std::unordered_map<std::string, Object>();
      aliases_ = new std::unordered_map<std::string, std::string>();
      metadata_ = new std::unordered_map<std::string, Meta>();
      objects_->max_load_factor(1.0);
      aliases_->max_load_factor(1.0);
      metadata_->max_load_factor(1.0);
    });
  }

  static absl::Mutex& mutex() {
    static absl::Mutex* mu = new absl::Mutex();
    return *mu;
  }

  // The tables live for the process.
  static inline std::unordered_map<std::string, Object>* objects_ = nullptr;
  static inline std::unordered_map<std::string, std::string>* aliases_ = nullptr;
  static inline std::unordered_map<std::string, Meta>* metadata_ = nullptr;
};

// The creator of a class T of a family: a new T from the argument.
template <typename Base, typename T, typename Arg>
struct ClassRegisterer {
  static Base* Create(Arg arg) { return new T(std::move(arg)); }
};

// Registers one class of a family (R is a Registerer) while it lives.
template <typename R>
class RegistererWrapper {
 public:
  template <typename Meta>
  RegistererWrapper(std::string name, std::string alias, std::string file, Meta meta,
                    typename R::Creator creator)
      : name_(std::move(name)), alias_(std::move(alias)) {
    R::Init();
    auto* const objects_ = R::objects_;
    auto* const aliases_ = R::aliases_;
    auto* const metadata_ = R::metadata_;
    absl::MutexLock lock(&R::mutex());
    const auto r = objects_->emplace(name_, typename R::Object{creator, std::move(file)});
    CHECK(r.second) << "Object " << name_ << " is defined in multiple files.";
    CHECK(aliases_->emplace(alias_, name_).second) << "Alias " << alias_ << " registered twice.";
    CHECK(metadata_->emplace(name_, meta).second);
  }
  RegistererWrapper(const RegistererWrapper&) = delete;
  RegistererWrapper& operator=(const RegistererWrapper&) = delete;

  ~RegistererWrapper() {
    absl::MutexLock lock(&R::mutex());
    R::objects_->erase(name_);
    R::aliases_->erase(alias_);
    R::metadata_->erase(name_);
  }

 private:
  const std::string name_;
  const std::string alias_;
};

}  // namespace base
}  // namespace vesk

#endif  // NLP_VESK_BASE_REGISTERER_H_
