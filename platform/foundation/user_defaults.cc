/*
 * Keeps preferences as one JSON object in memory, loaded from a file on construction and written
 * back whole after each change. Getters copy a value out under the mutex and then convert it,
 * giving an empty or zero value when the type does not fit. Setters funnel through setObject,
 * which saves before it returns. A separate mutex guards the replaceable shared store.
 */
#include "platform/foundation/user_defaults.h"

#include <glog/logging.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"

namespace platform {

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(nlohmann::json::object()) {
  // A missing file is the normal first start, so nothing is logged.
  if (!FileManager::FileExists(file_)) return;
  std::optional<std::string> text = FileManager::ReadFile(file_, nullptr);
  // With exceptions turned off, broken text parses to a discarded value, and a failed read gives a
  // JSON null; neither is an object, so both start empty.
  nlohmann::json parsed =
      text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (parsed.is_object()) {
    values_ = std::move(parsed);
  } else {
    LOG(ERROR) << "user defaults file " << file_ << " is unreadable; starting empty";
  }
}

namespace {
std::mutex g_standard_mu;
std::shared_ptr<UserDefaults>& StandardSlot() {
  static auto* slot = new std::shared_ptr<UserDefaults>();
  return *slot;
}
}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  std::lock_guard<std::mutex> lock(g_standard_mu);
  std::shared_ptr<UserDefaults>& slot = StandardSlot();
  // Built on first use while the lock is held, so concurrent first callers get the same store.
  if (!slot) {
    slot = std::make_shared<UserDefaults>(FileManager::PreferencesDirectory() /
                                          (Bundle::mainBundle()->bundleIdentifier() + ".json"));
  }
  return slot;
}

void UserDefaults::setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults) {
  std::lock_guard<std::mutex> lock(g_standard_mu);
  StandardSlot() = std::move(defaults);
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  std::optional<nlohmann::json> v = objectForKey(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  std::optional<nlohmann::json> v = objectForKey(key);
  if (!v) return 0;
  // Fractions are cut off: 42.9 reads as 42. A string such as "5" is not parsed and reads as 0.
  if (v->is_number()) return v->get<int64_t>();
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  std::optional<nlohmann::json> v = objectForKey(key);
  // Booleans give 0.0 here, whereas integerForKey turns true into 1.
  return v && v->is_number() ? v->get<double>() : 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  std::optional<nlohmann::json> v = objectForKey(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  // Compared as a double so that 0.5 counts as true.
  if (v->is_number()) return v->get<double>() != 0;
  return false;
}

void UserDefaults::setObject(const nlohmann::json& value, const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  // The new value stays in memory even if saving fails, and the next successful write includes it.
  values_[key] = value;
  WriteLocked();
}

void UserDefaults::setString(const std::string& value, const std::string& key) {
  setObject(value, key);
}
void UserDefaults::setInteger(int64_t value, const std::string& key) { setObject(value, key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(value, key); }
void UserDefaults::setBool(bool value, const std::string& key) { setObject(value, key); }

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  // An absent key changes nothing, so the file is left alone.
  if (values_.erase(key) > 0) WriteLocked();
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mu_);
  return WriteLocked();
}

// The caller must hold mu_, which is not locked again here.
bool UserDefaults::WriteLocked() {
  ErrorPtr error;
  if (!FileManager::WriteFileAtomically(file_, values_.dump(2), 0600, &error)) {
    LOG(ERROR) << "cannot save user defaults: " << error->localizedDescription();
    return false;
  }
  return true;
}

}  // namespace platform
