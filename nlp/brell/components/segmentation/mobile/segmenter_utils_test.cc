/*
 * Checks the character helpers through their public functions: splitting, break classification,
 * token spans and boundary tests. The Chars helper seeds the output list with a stale entry, so
 * that a case can tell appending from clearing, and captures stderr for the log checks. Error
 * logging is rate limited across the process, so no case demands that a particular call logs; it
 * only checks that what is logged leaves the text out. The byte comparisons in IsBreakChar are
 * held against the hash set over the full code point range.
 */
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> Chars(const std::string& text, std::string* log) {
  std::vector<StringPiece> views = {"stale"};
  testing::internal::CaptureStderr();
  SegmenterUtils::GetUTF8Chars(text, &views);
  *log = testing::internal::GetCapturedStderr();
  // Copies the bytes out, since the views point into `text`, which may be a temporary of the
  // caller's expression.
  std::vector<std::string> chars;
  for (StringPiece v : views) chars.emplace_back(v);
  return chars;
}

TEST(SegmenterUtilsTest, GetUTF8CharsByLeadByte) {
  std::string log;
  // Views are appended after what the list held.
  EXPECT_THAT(Chars("a\x80" "b", &log), ElementsAre("stale", "a", "\x80", "b"));
  // The lead bytes 0xE4 and 0xE5 each claim three bytes, so six bytes make two characters.
  EXPECT_THAT(Chars("\xE4\xB8\xAD\xE5\x9B\xBD", &log),
              ElementsAre("stale", "\xE4\xB8\xAD", "\xE5\x9B\xBD"));
  EXPECT_THAT(Chars("", &log), ElementsAre("stale"));
  // Each call to Chars overwrites `log`, so this covers the empty text alone.
  EXPECT_EQ(log, "");
}

TEST(SegmenterUtilsTest, NulOrTruncatedCharacterEmptiesTheListAndLogsWithoutText) {
  std::string log;
  // The explicit length keeps the NUL and the byte after it; construction from a C string would
  // stop at the NUL.
  EXPECT_TRUE(Chars(std::string("a\x00" "b", 3), &log).empty());
  // 0xE4 claims three bytes and only two are left.
  EXPECT_TRUE(Chars("a\xE4\xB8", &log).empty());
  // At most one line a minute; whichever call logged, no text is shown.
  std::string all;
  // Both texts end in a character cut short: 0xE4 claims three bytes with one left, 0xF0 four with
  // two left.
  for (const std::string& text : {std::string("secret\xE4"), std::string("x\xF0\x9F")}) {
    Chars(text, &log);
    all += log;
  }
  EXPECT_EQ(all.find("secret"), std::string::npos);
}

TEST(SegmenterUtilsTest, BreakCharactersAndLevels) {
  struct Case {
    std::string character;
    bool is_break;
    Token::BreakLevel level;
  };
  // U+200B is the first code point past the U+2000..U+200A range and pins its upper end.
  const Case kCases[] = {
      {"\t", true, Token::SPACE_BREAK},
      {"\n", true, Token::LINE_BREAK},
      {" ", true, Token::SPACE_BREAK},
      {"\xE3\x80\x80", true, Token::SPACE_BREAK},      // U+3000
      {"\xEE\x97\xA5", true, Token::SPACE_BREAK},      // U+E5E5
      {"\xC2\xA0", true, Token::SPACE_BREAK},          // U+00A0
      {"\xE2\x80\x8A", true, Token::SPACE_BREAK},      // U+200A
      {"\xE2\x80\xA8", true, Token::LINE_BREAK},       // U+2028
      {"\xE2\x80\xA9", true, Token::SENTENCE_BREAK},   // U+2029
      {"\xE2\x80\x8B", false, Token::NO_BREAK},        // U+200B
      {"\r", false, Token::NO_BREAK},
      {"a", false, Token::NO_BREAK},
      {"", false, Token::NO_BREAK},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SegmenterUtils::IsBreakChar(c.character), c.is_break) << c.character;
    EXPECT_EQ(SegmenterUtils::BreakLevel(c.character), c.level) << c.character;
  }
  // Ten listed code points and the eleven of U+2000..U+200A; tab and line feed are handled outside
  // the set.
  EXPECT_EQ(SegmenterUtils::GetBreakCharSet().size(), 21u);
}

