/*
 * Looks up the model server's addresses in the settings, passing what it finds through one check
 * that logs and drops unacceptable URLs and strips trailing slashes, so that a path starting with
 * a slash can be appended.
 */
#include "toolkit/loader/zrv_model_server_settings.h"

#include "platform/http/service_url.h"
#include "toolkit/common/zrv_logger.h"
#include "toolkit/common/zrv_settings.h"

namespace {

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
  if (!platform::IsAllowedServiceBaseURL(url)) return std::nullopt;
  std::string out = url;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::optional<std::string> ZRVModelServerSettings::edgeBaseURL() {
  return Accepted(ZRVSettingValue(kZRVModelServerEdgeURLEnvironment, kZRVModelServerEdgeURLKey),
                  "edge");
}

std::optional<std::string> ZRVModelServerSettings::originBaseURL() {
  std::optional<std::string> origin =
      ZRVSettingValue(kZRVModelServerOriginURLEnvironment, kZRVModelServerOriginURLKey);
  // Only an unset origin falls back to the edge: one that is set but refused yields none, so a
  // mistyped address is not silently replaced.
  if (!origin.has_value()) return edgeBaseURL();
  return Accepted(origin, "origin");
}
