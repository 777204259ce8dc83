/*
 * Moves the process's environment variables, standard user defaults and main bundle into a
 * temporary directory and back. Save records a variable's value or its absence and Restore replays
 * that record, so the constructor, SetEnvironmentVariable and the destructor share one form. A
 * variable is saved before it is changed, and the destructor replays the records newest first.
 */
#include "tools/testing/app_environment.h"

#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "tools/testing/files.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

constexpr char kDataRootVariable[] = "TRANSLATION_APP_DATA";

void CheckedSetEnv(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set " + name);
  }
}

}  // namespace

// data_ is built from temp_dir_.path(), which works because the class declares temp_dir_ before
// data_.
ScopedAppEnvironment::ScopedAppEnvironment(const std::string& prefix, DataRoot data_root)
    : temp_dir_(prefix),
      data_(data_root == DataRoot::kRoot ? temp_dir_.path() : temp_dir_.path() / "data") {
  // What can fail comes first, so that a failure leaves the process as it was.
  fs::create_directories(bundle());
  defaults_ = std::make_shared<platform::UserDefaults>(root() / "defaults.json");
  saved_data_root_ = Save(kDataRootVariable);

  CheckedSetEnv(kDataRootVariable, data_.string());
  platform::UserDefaults::setStandardUserDefaults(defaults_);
  platform::Bundle::setMainBundlePath(bundle());
}

ScopedAppEnvironment::~ScopedAppEnvironment() {
  // A name set twice has two records. For an unset variable set to "first" and then "second" they
  // hold nothing and "first"; backwards, Restore sets "first" and then unsets it, while forwards
  // "first" would stay behind.
  for (auto it = saved_variables_.rbegin(); it != saved_variables_.rend(); ++it) Restore(*it);
  platform::Bundle::setMainBundlePath({});
  platform::UserDefaults::setStandardUserDefaults(nullptr);
  Restore(saved_data_root_);
  // temp_dir_ removes the directory last.
}

void ScopedAppEnvironment::SetEnvironmentVariable(const std::string& name,
                                                  const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) {
    throw std::invalid_argument("not an environment variable name: \"" + name + "\"");
  }
  SavedVariable saved = Save(name);
  saved_variables_.reserve(saved_variables_.size() + 1);  // no throw once it is set
  CheckedSetEnv(name, value);
  // Recorded only after the change succeeded, so a call that throws leaves nothing to restore.
  saved_variables_.push_back(std::move(saved));
}

void ScopedAppEnvironment::WriteBundleInfo(const std::string& json) {
  WriteFile(bundle() / "Info.json", json);
  platform::Bundle::setMainBundlePath(bundle());
}

ScopedAppEnvironment::SavedVariable ScopedAppEnvironment::Save(const std::string& name) {
  SavedVariable saved{name, std::nullopt};
  // Copied at once, because a later setenv may invalidate getenv's pointer. An unset variable
  // stays nullopt, distinct from one set to an empty string.
  if (const char* value = ::getenv(name.c_str())) saved.value = value;
  return saved;
}

void ScopedAppEnvironment::Restore(const SavedVariable& saved) {
  if (saved.value) {
    ::setenv(saved.name.c_str(), saved.value->c_str(), 1);
  } else {
    ::unsetenv(saved.name.c_str());
  }
}

}  // namespace tools
