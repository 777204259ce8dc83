// The engine's own offline translator factory: it reads a neural model
// package's settings files and creates the offline translator over the
// package's files. The neural translator module holds it (see
// offline_translator_module.h); a program that links it may install it
// directly with SetOfflineTranslatorFactory.
//
// A settings file that does not parse fails the package's load
// (InvalidArgument "Failed to parse pb: " + its file name). Rapid-response
// rules that do not parse are left out with an error in the log, as the
// engine does with every rule file; the translator is created without
// them.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_OFFLINE_TRANSLATOR_FACTORY_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_OFFLINE_TRANSLATOR_FACTORY_H_

#include <memory>

#include "absl/status/statusor.h"
#include "translating/native_app/dictionary/mergeddictneural.h"

namespace translating {
namespace native_app {
namespace mergeddict {

class NeuralModelTranslatorFactory : public OfflineTranslatorFactory {
 public:
  absl::StatusOr<std::unique_ptr<OfflineTranslator>> Create(
      const OfflineTranslatorFiles& files) const override;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_OFFLINE_TRANSLATOR_FACTORY_H_
