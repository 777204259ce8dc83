#include "translating/native_app/dictionary/offline_translator_module.h"

#include <dlfcn.h>
#include <glog/logging.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace translating {
namespace native_app {
namespace mergeddict {

namespace {

absl::StatusOr<const OfflineTranslatorFactory*> LoadModule(const std::string& path) {
  // Only an absolute path: a bare name would send the loader searching the
  // library path.
  if (path.empty() || path[0] != '/') {
    return absl::FailedPreconditionError(
        absl::StrCat("Neural translator module not loaded: no absolute path (", path, ")"));
  }
  // Bound at once and kept to itself: the module's copies of the libraries
  // it shares with the program answer its own calls.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return absl::FailedPreconditionError(
        absl::StrCat("Neural translator module not loaded: ", dlerror()));
  }
  const auto entry =
      reinterpret_cast<OfflineTranslatorModuleEntry>(dlsym(module, kOfflineTranslatorModuleEntry));
  const OfflineTranslatorFactory* factory = entry == nullptr ? nullptr : entry();
  if (factory == nullptr) {
    return absl::FailedPreconditionError(
        absl::StrCat("Neural translator module has no factory: ", path));
  }
  return factory;
}

}  // namespace

ModuleOfflineTranslatorFactory::ModuleOfflineTranslatorFactory(std::string path)
    : path_(std::move(path)) {}

absl::StatusOr<std::unique_ptr<OfflineTranslator>> ModuleOfflineTranslatorFactory::Create(
    const OfflineTranslatorFiles& files) const {
  absl::call_once(once_, [this] {
    module_factory_ = LoadModule(path_);
    if (!module_factory_.ok()) LOG(ERROR) << module_factory_.status();
  });
  if (!module_factory_.ok()) return module_factory_.status();
  return (*module_factory_)->Create(files);
}

std::string DefaultOfflineTranslatorModulePath() {
  std::string program(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
  if (length <= 0 || static_cast<size_t>(length) >= program.size()) return std::string();
  program.resize(static_cast<size_t>(length));
  return program.substr(0, program.rfind('/') + 1) + kOfflineTranslatorModuleName;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
