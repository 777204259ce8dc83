#include "i18n/input/engine/hmm/internal/storage/built_in_data.h"

#include <dlfcn.h>
#include <glog/logging.h>

#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/pointer_wrapper_mmap.h"
#include "util/module/module.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Opens the bundle library, one of the program's modules; null, logged,
// when it cannot be.
void* OpenBundleLibrary(const std::string& library) {
  const absl::StatusOr<std::string> path = util::ProgramModulePath(library);
  if (!path.ok()) {
    LOG(ERROR) << "Error when loading " << library << ": " << path.status().message();
    return nullptr;
  }
  dlerror();
  // Never unloaded, even by dlclose: chunks over its blobs may outlive any
  // handle.
  void* handle = dlopen(path->c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* error = dlerror();
    LOG(ERROR) << "Error when loading " << library << ": "
               << (error != nullptr ? error : "unknown error");
  }
  return handle;
}

// The object that holds `address`, or null.
const void* ObjectOf(const void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

}  // namespace

bool FindBuiltInData(absl::string_view library, absl::string_view name, MemoryChunk* chunk) {
  void* handle = library.empty() ? nullptr : OpenBundleLibrary(std::string(library));
  void* scope = handle != nullptr ? handle : RTLD_DEFAULT;
  const auto* start =
      static_cast<const char*>(dlsym(scope, absl::StrCat("_binary_", name, "_start").c_str()));
  const auto* end =
      static_cast<const char*>(dlsym(scope, absl::StrCat("_binary_", name, "_end").c_str()));
  if (handle != nullptr) dlclose(handle);
  // Both bounds must be of one blob: a malformed name must never make a chunk
  // over memory that is not.
  if (start == nullptr || end == nullptr || end < start ||
      (end > start && ObjectOf(start) != ObjectOf(end - 1))) {
    LOG(ERROR) << "Unable to load build-in data at: " << name << " with bundle library file: '"
               << library << "'.";
    return false;
  }
  *chunk = MemoryChunk(std::make_unique<PointerWrapperMMap>(start, end - start));
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
