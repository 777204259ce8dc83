// The neural model translator as a module of its own, loaded by the first
// neural model package (see util/module/module.h).
//
// The offline translator runs on TensorFlow Lite, a shared library built
// against abseil's shared libraries. Linked into the program, it made every
// start map and relocate some fifty more shared objects (abseil could no
// longer be linked from its archives), whether or not a neural package was
// ever loaded. The translator and everything it needs are built into
// "translation-neural.so" beside the program, which the engine's default
// factory loads on its first Create; the two sides exchange the factory's
// types only (OfflineTranslatorFiles in, the translator and its results
// out), and the module rebuilds the file map on its side. The host links
// abseil from its archives; a program that links the engine over abseil's
// shared libraries (a test) installs NeuralModelTranslatorFactory instead,
// since the module's command-line flags would meet the program's own in
// abseil's one shared registry, which stops the process.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_OFFLINE_TRANSLATOR_MODULE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_OFFLINE_TRANSLATOR_MODULE_H_

#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "translating/native_app/dictionary/mergeddictneural.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The module's file name, looked up in the folder of the running program.
inline constexpr char kOfflineTranslatorModuleName[] = "translation-neural.so";
// The module's one exported function: its factory, which lives as long as
// the process.
inline constexpr char kOfflineTranslatorModuleEntry[] = "TranslationNeuralTranslatorFactory";
using OfflineTranslatorModuleEntry = const OfflineTranslatorFactory* (*)();

// Loads the module at the absolute `path` on the first Create (once for the
// process; the module is never unloaded) and hands every Create to the
// module's factory. A module that cannot be loaded, or lacks its entry,
// fails each Create with FailedPrecondition, which fails the package's load.
class ModuleOfflineTranslatorFactory : public OfflineTranslatorFactory {
 public:
  explicit ModuleOfflineTranslatorFactory(std::string path);

  absl::StatusOr<std::unique_ptr<OfflineTranslator>> Create(
      const OfflineTranslatorFiles& files) const override;

 private:
  const std::string path_;
};

// The module's path beside the running program; empty when the program's
// own path cannot be read.
std::string DefaultOfflineTranslatorModulePath();

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_OFFLINE_TRANSLATOR_MODULE_H_
