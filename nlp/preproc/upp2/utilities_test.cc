/*
 * Checks the URL, address and script-range functions against tables of inputs with expected
 * answers, and then the lists and fingerprints of UniversalTokenMatcher. The row loops print the
 * input on a mismatch and go on, so one run shows every failing row. Both length caps are tested
 * from either side. The totals for country codes and script code points are pinned, so a change in
 * that data means new numbers here.
 */
#include "nlp/preproc/upp2/utilities.h"

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/preproc/upp2/script_rules.h"
#include "nlp/preproc/upp2/universal_token_matcher.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

TEST(UrlTest, Table) {
  struct Case {
    std::string text;
    bool url;
  };
  // Some rows pass or fail for reasons that do not show. "a.b" leaves three bytes after the
  // scheme, one under the minimum; "1..2.3" looks numeric with its three dots but breaks the rule
  // against ".."; "word." passes because the empty string is in the suffix set.
  const Case cases[] = {
      {"example.com", true},
      {"a.b.museum", true},
      {"foo.zip", true},
      {"x.onion", true},
      {"x.xxx", true},
      {"my.academy", true},
      {"go.africa", true},
      {"file.txt", false},
      {"readme.md", true},
      {"script.py", true},
      {"a.b", false},
      {"x.ss", false},
      {"word.", true},
      {"1.2.3.4", true},
      {"999.999.999.999", true},
      {"1..2.3", false},
      {"/path", true},
      {"./x", true},
      {"../x", true},
      {"./", true},
      {"HTTP://Example.COM/a", true},
      {"https://[::1]:8080/x", true},
      {"https://[1:2]/x", false},
      {"https://[]/x", false},
      {"https://[::g]/x", false},
      {"velorin-app://abcd", true},
      {"velorin-app://abc", false},
      {"ios-app://x/y/z", true},
      {"ios-app:///abcd", false},
      {"http://exa mple.com", false},
      {"http://a.c", false},
      {"http://my_host.example.com", true},
      {"http://ex#ample.com", false},
      {"mailto:x@y.com", false},
      {"example.nsa", true},
      {"example.NATO", true},
      {"example.xn--mgbpl2fh", true},
      {"http://.example.com", false},
      {"example.com:8080/x?q", true},
      {"  http://example.com  ", true},
      {"example.c0m", false},
      {"example.uk", true},
      {"example.UK", true},
      {"example.zz", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UPP2Utilities::IsValidUrl(c.text), c.url) << c.text;
  }
  EXPECT_FALSE(UPP2Utilities::IsValidUrl(std::string(2045, 'a') + ".com"));
  EXPECT_TRUE(UPP2Utilities::IsValidUrl(std::string(2044, 'a') + ".com"));
}

TEST(UrlTest, TopLevelDomainTables) {
  for (const char* tld : {"com", "org", "net", "edu", "gov", "int", "mil",
                          "arpa", "aero", "biz", "info", "museum", "onion",
                          "xxx", "academy", "africa", "zip", ""}) {
    EXPECT_TRUE(UPP2Utilities::IsListedTld(tld)) << tld;
  }
  // "nsa" is valid as a URL ending but not listed: it comes from the separate extra table, which
  // IsListedTld does not consult.
  for (const char* tld : {"txt", "exe", "localhost", "nsa"}) {
    EXPECT_FALSE(UPP2Utilities::IsListedTld(tld)) << tld;
  }
  // Multi-label, wildcard, exception and internationalised rules are kept
  // as the list writes them.
  for (const char* rule : {"com.ac", "*.ck", "!www.ck"}) {
    EXPECT_TRUE(UPP2Utilities::IsListedTld(rule)) << rule;
  }
  // Each true adds 1, so this counts the filled cells among the 26 * 26 = 676 letter pairs.
  int valid = 0;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) valid += UPP2Utilities::IsCountryTld(a, b);
  }
  EXPECT_EQ(valid, 252);
  for (const char* cc : {"ac", "de", "DE", "uk", "yu", "tp", "zw", "su"}) {
    EXPECT_TRUE(UPP2Utilities::IsCountryTld(cc[0], cc[1])) << cc;
  }
  for (const char* cc : {"ss", "aa", "xk", "zz", "1a"}) {
    EXPECT_FALSE(UPP2Utilities::IsCountryTld(cc[0], cc[1])) << cc;
  }
  EXPECT_TRUE(UPP2Utilities::IsRawIP("1.2.3.4", 7, 5));
  EXPECT_FALSE(UPP2Utilities::IsRawIP("1.2.3.4-5", 9, 5));
  EXPECT_FALSE(UPP2Utilities::IsRawIP("1.2.3", 5, 3));
  EXPECT_FALSE(UPP2Utilities::IsRawIP("1.2.3.", 6, 5));
  // Three dots and otherwise only digits, so it is the length of 16, one over the limit, that
  // fails it.
  EXPECT_FALSE(UPP2Utilities::IsRawIP("1111.2222.3333.4", 16, 14));
}

