#include "util/logging/command_line.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "absl/strings/escaping.h"

namespace util_logging {
namespace {

// Each maximal ill-formed subpart becomes one U+FFFD and the warning counts
// them, naming where the text came from and never the text; well-formed
// text, a U+FFFD of its own included, comes back as it is with no warning.
TEST(CommandLineTest, WellFormedText) {
  const std::string kWarning = "tool: warning: line 3 of standard input is not valid UTF-8: ";
  const struct {
    std::string in;
    std::string out;
    std::string warning;
  } cases[] = {
      {"", "", ""},
      {"seoul", "seoul", ""},
      {"\xEC\x84\x9C\xEC\x9A\xB8", "\xEC\x84\x9C\xEC\x9A\xB8", ""},  // 서울
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", ""},                          // U+FFFD itself
      // Cut off at the end.
      {"\xEC\x84\x9C\xEC\x9A\xB8\xC3", "\xEC\x84\x9C\xEC\x9A\xB8\xEF\xBF\xBD",
       kWarning + "1 byte sequence replaced by U+FFFD\n"},
      // One subpart of two bytes.
      {"a\xE2\x82" "b", "a\xEF\xBF\xBD" "b", kWarning + "1 byte sequence replaced by U+FFFD\n"},
      // An overlong form: two.
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", kWarning + "2 byte sequences replaced by U+FFFD\n"},
      // A surrogate: three.
      {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx",
       kWarning + "3 byte sequences replaced by U+FFFD\n"},
      {"\xFF\xFE" "text\x80", "\xEF\xBF\xBD\xEF\xBF\xBD" "text\xEF\xBF\xBD",
       kWarning + "3 byte sequences replaced by U+FFFD\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream warnings;
    EXPECT_EQ(WellFormedText("tool", "line 3 of standard input", c.in, warnings), c.out)
        << absl::CHexEscape(c.in);
    EXPECT_EQ(warnings.str(), c.warning) << absl::CHexEscape(c.in);
  }
}

}  // namespace
}  // namespace util_logging
