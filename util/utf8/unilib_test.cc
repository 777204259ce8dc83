/*
 * Exercises the UniLib decoders, the code point predicate and the two validity scans with gtest.
 * Forward and Backward split the same string from opposite ends into lists of byte count and code
 * point, so the decoders can be compared with expected tables and with each other. The structural
 * scan is then checked against strict decoding over generated byte sequences. The span scan is
 * checked by inserting short sequences at each character boundary of longer valid text, which
 * moves them across its word-sized reads.
 */
#include "util/utf8/unilib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/escaping.h"

namespace {

// Splits a text into strictly decoded characters: (bytes, code point).
std::vector<std::pair<int, char32>> Forward(const std::string& s) {
  std::vector<std::pair<int, char32>> out;
  int pos = 0;
  const int len = static_cast<int>(s.size());
  while (pos < len) {
    char32 cp;
    // With bytes left, DecodeStrict consumes at least one even when they are ill-formed, so the
    // loop ends and the counts add up to the size of s.
    const int n = UniLib::DecodeStrict(s.data() + pos, len - pos, &cp);
    out.push_back({n, cp});
    pos += n;
  }
  return out;
}

// Peels characters off the end: the start pointer stays fixed while `end` shrinks by each returned
// count. Inserting at the front restores text order, so the result compares directly with
// Forward's.
std::vector<std::pair<int, char32>> Backward(const std::string& s) {
  std::vector<std::pair<int, char32>> out;
  int end = static_cast<int>(s.size());
  while (end > 0) {
    char32 cp;
    const int n = UniLib::DecodeStrictBackward(s.data(), end, &cp);
    out.insert(out.begin(), {n, cp});
    end -= n;
  }
  return out;
}

constexpr char32 R = 0xFFFD;

// Each ill-formed subpart must yield one U+FFFD with its own byte count. For ED A0 80, ED allows
// only 80..9F as second byte, so A0 ends the subpart after one byte; A0 and 80 then stand alone,
// giving three entries of length 1.
TEST(UniLibTest, StrictDecodingMaximalSubparts) {
  struct Case {
    // Built from a plain literal, which ends at the first NUL, so an input holding a zero byte
    // would need an explicit length. Where a hex digit follows an escape, the literal is split, or
    // the digit would join the escape.
    std::string in;
    std::vector<std::pair<int, char32>> chars;
  } cases[] = {
      {"a\xC3\xA9", {{1, 'a'}, {2, 0xE9}}},
      {"\xF0\x9F\x98\x80", {{4, 0x1F600}}},
      {"\xE2\x82" "A", {{2, R}, {1, 'A'}}},              // truncated 3-byte
      {"\xE2\x82", {{2, R}}},                            // cut off by the end
      {"\xF0\x9F\x98", {{3, R}}},
      {"\xED\xA0\x80", {{1, R}, {1, R}, {1, R}}},        // surrogate
      {"\xC0\x80", {{1, R}, {1, R}}},                    // overlong
      {"\xE0\x80\xAF", {{1, R}, {1, R}, {1, R}}},        // overlong
      {"\xF4\x90\x80\x80", {{1, R}, {1, R}, {1, R}, {1, R}}},  // > U+10FFFF
      {"\xF5\xFF\xFE", {{1, R}, {1, R}, {1, R}}},
      {"\x80\xBF", {{1, R}, {1, R}}},                    // stray trail bytes
      {"\xC2\x80\x80", {{2, 0x80}, {1, R}}},
      {"\xEF\xBF\xBD", {{3, 0xFFFD}}},
      {"\xF4\x8F\xBF\xBF", {{4, 0x10FFFF}}},
      {"\xED\x9F\xBF", {{3, 0xD7FF}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Forward(c.in), c.chars) << absl::CHexEscape(c.in);
    EXPECT_EQ(Backward(c.in), c.chars) << absl::CHexEscape(c.in);
  }
  char32 cp = 0;
  // A length of zero returns 0 from both decoders before the text is read.
  EXPECT_EQ(UniLib::DecodeStrict("x", 0, &cp), 0);
  EXPECT_EQ(UniLib::DecodeStrictBackward("x", 0, &cp), 0);
}

// The byte list sits on the edges of the second-byte rules: 8F/90 for F4 and F0, 9F/A0 for ED and
// E0. Its 17 values in three positions and 3 in the fourth give 14739 strings.
TEST(UniLibTest, BackwardMatchesForwardOnEveryShortSequence) {
  // Every pair and a sample of triples of interesting bytes.
  const std::vector<unsigned char> bytes = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                            0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                                            0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (unsigned char a : bytes) {
    for (unsigned char b : bytes) {
      for (unsigned char c : bytes) {
        // 80 and BF can complete a character started up to three bytes earlier, the furthest the
        // backward decoder looks; 41 interrupts it.
        for (unsigned char d : {0x80, 0xBF, 0x41}) {
          std::string s = {static_cast<char>(a), static_cast<char>(b),
                           static_cast<char>(c), static_cast<char>(d)};
          ASSERT_EQ(Backward(s), Forward(s)) << absl::CHexEscape(s);
        }
      }
    }
  }
}

TEST(UniLibTest, InterchangeValidCodePoints) {
  for (char32 c : {0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x7E, 0xA0, 0xD7FF, 0xE000,
                   0xFDCF, 0xFDF0, 0xFFFD, 0x10000, 0x10FFFD}) {
    EXPECT_TRUE(UniLib::IsInterchangeValid(c)) << c;
  }
  // Mostly the direct neighbours of the accepted values above, such as 7F after 7E and 9F before
  // A0. Since char32 is signed, -1 checks the negative branch too.
  for (char32 c : {0x00, 0x0B, 0x1F, 0x7F, 0x80, 0x9F, 0xD800, 0xDFFF, 0xFDD0,
                   0xFDEF, 0xFFFE, 0xFFFF, 0x1FFFE, 0x10FFFF, 0x110000, -1}) {
    EXPECT_FALSE(UniLib::IsInterchangeValid(c)) << c;
  }
}

TEST(UniLibTest, ValidityScans) {
  EXPECT_TRUE(UniLib::IsStructurallyValid(""));
  // The explicit length 5 keeps the embedded NUL. NUL, 7F and U+0080 are well-formed, though none
  // of them is interchange-valid.
  EXPECT_TRUE(UniLib::IsStructurallyValid(std::string("a\0\x7F\xC2\x80", 5)));
  EXPECT_FALSE(UniLib::IsStructurallyValid("\xED\xA0\x80"));
  EXPECT_FALSE(UniLib::IsStructurallyValid("ab\xE2\x82"));
  // C2 85 is well-formed but encodes the C1 control U+0085, so the span ends before its lead byte,
  // at 2.
  EXPECT_EQ(UniLib::SpanInterchangeValid("ab\xC2\x85" "c", 5), 2);
  EXPECT_EQ(UniLib::SpanInterchangeValid("ab\xE2\x82", 4), 2);
  EXPECT_EQ(UniLib::SpanInterchangeValid("\xE2\x82\xAC", 3), 3);
}

// IsStructurallyValid agrees with strict decoding (no U+FFFD other than a
// literal one) on every lead byte followed by the bytes where the rules
// change, whole or cut short, alone and after a run of ASCII.
TEST(UniLibTest, StructuralValidityAgreesWithStrictDecoding) {
  auto decodes = [](const std::string& text) {
    for (size_t pos = 0; pos < text.size();) {
      char32 c;
      const int n = UniLib::DecodeStrict(text.data() + pos,
                                         static_cast<int>(text.size() - pos), &c);
      // A decoded U+FFFD is ambiguous: it marks an error unless the consumed bytes are EF BF BD,
      // the character itself. A cut-off F0 9F 98 also consumes three bytes, so the length alone
      // could not tell them apart.
      if (c == UniLib::kReplacementChar &&
          text.compare(pos, n, "\xEF\xBF\xBD") != 0) {
        return false;
      }
      pos += n;
    }
    return true;
  };
  const unsigned char kSeconds[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F,
                                    0x90, 0x9F, 0xA0, 0xA1, 0xBE, 0xBF,
                                    0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xF4,
                                    0xF5, 0xFF};
  const unsigned char kLater[] = {0x41, 0x80, 0x8F, 0x90, 0xBD, 0xBF, 0xC0};
  // Counted instead of asserted inside the loops, so about a million comparisons produce a single
  // result.
  int mismatches = 0;
  // The nine-letter prefix takes the scan through one eight-byte ASCII step and one single-byte
  // step before it meets the lead byte.
  for (const std::string prefix : {"", "abcdefghi"}) {
    for (int a = 0x80; a < 0x100; ++a) {
      for (unsigned char b : kSeconds) {
        for (unsigned char c : kLater) {
          for (unsigned char d : kLater) {
            const std::string text =
                prefix + std::string{static_cast<char>(a), static_cast<char>(b),
                                     static_cast<char>(c), static_cast<char>(d)};
            // Starting one past the prefix keeps the lead byte in each piece; the four cuts leave
            // it with zero to three following bytes.
            for (size_t cut = prefix.size() + 1; cut <= text.size(); ++cut) {
              const std::string piece = text.substr(0, cut);
              mismatches += UniLib::IsStructurallyValid(piece) != decodes(piece);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The span stops at the first character that is ill-formed or not
// interchange-valid wherever it lies, also inside or right after runs of
// printable ASCII read several bytes at a time.
TEST(UniLibTest, SpanStopsAtEveryOffset) {
  struct Case {
    std::string bytes;
    bool stops;
  } cases[] = {
      {std::string(1, '\0'), true}, {"\x1F", true},   {"\x7F", true},
      {"\x80", true},               {"\xC2\x85", true}, {"\xE2\x82", true},
      {"\xEF\xBF\xBE", true},       {"\xED\xA0\x80", true},
      {"\xFF", true},               {" ", false},      {"~", false},
      {"\t", false},                {"\n", false},     {"\xC3\xA9", false},
      {"\xE2\x82\xAC", false},      {"\xF0\x9F\x98\x80", false},
      // Three-byte forms led by E0 and ED, valid and not.
      {"\xE0\x80\x80", true},       {"\xE0\x9F\xBF", true},
      {"\xE0\xA0\x80", false},      {"\xED\x9F\xBF", false},
      {"\xED\xBF\xBF", true},       {"\xEF\xB7\x90", true},
  };
  // Printable ASCII, and runs of three-byte characters (Thai, Devanagari,
  // CJK) at every character boundary.
  const std::string kFillers[] = {
      "The quick brown fox jumps",
      "\u0E01\u0E02\u0E03\u0E04\u0E05\u0915\u0916\u4E2D\u6587\uD7FF\u0800"};
  for (const std::string& filler : kFillers) {
    for (const Case& c : cases) {
      for (size_t at = 0; at <= filler.size(); ++at) {
        // Inserting inside a filler character would break that character and make the expected
        // offset wrong. It also ensures that no continuation byte follows the insertion, so the
        // truncated E2 82 stays incomplete.
        if (at < filler.size() && UniLib::IsTrailByte(filler[at])) continue;
        const std::string s =
            filler.substr(0, at) + c.bytes + filler.substr(at);
        const int len = static_cast<int>(s.size());
        // A stopping sequence must end the span exactly where it was inserted: 7F at offset 3
        // gives 3. Otherwise the whole string is valid.
        const int expected = c.stops ? static_cast<int>(at) : len;
        EXPECT_EQ(UniLib::SpanInterchangeValid(s.data(), len), expected)
            << absl::CHexEscape(s);
      }
    }
  }
}

}  // namespace