TEST(AddressTest, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Four nested comments pass and five fail, which is the depth the grammar is built for. "a.@b"
  // and "a..b@c" fail since a dot needs an atom on each side.
  const Case cases[] = {
      {"a@b", true},
      {"john.doe@example.com", true},
      {"John Doe <john@example.com>", true},
      {"<john@example.com>", true},
      {"\"John Doe\" <john@example.com>", true},
      {"undisclosed:;", true},
      {"team: a@b, c@d;", true},
      {"a@b x", false},
      {"a.@b", false},
      {"a..b@c", false},
      {"\"john doe\"@example.com", true},
      {"(c)a@b", true},
      {"((((c))))a@b", true},
      {"(((((c)))))a@b", false},
      {"j\xC3\xB6rg@b\xC3\xBC" "cher.de", true},
      {"a@[1.2.3.4]", true},
      {"plain", false},
      {"@b", false},
      {"a@", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UPP2Utilities::IsValidAddress(c.text), c.valid) << c.text;
  }
  // 316 + 5 = 321 bytes, one over the cap; 315 + 5 = 320 still fits.
  EXPECT_FALSE(
      UPP2Utilities::IsValidAddress(std::string(316, 'a') + "@b.cd"));
  EXPECT_TRUE(UPP2Utilities::IsValidAddress(std::string(315, 'a') + "@b.cd"));
  // Validate reports a prefix: "a@b" and the blank after it match, "x" does not, hence 4 of 5
  // bytes.
  EXPECT_EQ(UPP2Utilities::Validate("a@b x", 1), 4);
  EXPECT_EQ(UPP2Utilities::Validate("a@b", 7), -1);
  EXPECT_TRUE(EmptyOrSpaceOnly("   ", 3));
  EXPECT_TRUE(EmptyOrSpaceOnly("", 0));
  EXPECT_FALSE(EmptyOrSpaceOnly(" \t", 2));
}

TEST(ScriptBackMapTest, PinnedEntries) {
  const std::vector<UPP2Utilities::ScriptRange> ranges = UPP2Utilities::GetScriptBackMap();
  int size = 0;
  int common = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // ASSERT ends the test at the first bad range, because the sums and the lookup below mean
    // nothing if ranges are reversed or overlap.
    ASSERT_LE(ranges[i].first, ranges[i].last) << i;
    if (i > 0) {
      ASSERT_GT(ranges[i].first, ranges[i - 1].last) << i;
    }
    const int n = ranges[i].last - ranges[i].first + 1;
    size += n;
    if (ranges[i].script == UScript_Common) common += n;
  }
  EXPECT_EQ(size, 4484);
  EXPECT_EQ(common, 3252);
  const auto script_of = [&ranges](int32_t c) -> std::optional<UnicodeScript> {
    for (const auto& range : ranges) {
      if (range.first <= c && c <= range.last) return range.script;
    }
    return std::nullopt;
  };
  const struct {
    int32_t c;
    UnicodeScript script;
  } pins[] = {
      {0x0250, UScript_Common},   {0x02B8, UScript_Common},
      {0xFF21, UScript_Common},   {0x30FB, UScript_Katakana},
      {0x30FC, UScript_Katakana}, {0xFF9E, UScript_Katakana},
      {0xFFDF, UScript_Katakana}, {0x3005, UScript_Common},
      {0x0485, UScript_Cyrillic}, {0x07FB, UScript_Nko},
      {0xA878, UScript_Phags_Pa}, {0x196E, UScript_Tai_Le},
      {0xD7A4, UScript_Hangul},   {0x3104, UScript_Bopomofo},
  };
  for (const auto& pin : pins) {
    EXPECT_EQ(script_of(pin.c), pin.script) << std::hex << pin.c;
    // The tokenizer's lookup finds it too.
    EXPECT_EQ(GetUnicodeScript(pin.c), pin.script) << std::hex << pin.c;
  }
  // The neighbour of 0x02B8, pinned above, is not in the map, so this also checks where a range
  // ends.
  EXPECT_EQ(script_of(0x02B9), std::nullopt);
  EXPECT_EQ(script_of(0x0041), std::nullopt);
}

