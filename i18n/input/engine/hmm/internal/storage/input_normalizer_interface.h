// InputNormalizerInterface: rewrites one typed word before the decoder reads
// it. The engine creates the normalizer its decoder setting names from the
// input-normalizer registry (InputNormalizerRegisterer) and keeps a word as
// typed when its normalizer answers the empty string.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_INPUT_NORMALIZER_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_INPUT_NORMALIZER_INTERFACE_H_

#include <memory>
#include <string>

#include "util/registration/registration.h"

namespace i18n_input::engine::hmm {

class InputNormalizerInterface {
 public:
  virtual ~InputNormalizerInterface() = default;
  // The normalized word; empty when the word cannot be normalized.
  virtual std::string NormalizeInput(const std::string& word) const = 0;
};

// The input-normalizer registry: argument-less creators by name.
using InputNormalizerRegisterer = util_registration::FactoryRegisterer<InputNormalizerInterface>;

// Registers T (default-constructed) under `name`.
template <typename T>
class InputNormalizerRegistration {
 public:
  InputNormalizerRegistration(absl::string_view name, absl::string_view file) {
    InputNormalizerRegisterer::RegisterStatically(
        name, file, [] { return std::unique_ptr<InputNormalizerInterface>(new T()); });
  }
};

}  // namespace i18n_input::engine::hmm

#define REGISTER_INPUT_NORMALIZER(cls, name)                                        \
  static const ::i18n_input::engine::hmm::InputNormalizerRegistration<cls>          \
      kInputNormalizerRegistration##cls(name, __FILE__)

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_INPUT_NORMALIZER_INTERFACE_H_
