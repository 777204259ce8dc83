#include "util/module/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace util {
namespace {

absl::StatusOr<void*> Load(const std::string& path, const char* entry, const std::string& what) {
  // Only an absolute path: a bare name would send the loader searching the
  // library path.
  if (path.empty() || path[0] != '/') {
    return absl::FailedPreconditionError(
        absl::StrCat(what, " module not loaded: no absolute path (", path, ")"));
  }
  // Bound at once and kept to itself: the module's copies of the libraries
  // it shares with the program answer its own calls.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    return absl::FailedPreconditionError(absl::StrCat(what, " module not loaded: ", dlerror()));
  }
  void* address = dlsym(module, entry);
  if (address == nullptr) {
    return absl::FailedPreconditionError(
        absl::StrCat(what, " module has no entry ", entry, ": ", path));
  }
  return address;
}

}  // namespace

std::string ModulePathBesideProgram(const std::string& file_name) {
  std::string program(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
  if (length <= 0 || static_cast<size_t>(length) >= program.size()) return std::string();
  program.resize(static_cast<size_t>(length));
  return program.substr(0, program.rfind('/') + 1) + file_name;
}

absl::StatusOr<void*> ModuleEntry(const std::string& path, const char* entry,
                                  const std::string& what) {
  static std::mutex* mu = new std::mutex();
  static auto* loaded = new std::map<std::pair<std::string, std::string>, absl::StatusOr<void*>>();
  std::lock_guard<std::mutex> lock(*mu);
  const auto key = std::make_pair(path, std::string(entry));
  auto it = loaded->find(key);
  if (it == loaded->end()) it = loaded->emplace(key, Load(path, entry, what)).first;
  return it->second;
}

}  // namespace util
