// The base of every loadable data model of the input engine (dictionaries,
// token dictionaries, token expanders, word-id tables, filters, language
// models), and the process-wide registry that creates them by class name.
//
// A model is created empty by its registered creator and loaded once, in
// place: LoadFromMemoryChunk keeps windows of the chunk it was given (which
// stays alive through them) and answers the bytes its image took. The
// serialized load option is the one enrolled with the data (an empty string
// when none). A failed load answers an error status whose message begins with
// the class name in brackets and leaves no partly loaded model.
//
// Registering a class, from a static initializer in its source file:
//
//   REGISTER_DATA_MODEL(StaticDictionary, "StaticDictionary", "StaticDictionary");
//
// registers the creator under the name (recording the file) and then binds
// each alias to it, with the rules of util/registration. The library that
// holds such a source must be linked whole.
#ifndef I18N_INPUT_ENGINE_HMM_PUBLIC_DATA_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_PUBLIC_DATA_MODEL_INTERFACE_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "util/registration/registration.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class DataModelInterface {
 public:
  virtual ~DataModelInterface();

  // Loads the model from the start of `chunk`; the bytes its image takes.
  // Base: unimplemented.
  virtual absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                       const std::string& load_option);
  // Loads the model from the file at `path`. Base: unimplemented.
  virtual absl::Status LoadFromFile(const std::string& path, const std::string& load_option);
};

// The data-model registry: argument-less creators by class name.
using DataModelInterfaceRegisterer = util_registration::FactoryRegisterer<DataModelInterface>;

// Registers T (default-constructed) under `name`, then binds the aliases.
template <typename T>
class DataModelRegistration {
 public:
  DataModelRegistration(absl::string_view name, std::initializer_list<absl::string_view> aliases,
                        absl::string_view file) {
    DataModelInterfaceRegisterer::RegisterStatically(
        name, file, [] { return std::unique_ptr<DataModelInterface>(new T()); });
    for (absl::string_view alias : aliases) {
      util_registration::GetAliasRegistry<DataModelInterface>().Insert(alias, name, file);
    }
  }
};

// Creates models of a registered family by class name or alias.
template <typename T>
class RegistererModelFactory {
 public:
  // A new, unloaded object of the class registered under `name`, or, when
  // `name` is not registered, of the class an alias `name` is bound to; null
  // (nothing logged) for any other name.
  static std::unique_ptr<T> CreateByTypeName(absl::string_view name) {
    const absl::optional<std::string> registered = Resolve(name);
    return registered.has_value() ? Registerer::CreateByName(*registered) : nullptr;
  }
  // True for exactly the names CreateByTypeName creates a class for.
  static bool IsValidTypeName(absl::string_view name) { return Resolve(name).has_value(); }

 private:
  using Registerer = util_registration::FactoryRegisterer<T>;

  static absl::optional<std::string> Resolve(absl::string_view name) {
    if (Registerer::IsValidName(name)) return std::string(name);
    absl::optional<std::string> target = util_registration::GetAliasRegistry<T>().Find(name);
    if (target.has_value() && Registerer::IsValidName(*target)) return target;
    return absl::nullopt;
  }
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#define I18N_INPUT_DATA_MODEL_CONCAT_(a, b) a##b
// A name of its own for each registration in a translation unit, which may
// hold several sources (__COUNTER__, not __LINE__).
#define I18N_INPUT_DATA_MODEL_REGISTRATION_(id) \
  I18N_INPUT_DATA_MODEL_CONCAT_(kDataModelRegistration, id)
#define REGISTER_DATA_MODEL(cls, name, ...)                                 \
  static const ::i18n_input::engine::hmm::DataModelRegistration<cls>        \
      I18N_INPUT_DATA_MODEL_REGISTRATION_(__COUNTER__)(name, {__VA_ARGS__}, __FILE__)

#endif  // I18N_INPUT_ENGINE_HMM_PUBLIC_DATA_MODEL_INTERFACE_H_