TEST(UniversalTokenMatcherTest, CompiledInList) {
  const UniversalTokenMatcher matcher(UniversalTokenMatcher::DefaultList());
  // "etc." is found in either case but "Mr." only as written, as the next list shows: case
  // sensitivity belongs to the entry, not to the matcher.
  for (const char* text : {"etc.", "ETC.", "Mr.", "A.", "Ж.", "Yahoo!", "...",
                           "<=>", "(^_^)", "Mär.", "г.", "dvs."}) {
    EXPECT_TRUE(matcher.HasToken(text)) << text;
  }
  for (const char* text : {"mr.", "MR.", "a.", "mär.", "yahoo!", "Mrs",
                           "etc"}) {
    EXPECT_FALSE(matcher.HasToken(text)) << text;
  }
  EXPECT_TRUE(matcher.HasLanguageToken(i18n::languages::GERMAN, "usw."));
  EXPECT_FALSE(matcher.HasLanguageToken(i18n::languages::GERMAN, "Bros."));
  EXPECT_TRUE(
      matcher.HasLanguageToken(i18n::languages::UNKNOWN_LANGUAGE, "Bros."));
  // Texts longer than five times the longest key are refused at once.
  EXPECT_FALSE(matcher.HasToken(std::string(41, '.')));
  EXPECT_NE(matcher.GetFingerprint(), 0u);
  EXPECT_NE(matcher.GetFingerprint(i18n::languages::GERMAN),
            matcher.GetFingerprint());
  EXPECT_EQ(matcher.GetFingerprint(i18n::languages::JAPANESE), 0u);

  const UniversalTokenMatcher empty;
  EXPECT_FALSE(empty.HasToken("etc."));
  EXPECT_EQ(empty.GetFingerprint(), 0u);
}

TEST(UniversalTokenMatcherTest, ListFormat) {
  // Mixes the accepted spellings: a language by code or by name, runs of spaces and tabs, "yes"
  // and "0" as booleans, a trailing word, a blank line and a comment line.
  const UniversalTokenMatcher matcher(
      "# comment\n\nen  abc.\tis_case_sensitive=yes\n"
      "GERMAN\t\tXyz.  is_case_sensitive=0  ignored\n");
  EXPECT_TRUE(matcher.HasToken("abc."));
  EXPECT_FALSE(matcher.HasToken("ABC."));
  EXPECT_TRUE(matcher.HasToken("xyz."));
  // The fingerprint does not depend on the order of the list.
  const UniversalTokenMatcher reversed(
      "GERMAN Xyz. is_case_sensitive=false\nENGLISH abc. "
      "is_case_sensitive=true\n");
  EXPECT_EQ(matcher.GetFingerprint(), reversed.GetFingerprint());

  // EXPECT_DEATH runs the statement in a child process, so a constructor that aborts leaves this
  // test running; the second argument is a pattern for the child's error output.
  EXPECT_DEATH(UniversalTokenMatcher("ENGLISH\n"), "Could not parse 'ENGLISH'");
  EXPECT_DEATH(UniversalTokenMatcher("KLINGON x.\n"),
               "Could not parse 'KLINGON'");
  EXPECT_DEATH(UniversalTokenMatcher("ENGLISH x. color=red\n"),
               "Unknown option: color");
  EXPECT_DEATH(UniversalTokenMatcher("ENGLISH x. is_case_sensitive=maybe\n"),
               "safe_strtob");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
