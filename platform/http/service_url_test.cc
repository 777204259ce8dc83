#include "platform/http/service_url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ServiceURLTest, SecureOrLoopbackTargetsAndServiceBaseAddresses) {
  struct Case {
    const char* url;
    bool request;  // IsSecureOrLoopbackURL
    bool base;     // IsAllowedServiceBaseURL
  } cases[] = {
      {"https://config.example/v1", true, true},
      {"https://models.invalid:8443/base/", true, true},
      {"HTTPS://Config.Example/v1", true, true},
      {"http://127.0.0.1:8080/v1", true, true},
      {"http://localhost/v1", true, true},
      {"http://LOCALHOST:9/v1", true, true},
      {"http://[::1]:9/v1", true, true},
      {"HTTP://[::1]:80", true, true},
      // Plain http elsewhere, and hosts that only begin like the loopback.
      {"http://config.example/v1", false, false},
      {"http://192.0.2.1/model.zip", false, false},
      {"http://127.0.0.1.evil/v1", false, false},
      {"http://localhost.evil/v1", false, false},
      {"http://[::2]/v1", false, false},
      // Other schemes, no scheme, no host.
      {"file:///etc/passwd", false, false},
      {"ftp://models.invalid", false, false},
      {"config.example/v1", false, false},
      {"https://", false, false},
      {"https:///path", false, false},
      {"", false, false},
      // Fine for a request (a redirect target may carry a query), not for a
      // base address.
      {"https://cdn.example/p.zip?sig=abc", true, false},
      {"https://cdn.example/p.zip#f", true, false},
      {"https://a/v1/%2e%2e", true, false},
      {"https://user@a/v1", true, false},
      {"http://user@127.0.0.1/v1", true, false},
      // Never either.
      {"https://a/v1 b", false, false},
      {"https://models .invalid", false, false},
      {"https://a\\b/v1", false, false},
      {"https://a:99999/v1", false, false},
      {"https://a:80x/v1", false, false},
      {"https://a!b.example/v1", false, false},
      {"https://[::1/v1", false, false},
      {"https://a.example:443:80/v1", false, false},
      // A base address is read by the rule's own strict reading: a host or
      // port of any unusual shape is refused.
      {"https://a:/v1", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSecureOrLoopbackURL(c.url), c.request) << c.url;
    EXPECT_EQ(IsAllowedServiceBaseURL(c.url), c.base) << c.url;
  }
}

}  // namespace
}  // namespace platform
