// The rule for where the app's requests may go, shared by everything that
// reads a service address from its settings and by the HTTP fetcher, which
// applies it to every URL it requests, redirect targets included.
//
// A request goes over https, or over plain http only to this machine's
// loopback host ("127.0.0.1", "localhost" or "[::1]": tests and the demo), so
// nothing the app sends or receives crosses the network unencrypted. Schemes
// and host names compare without regard to case.
#ifndef PLATFORM_HTTP_SERVICE_URL_H_
#define PLATFORM_HTTP_SERVICE_URL_H_

#include <string>

namespace platform {

// Whether a request may be sent to `url` (an absolute http or https URL).
bool IsSecureOrLoopbackURL(const std::string& url);

// Whether `url` may serve as the base address of a service, to which paths
// are appended: it passes IsSecureOrLoopbackURL, names a host, and has no
// user information, query, fragment, percent escape, backslash, space,
// control character or non-ASCII byte. Its host is a name of letters, digits,
// '-', '.' and '_' or a bracketed IPv6 address, its port up to 65535; it is
// read without loading the transfer library.
bool IsAllowedServiceBaseURL(const std::string& url);

}  // namespace platform

#endif  // PLATFORM_HTTP_SERVICE_URL_H_
