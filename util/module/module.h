// Parts of the program built as modules of their own, loaded from beside
// the program when first needed.
//
// Some engines bring large shared libraries with them (TensorFlow Lite with
// abseil's shared libraries, OpenFst). Linked into the program, every start
// maps and relocates them, though most starts never use them. Built as
// modules, they are loaded by the first request that needs them. A module
// exports one entry function and binds everything else within itself: it
// carries its own copies of the libraries it shares with the program, so
// only plain values, standard containers, statuses and objects called
// through their virtual functions cross between the two. Abseil's hash
// tables do not: each copy seeds its hashes differently, so a table built
// on one side is walked, never looked up, on the other.
#ifndef UTIL_MODULE_MODULE_H_
#define UTIL_MODULE_MODULE_H_

#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace util {

// `file_name` in the folder of the running program; empty when the
// program's own path cannot be read.
std::string ModulePathBesideProgram(const std::string& file_name);

// Whether `file_name` is the file name of one of the program's own modules:
// the only shared objects it loads from beside itself. Whatever else lies
// there (a test's library in a build tree) is never loaded, however a
// downloaded file names it.
bool IsProgramModule(absl::string_view file_name);

// The path beside the program of its module `file_name`. FailedPrecondition,
// naming it, for a name that is none of the program's modules, and when the
// program's own path cannot be read.
absl::StatusOr<std::string> ProgramModulePath(absl::string_view file_name);

// While it lives, `file_name` counts as one of the program's modules: for a
// test that loads a library of its own beside the test program.
class ScopedProgramModuleForTesting {
 public:
  explicit ScopedProgramModuleForTesting(std::string file_name);
  ~ScopedProgramModuleForTesting();
  ScopedProgramModuleForTesting(const ScopedProgramModuleForTesting&) = delete;
  ScopedProgramModuleForTesting& operator=(const ScopedProgramModuleForTesting&) = delete;

 private:
  const std::string file_name_;
};

// The address of `entry` in the module at the absolute `path`, loaded once
// per process (and never unloaded; later calls with the same path give the
// same answer). FailedPrecondition, naming `what`, for a path that is not
// absolute, a module that cannot be loaded or one without the entry.
absl::StatusOr<void*> ModuleEntry(const std::string& path, const char* entry,
                                  const std::string& what);

}  // namespace util

#endif  // UTIL_MODULE_MODULE_H_
