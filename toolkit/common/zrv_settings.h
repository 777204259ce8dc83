// Settings of the toolkit that the app does not build in (service addresses,
// project identifiers, keys): each has an environment variable and a key of
// the standard user defaults, and the environment overrides the defaults.
#ifndef TOOLKIT_COMMON_ZRV_SETTINGS_H_
#define TOOLKIT_COMMON_ZRV_SETTINGS_H_

#include <optional>
#include <string>

// The value of the environment variable `environmentVariable` when it is set
// and not empty, else the text under `userDefaultsKey` in the standard user
// defaults when it is not empty; none otherwise.
std::optional<std::string> ZRVSettingValue(const char* environmentVariable,
                                           const char* userDefaultsKey);

#endif  // TOOLKIT_COMMON_ZRV_SETTINGS_H_
