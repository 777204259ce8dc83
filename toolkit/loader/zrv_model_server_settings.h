// Where the model server lives. The app ships without a built-in address:
// the edge (primary) and origin (fallback) base URLs are settings
// (ZRVSettingValue: user defaults, each overridden by an environment
// variable of the same meaning). The origin defaults to the edge address.
//
// A base URL must pass platform::IsAllowedServiceBaseURL: https, or plain
// http to the loopback host only (tests and the demo), since a package's
// bytes are verified against the profile's SHA-256 but its transfer should
// still not be readable or steerable on the network.
#ifndef TOOLKIT_LOADER_ZRV_MODEL_SERVER_SETTINGS_H_
#define TOOLKIT_LOADER_ZRV_MODEL_SERVER_SETTINGS_H_

#include <optional>
#include <string>

inline constexpr char kZRVModelServerEdgeURLKey[] = "com.norvale.zarvo.model-server.edge-url";
inline constexpr char kZRVModelServerOriginURLKey[] = "com.norvale.zarvo.model-server.origin-url";
inline constexpr char kZRVModelServerEdgeURLEnvironment[] = "ZARVO_MODEL_SERVER_URL";
inline constexpr char kZRVModelServerOriginURLEnvironment[] = "ZARVO_MODEL_SERVER_ORIGIN_URL";

class ZRVModelServerSettings {
 public:
  // The edge base URL without a trailing "/", or none when unset or not
  // acceptable.
  static std::optional<std::string> edgeBaseURL();
  // The origin base URL; the edge one when unset.
  static std::optional<std::string> originBaseURL();

  // `url` without trailing "/" when it is an acceptable base URL.
  static std::optional<std::string> normalizedBaseURL(const std::string& url);
};

#endif  // TOOLKIT_LOADER_ZRV_MODEL_SERVER_SETTINGS_H_
