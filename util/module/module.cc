/*
 * Finds the program's loadable modules and resolves entry points in them. ProgramModulePath
 * accepts a known file name and places it in the folder of the running executable; ModuleEntry
 * takes such a path, loads the module through Load and remembers the outcome. Modules are never
 * closed, so an address once returned stays valid for the life of the process. Two separate
 * mutexes guard the names added for tests and the remembered outcomes.
 */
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

// The program's modules, by file name.
constexpr absl::string_view kProgramModules[] = {
    "translation-neural.so",        // the neural translator
    "translation-translit-fst.so",  // the finite-state romanizers
    "translation-translit-hmm.so",  // the HMM romanizers
};

std::mutex& TestModulesMutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

// The names that ScopedProgramModuleForTesting allows, with their counts.
std::map<std::string, int>& TestModules() {
  static auto* modules = new std::map<std::string, int>();
  return *modules;
}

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
  // readlink cuts a long path without an error, so a result that fills the buffer counts as cut
  // and gives an empty string.
  if (length <= 0 || static_cast<size_t>(length) >= program.size()) return std::string();
  program.resize(static_cast<size_t>(length));
  // Keeps the last slash: "/opt/app/prog" gives "/opt/app/" and then the file name.
  return program.substr(0, program.rfind('/') + 1) + file_name;
}

bool IsProgramModule(absl::string_view file_name) {
  for (const absl::string_view module : kProgramModules) {
    if (file_name == module) return true;
  }
  std::lock_guard<std::mutex> lock(TestModulesMutex());
  return TestModules().count(std::string(file_name)) != 0;
}

absl::StatusOr<std::string> ProgramModulePath(absl::string_view file_name) {
  if (!IsProgramModule(file_name)) {
    return absl::FailedPreconditionError(
        absl::StrCat("\"", file_name, "\" is none of the program's modules"));
  }
  std::string path = ModulePathBesideProgram(std::string(file_name));
  if (path.empty()) {
    return absl::FailedPreconditionError(
        absl::StrCat("the folder of the program, where ", file_name, " is, is unknown"));
  }
  return path;
}

ScopedProgramModuleForTesting::ScopedProgramModuleForTesting(std::string file_name)
    : file_name_(std::move(file_name)) {
  std::lock_guard<std::mutex> lock(TestModulesMutex());
  // Counted, so that nested scopes with the same name work: the name stays allowed until the last
  // one ends.
  ++TestModules()[file_name_];
}

ScopedProgramModuleForTesting::~ScopedProgramModuleForTesting() {
  std::lock_guard<std::mutex> lock(TestModulesMutex());
  // IsProgramModule tests only whether the name is present, so an entry left at 0 would still
  // allow it.
  if (--TestModules()[file_name_] == 0) TestModules().erase(file_name_);
}

absl::StatusOr<void*> ModuleEntry(const std::string& path, const char* entry,
                                  const std::string& what) {
  static std::mutex* mu = new std::mutex();
  static auto* loaded = new std::map<std::pair<std::string, std::string>, absl::StatusOr<void*>>();
  std::lock_guard<std::mutex> lock(*mu);
  const auto key = std::make_pair(path, std::string(entry));
  auto it = loaded->find(key);
  // Failures are remembered too: a module that did not load is not tried again, and later callers
  // get the first error, worded with the first caller's `what`. The lock is held while loading, so
  // a path and entry are loaded once.
  if (it == loaded->end()) it = loaded->emplace(key, Load(path, entry, what)).first;
  return it->second;
}

}  // namespace util
