// The entry of the neural translator module ("translation-neural.so"): the
// engine's neural model translator factory, for the program that loads the
// module (offline_translator_module.h).
#include <memory>

#include "translating/native_app/dictionary/mergeddictneural.h"
#include "translating/native_app/dictionary/offline_translator_factory.h"
#include "translating/native_app/dictionary/offline_translator_module.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

class ModuleFactory : public OfflineTranslatorFactory {
 public:
  absl::StatusOr<std::unique_ptr<OfflineTranslator>> Create(
      const OfflineTranslatorFiles& files) const override {
    // The program built the file map with its own abseil, whose hashes are
    // seeded differently from the module's: walk it into a map of the
    // module's own before anything looks a name up.
    OfflineTranslatorFiles own = files;
    own.resources = tolvane::device::mt::embedded::ResourceMap(files.resources.begin(),
                                                               files.resources.end());
    return factory_.Create(own);
  }

 private:
  NeuralModelTranslatorFactory factory_;
};

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

extern "C" __attribute__((visibility("default"))) const
    translating::native_app::mergeddict::OfflineTranslatorFactory*
    TranslationNeuralTranslatorFactory() {
  static const auto* factory = new translating::native_app::mergeddict::ModuleFactory();
  return factory;
}