// IsBreakChar answers from the bytes; the set is the reference: every code
// point's encoding, the break characters cut short or run on, and a tab or
// line feed leading longer text.
TEST(SegmenterUtilsTest, IsBreakCharAgreesWithTheBreakSet) {
  const auto& set = SegmenterUtils::GetBreakCharSet();
  auto reference = [&set](const std::string& bytes) {
    return !bytes.empty() &&
           (bytes[0] == '\t' || bytes[0] == '\n' || set.contains(bytes));
  };
  int breaks = 0;
  for (int c = 0; c <= 0x10FFFF; ++c) {
    // A fresh set for each code point makes begin() the one encoding just added.
    absl::flat_hash_set<std::string> one;
    SegmenterUtils::AddChar(c, &one);
    const std::string bytes = *one.begin();
    ASSERT_EQ(SegmenterUtils::IsBreakChar(bytes), reference(bytes)) << c;
    breaks += reference(bytes);
  }
  // The 21 set members plus tab and line feed.
  EXPECT_EQ(breaks, 23);
  for (const std::string& member : set) {
    // Cutting the last byte off the one-byte space gives an empty string, so that case is covered
    // here too.
    for (const std::string& bytes :
         {member.substr(0, member.size() - 1), member + "a", "a" + member,
          std::string("\t") + member, std::string("\n") + member}) {
      EXPECT_EQ(SegmenterUtils::IsBreakChar(bytes), reference(bytes));
    }
  }
}

TEST(SegmenterUtilsTest, CharsBecomeTokensWithInclusiveByteSpans) {
  const std::string text = "a\xE4\xB8\xAD b";
  std::vector<StringPiece> chars;
  SegmenterUtils::GetUTF8Chars(text, &chars);
  // A view into other storage, to reach the branch that cannot compute an offset.
  chars.push_back("elsewhere");
  Sentence sentence;
  sentence.add_token()->set_word("old");
  SegmenterUtils::SetCharsAsTokens(text, chars, &sentence);
  EXPECT_EQ(sentence.text(), text);
  // Four characters plus the foreign view; the token "old" must be gone, or there would be six.
  ASSERT_EQ(sentence.token_size(), 5);
  EXPECT_EQ(sentence.token(1).word(), "\xE4\xB8\xAD");
  EXPECT_EQ(sentence.token(1).start(), 1);
  EXPECT_EQ(sentence.token(1).end(), 3);
  EXPECT_EQ(sentence.token(3).start(), 5);
  EXPECT_EQ(sentence.token(4).start(), 0);  // not inside the text
  EXPECT_EQ(sentence.token(4).end(), 0);
}

TEST(SegmenterUtilsTest, ValidSegmentsStartAndEndAtCharacterBoundaries) {
  Sentence sentence;
  // The literal is split before "b" because b is a hex digit and would otherwise be read as part
  // of the \xAD escape.
  sentence.set_text("a\xE4\xB8\xAD" "b");  // bytes 0..4
  struct Case {
    std::string word;
    int start;
    int end;
    bool valid;
  };
  // The word is not compared with the text, so "x" isolates the span checks, while the empty word
  // fails in spite of its valid span 0..0.
  const Case kCases[] = {
      {"a", 0, 0, true},
      {"\xE4\xB8\xAD", 1, 3, true},
      {"b", 4, 4, true},                // the end of the text is a boundary
      {"ab", 0, 4, true},
      {"", 0, 0, false},
      {"x", -1, 0, false},
      {"x", 2, 1, false},
      {"x", 4, 5, false},               // past the text
      {"x", 2, 3, false},               // starts on a continuation byte
      {"x", 0, 1, false},               // ends before a continuation byte
  };
  for (const Case& c : kCases) {
    Token token;
    token.set_word(c.word);
    token.set_start(c.start);
    token.set_end(c.end);
    EXPECT_EQ(SegmenterUtils::IsValidSegment(sentence, token), c.valid)
        << c.start << ".." << c.end;
  }
}

TEST(SegmenterUtilsTest, SegmentPropertiesHoldSeventeenThaiMarks) {
  const auto& properties = SegmenterUtils::GetSegmentProperties();
  // Also shows that the spaces between the marks in the source literal did not become keys.
  EXPECT_EQ(properties.size(), 17u);
  EXPECT_EQ(properties.at("\xE0\xB8\xB0"), SegmenterUtils::NOT_SYLLABLE_START);  // U+0E30
  EXPECT_EQ(properties.count("\xE0\xB8\x81"), 0u);  // U+0E01
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
