/*
 * Looks a setting up in the environment first and then in the user defaults, treating empty text
 * as unset.
 */
#include "toolkit/common/zrv_settings.h"

#include <cstdlib>
#include <memory>

#include "platform/foundation/user_defaults.h"

std::optional<std::string> ZRVSettingValue(const char* environmentVariable,
                                           const char* userDefaultsKey) {
  if (const char* value = std::getenv(environmentVariable); value != nullptr && *value != '\0') {
    return std::string(value);
  }
  // Reached also when the variable is set but empty, so an empty variable does not hide a stored
  // default.
  std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
  if (defaults == nullptr) return std::nullopt;
  std::optional<std::string> stored = defaults->stringForKey(userDefaultsKey);
  if (stored.has_value() && !stored->empty()) return stored;
  return std::nullopt;
}
