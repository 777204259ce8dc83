#include "platform/http/service_url.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "platform/http/curl_library.h"

namespace platform {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct Parts {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
};

// The scheme and host of an absolute URL, as the transfer library reads them
// when it connects; none when it does not parse or names no host.
std::optional<Parts> Parse(const std::string& url) {
  const CurlLibrary* curl = Curl();
  if (curl == nullptr) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> handle(curl->url(), curl->url_cleanup);
  if (handle == nullptr ||
      curl->url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto get = [&](CURLUPart part) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl->url_get(handle.get(), part, &value, 0) != CURLUE_OK || value == nullptr) {
      return std::nullopt;
    }
    std::string text = value;
    curl->free(value);
    return text;
  };
  std::optional<std::string> scheme = get(CURLUPART_SCHEME);
  std::optional<std::string> host = get(CURLUPART_HOST);
  if (!scheme.has_value() || !host.has_value() || host->empty()) return std::nullopt;
  return Parts{Lower(*scheme), Lower(*host)};
}

// The length of the "https://" or "http://" that begins `url`; 0 without one.
size_t SchemePrefixLength(const std::string& url) {
  for (const std::string prefix : {"https://", "http://"}) {
    if (url.size() >= prefix.size() && Lower(url.substr(0, prefix.size())) == prefix) {
      return prefix.size();
    }
  }
  return 0;
}

}  // namespace

bool IsSecureOrLoopbackURL(const std::string& url) {
  // The scheme and the host must be spelled out: the transfer library would
  // guess a scheme for "host/path" and take "path" for the host of
  // "https:///path".
  const size_t prefix = SchemePrefixLength(url);
  if (prefix == 0 || prefix == url.size() || url[prefix] == '/' || url[prefix] == '\\') {
    return false;
  }
  std::optional<Parts> parts = Parse(url);
  if (!parts.has_value()) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" &&
         (parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "[::1]");
}

bool IsAllowedServiceBaseURL(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '%' || c == '@' || c == '\\') {
      return false;
    }
  }
  return IsSecureOrLoopbackURL(url);
}

}  // namespace platform
