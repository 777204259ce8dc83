// The process-wide state an app test runs in, set up fresh and put back when
// the test is done: a temporary directory that holds the data root
// (TRANSLATION_APP_DATA), the standard user defaults ("defaults.json") and
// the main bundle ("bundle/"), plus any further environment variables the
// test sets through it.
//
// The destructor undoes everything in reverse order: further variables regain
// the values they had before, the main bundle and the standard defaults
// return to their default locations, TRANSLATION_APP_DATA regains its former
// value, and the directory is removed. Tables of the toolkit itself are not
// touched: a fixture clears those on its own.
//
// Fixtures that start over within one test keep it in a std::optional,
// emplaced in SetUp and reset in TearDown.
#ifndef TOOLS_TESTING_APP_ENVIRONMENT_H_
#define TOOLS_TESTING_APP_ENVIRONMENT_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/testing/temp_dir.h"

namespace platform {
class UserDefaults;
}

namespace tools {

class ScopedAppEnvironment {
 public:
  // Where TRANSLATION_APP_DATA points.
  enum class DataRoot {
    kDataDirectory,  // "<root>/data", left for the code under test to create
    kRoot,           // the temporary directory itself
  };

  // Creates the directory "<temp>/<prefix>.XXXXXX" with an empty "bundle"
  // directory in it and installs the environment. Throws std::system_error
  // (or std::filesystem::filesystem_error) when the directories cannot be
  // made; nothing global has changed then.
  explicit ScopedAppEnvironment(const std::string& prefix,
                                DataRoot data_root = DataRoot::kDataDirectory);
  ~ScopedAppEnvironment();

  ScopedAppEnvironment(const ScopedAppEnvironment&) = delete;
  ScopedAppEnvironment& operator=(const ScopedAppEnvironment&) = delete;

  const std::filesystem::path& root() const { return temp_dir_.path(); }
  // What TRANSLATION_APP_DATA names.
  const std::filesystem::path& data() const { return data_; }
  // The main bundle's directory.
  std::filesystem::path bundle() const { return root() / "bundle"; }
  // The standard user defaults, kept in "<root>/defaults.json".
  const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

  // Sets the environment variable `name` to `value` until this object goes,
  // when it regains the value it had before this call (or is unset). Throws
  // std::invalid_argument for an empty name or one containing '='.
  void SetEnvironmentVariable(const std::string& name, const std::string& value);

  // Replaces the main bundle's "Info.json" with `json` and points the main
  // bundle at it again, so that the new dictionary is read.
  void WriteBundleInfo(const std::string& json);

 private:
  struct SavedVariable {
    std::string name;
    std::optional<std::string> value;
  };

  static SavedVariable Save(const std::string& name);
  static void Restore(const SavedVariable& saved);

  TempDir temp_dir_;
  std::filesystem::path data_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  SavedVariable saved_data_root_;
  std::vector<SavedVariable> saved_variables_;
};

}  // namespace tools

#endif  // TOOLS_TESTING_APP_ENVIRONMENT_H_
