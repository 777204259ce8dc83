#include "platform/http/service_url.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "platform/http/curl_library.h"

namespace platform {
namespace {

std::string AsciiLower(std::string s) {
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
  return Parts{AsciiLower(*scheme), AsciiLower(*host)};
}

// The length of the "https://" or "http://" that begins `url`; 0 without one.
size_t SchemePrefixLength(const std::string& url) {
  for (const std::string prefix : {"https://", "http://"}) {
    if (url.size() >= prefix.size() && AsciiLower(url.substr(0, prefix.size())) == prefix) {
      return prefix.size();
    }
  }
  return 0;
}

// Whether a request with these parts may be sent.
bool Allowed(const Parts& parts) {
  if (parts.scheme == "https") return true;
  return parts.scheme == "http" &&
         (parts.host == "127.0.0.1" || parts.host == "localhost" || parts.host == "[::1]");
}

// The scheme and host of a base address, after `prefix` ("https://" or
// "http://"), read without the transfer library: the characters a base
// address may hold leave one reading (no user information, escapes or
// backslashes), and a host or port of any other shape than the plain ones
// below is refused rather than interpreted. Translating with installed models
// checks the configured address; loading the transfer library for that alone
// took ≈18 ms of a first answer.
std::optional<Parts> ParseBase(const std::string& url, size_t prefix) {
  const size_t end = std::min(url.find('/', prefix), url.size());
  const std::string authority = url.substr(prefix, end - prefix);
  std::string host = authority;
  std::optional<std::string> port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return std::nullopt;
    for (size_t i = 1; i < close; ++i) {
      const char c = authority[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    }
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
        return std::nullopt;
      }
    }
  }
  if (port.has_value()) {
    if (port->empty() || port->size() > 5 ||
        !std::all_of(port->begin(), port->end(),
                     [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(*port) > 65535) {
      return std::nullopt;
    }
  }
  return Parts{AsciiLower(url.substr(0, prefix - 3)), AsciiLower(host)};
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
  return parts.has_value() && Allowed(*parts);
}

bool IsAllowedServiceBaseURL(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '%' || c == '@' || c == '\\') {
      return false;
    }
  }
  const size_t prefix = SchemePrefixLength(url);
  if (prefix == 0) return false;
  std::optional<Parts> parts = ParseBase(url, prefix);
  return parts.has_value() && Allowed(*parts);
}

}  // namespace platform
