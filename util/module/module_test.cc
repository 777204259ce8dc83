/*
 * Checks the loading of a module and the rule on which names count as modules. The loading tests
 * pass full paths to ModuleEntry and use the shared library that holds cos, so no module has to be
 * built for them. The name tests load nothing: they hold IsProgramModule and ProgramModulePath
 * against one table, then allow an extra name for the length of a scope.
 */
#include "util/module/module.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace util {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The file of the shared library that holds the maths functions.
std::string MathLibraryPath() {
  Dl_info info{};
  // std::cos is overloaded, so the typed pointer picks the double version; without it there would
  // be no single address to look up.
  double (*cosine)(double) = &std::cos;
  // dladdr returns 0 on failure. The empty path then fails the tests that need the library, since
  // ModuleEntry refuses a path that is not absolute.
  if (dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

TEST(ModuleEntryTest, FindsTheEntryOfALoadedModule) {
  const std::string path = MathLibraryPath();
  ASSERT_THAT(path, StartsWith("/"));
  const absl::StatusOr<void*> entry = ModuleEntry(path, "cos", "Maths");
  ASSERT_TRUE(entry.ok()) << entry.status();
  // The entry comes back as a bare address, so the caller must cast it to the exact signature.
  // cos(0) is exactly 1, which allows a plain comparison.
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*entry)(0.0), 1.0);
}

TEST(ModuleEntryTest, RefusalsNameWhatFailed) {
  tools::TempDir dir("module");
  tools::WriteFile(dir.path() / "empty.so", "");
  struct Case {
    std::string path;
    const char* entry;
    const char* message;
  };
  // The cases fail at different steps: the first two before any loading, the next two while
  // loading (no file, then a file that is no library), the last when the entry is looked up in a
  // library that did load.
  const Case cases[] = {
      {"", "entry", "Test module not loaded: no absolute path"},
      {"libm.so.6", "cos", "Test module not loaded: no absolute path (libm.so.6)"},
      {(dir.path() / "missing.so").string(), "entry", "missing.so"},
      {(dir.path() / "empty.so").string(), "entry", "empty.so"},
      {MathLibraryPath(), "no_such_entry", "Test module has no entry no_such_entry"},
  };
  for (const Case& c : cases) {
    // Asked twice: the first answer stands.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const absl::Status status = ModuleEntry(c.path, c.entry, "Test").status();
      EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition) << c.path;
      EXPECT_THAT(status.message(), HasSubstr(c.message)) << c.path;
    }
  }
}

TEST(ModulePathTest, BesideTheRunningProgram) {
  const std::string path = ModulePathBesideProgram("some-module.so");
  EXPECT_THAT(path, StartsWith("/"));
  EXPECT_THAT(path, EndsWith("/some-module.so"));
  // The + 1 keeps the slash: "/x/some-module.so" becomes "/x/util_module_test". This is the test
  // program's own file name, so renaming the program breaks the check.
  const std::string beside = path.substr(0, path.rfind('/') + 1) + "util_module_test";
  EXPECT_TRUE(std::filesystem::exists(beside)) << beside;
}

// The program loads its own modules, by their file names, and nothing else
// from beside itself.
TEST(ProgramModuleTest, OnlyTheProgramsOwnModulesByTheirNames) {
  // An empty name leaves the folder with its closing slash, so folder + name below is the full
  // expected path.
  const std::string folder = ModulePathBesideProgram("");
  const struct {
    const char* name;
    bool module;
  } kCases[] = {
      {"translation-neural.so", true},
      {"translation-translit-fst.so", true},
      {"translation-translit-hmm.so", true},
      // What else a build tree or a package could name.
      {"libi18n_input_engine_hmm_internal_storage_test_bundle.so", false},
      {"util_module_test", false},
      {"libc.so.6", false},
      {"", false},
      {".", false},
      {"..", false},
      {"./translation-neural.so", false},
      {"../bin/translation-neural.so", false},
      {"/usr/lib/translation-neural.so", false},
      {"translation-neural.so.1", false},
      {"translation-neural", false},
      {"Translation-Neural.so", false},
      {"translation-neural.so ", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProgramModule(c.name), c.module);
    const absl::StatusOr<std::string> path = ProgramModulePath(c.name);
    if (c.module) {
      ASSERT_TRUE(path.ok()) << path.status();
      EXPECT_EQ(*path, folder + c.name);
    } else {
      EXPECT_EQ(path.status().code(), absl::StatusCode::kFailedPrecondition);
      EXPECT_EQ(path.status().message(),
                std::string("\"") + c.name + "\" is none of the program's modules");
    }
  }
}

TEST(ProgramModuleTest, ATestAllowsItsOwnLibraryWhileItNeedsIt) {
  EXPECT_FALSE(IsProgramModule("test-library.so"));
  {
    const ScopedProgramModuleForTesting outer("test-library.so");
    {
      // The same name is allowed twice at once. The end of the inner scope must take back only its
      // own permission, so the name still counts until the outer scope ends too.
      const ScopedProgramModuleForTesting inner("test-library.so");
      EXPECT_TRUE(IsProgramModule("test-library.so"));
    }
    EXPECT_TRUE(IsProgramModule("test-library.so"));
    EXPECT_FALSE(IsProgramModule("other-library.so"));
  }
  EXPECT_FALSE(IsProgramModule("test-library.so"));
}

}  // namespace
}  // namespace util
