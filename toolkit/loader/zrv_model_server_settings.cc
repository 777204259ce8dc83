#include "toolkit/loader/zrv_model_server_settings.h"

#include <cstdlib>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "platform/foundation/user_defaults.h"
#include "toolkit/common/zrv_logger.h"

namespace {

std::optional<std::string> Setting(const char* environment, const char* key) {
  if (const char* value = std::getenv(environment); value != nullptr && *value != '\0') {
    return std::string(value);
  }
  std::optional<std::string> stored =
      platform::UserDefaults::standardUserDefaults()->stringForKey(key);
  if (stored.has_value() && !stored->empty()) return stored;
  return std::nullopt;
}

std::optional<std::string> Accepted(const std::optional<std::string>& url, const char* what) {
  if (!url.has_value()) return std::nullopt;
  std::optional<std::string> normalized = ZRVModelServerSettings::normalizedBaseURL(*url);
  if (!normalized.has_value()) {
    ZRVLog(ZRVLogLevelError, ZRVLogCodeTranslateModelLoader + 30,
           "Ignoring the model server's %s address: it is not an https URL.", what);
  }
  return normalized;
}

}  // namespace

std::optional<std::string> ZRVModelServerSettings::normalizedBaseURL(const std::string& url) {
  std::string lower = absl::AsciiStrToLower(url);
  std::string rest;
  if (absl::StartsWith(lower, "https://")) {
    rest = url.substr(8);
  } else if (absl::StartsWith(lower, "http://")) {
    rest = url.substr(7);
    std::string host = absl::AsciiStrToLower(rest.substr(0, rest.find_first_of(":/")));
    if (absl::StartsWith(rest, "[::1]")) host = "[::1]";
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (rest.empty() || rest[0] == '/' || rest[0] == ':') return std::nullopt;
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '?' || c == '#' || c == '%' || c == '@' || c == '\\') {
      return std::nullopt;
    }
  }
  std::string out = url;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::optional<std::string> ZRVModelServerSettings::edgeBaseURL() {
  return Accepted(Setting(kZRVModelServerEdgeURLEnvironment, kZRVModelServerEdgeURLKey), "edge");
}

std::optional<std::string> ZRVModelServerSettings::originBaseURL() {
  std::optional<std::string> origin =
      Setting(kZRVModelServerOriginURLEnvironment, kZRVModelServerOriginURLKey);
  if (!origin.has_value()) return edgeBaseURL();
  return Accepted(origin, "origin");
}
