// A store of small values by key that survives restarts: kept in memory and
// written to one JSON file atomically on every change.
#ifndef PLATFORM_FOUNDATION_USER_DEFAULTS_H_
#define PLATFORM_FOUNDATION_USER_DEFAULTS_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

class UserDefaults {
 public:
  // Reads the store at `file`; a missing or unreadable file starts empty.
  explicit UserDefaults(std::filesystem::path file);

  // The app's standard store: <data root>/Preferences/<bundle identifier>.json.
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Replaces the standard store (tests point it at a fresh file); null
  // returns to the default location.
  static void setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults);

  std::optional<nlohmann::json> objectForKey(const std::string& key) const;
  // The text under `key`, or nothing when absent or not text.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // Numbers and booleans; 0 / false when absent or of another type.
  int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;

  void setObject(const nlohmann::json& value, const std::string& key);
  void setString(const std::string& value, const std::string& key);
  void setInteger(int64_t value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Writes the store now; false when the file cannot be written.
  bool synchronize();

  const std::filesystem::path& file() const { return file_; }

 private:
  bool WriteLocked();

  const std::filesystem::path file_;
  mutable std::mutex mu_;
  nlohmann::json values_;
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_USER_DEFAULTS_H_
