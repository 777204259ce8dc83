/*
 * Pins the behaviour of the UTF-8 helpers on well-formed, ill-formed and cut-off input: decoding,
 * encoding, counting, stepping, validity, truncation, character sets and display widths. Many
 * tests walk a local table of inputs and expected results; the others assert single calls in
 * sequence. Inputs are written as raw byte escapes, so a broken sequence such as E2 82 can be
 * stated exactly. The lenient decoders keep surrogates, while IsUTF8String and the encoders refuse
 * them, and a number of expected values turn on that split.
 */
#include "i18n/utf8/encoding_utils.h"

#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace EncodingUtils {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr char32 kFFFD = 0xFFFD;

// ---------------------------------------------------------------------------
// Lenient decoding.

TEST(DecodeUTF8Test, IllFormedInputYieldsOneReplacementPerByte) {
  struct Case {
    std::string bytes;
    std::vector<char32> expected;
  };
  // After a fault the decoder moves on by one byte, so the trail bytes left behind are faults in
  // their turn: F4 90 80 80 gives four replacements, not one. A real U+FFFD, EF BF BD, gives a
  // single entry, so the size of the result is what tells it from three bad bytes.
  const Case cases[] = {
      {"\xE2\x82", {kFFFD, kFFFD}},                   // truncated
      {"\xE2\x41", {kFFFD, 0x41}},                    // bad second byte
      {"\xEF\xBF\xBD", {kFFFD}},                      // a real U+FFFD
      {"\xED\xA0\x80", {0xD800}},                     // surrogate kept
      {"\xC0\x80", {kFFFD, kFFFD}},                   // overlong
      {"\xE0\x80\x80", {kFFFD, kFFFD, kFFFD}},        // overlong
      {"\xF4\x90\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},  // above U+10FFFF
      {"\xF5\x80\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},
      {"\xFF", {kFFFD}},
      {"\xF0\x9F\x98", {kFFFD, kFFFD, kFFFD}},
      {std::string("a\0b", 3), {0x61, 0, 0x62}},      // zero bytes decoded
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80", {0x61, 0x20AC, 0x1F600}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(DecodeUTF8(c.bytes), ElementsAreArray(c.expected))
        << "bytes of length " << c.bytes.size();
  }
  // The vector starts filled to show that a negative length clears old contents and does not just
  // return.
  std::vector<char32> out = {1, 2, 3};
  DecodeUTF8("abc", -1, &out);
  EXPECT_TRUE(out.empty());
}

TEST(DecodeUTF8CharTest, BoundedDecoder) {
  // The returned length tells the outcomes apart when cp is U+FFFD: 0 means the input ended before
  // the character did, 1 means an ill-formed sequence to step over, and 3 means a genuine EF BF
  // BD.
  struct Case {
    std::string bytes;
    int len;
    char32 cp;
    int length;
  };
  const Case cases[] = {
      {"", 0, kFFFD, 0},
      {"a", 1, 'a', 1},
      {"\xC3", 1, kFFFD, 0},
      {"\xC3\xA9", 2, 0xE9, 2},
      {"\xC3\x28", 2, kFFFD, 1},
      {"\x80\x80", 2, kFFFD, 1},
      {"\xC1\xBF", 2, kFFFD, 1},  // overlong two-byte form
      {"\xE2\x82", 2, kFFFD, 0},
      {"\xE2\x82\x41", 3, kFFFD, 1},
      {"\xE2\x82\xAC", 3, 0x20AC, 3},
      {"\xE2\x82\xAC", 2, kFFFD, 0},  // the length bounds the read
      {"\xEF\xBF\xBD", 3, kFFFD, 3},
      {"\xED\xBF\xBF", 3, 0xDFFF, 3},
      {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
      {"\xF0\x9F\x98\x80", 3, kFFFD, 0},
      {"\xF0\x8F\xBF\xBF", 4, kFFFD, 1},  // overlong four-byte form
      {"\xF8\x88\x80\x80", 4, kFFFD, 1},
      {"\xF0\x9F\x98\x41", 4, kFFFD, 1},
  };
  for (const Case& c : cases) {
    // No case expects 0, so a decoder that failed to write cp would be noticed.
    char32 cp = 0;
    const int length = DecodeUTF8Char(c.bytes.data(), c.len, &cp);
    EXPECT_EQ(cp, c.cp) << "case of " << c.bytes.size() << " bytes, len "
                        << c.len;
    EXPECT_EQ(length, c.length) << "case of " << c.bytes.size()
                                << " bytes, len " << c.len;
  }
}

// Without a length the terminator does the bounding: it is not a trail byte, so C3 followed by it
// is an ordinary fault of length 1, where the bounded form answers 0 for the same cut.
TEST(DecodeUTF8CharTest, UnboundedDecoderNeverPassesTheTerminator) {
  char32 cp;
  EXPECT_EQ(DecodeUTF8Char("\xC3", &cp), 1);
  EXPECT_EQ(cp, kFFFD);
  EXPECT_EQ(DecodeUTF8Char("\xE2\x82", &cp), 1);
  EXPECT_EQ(cp, kFFFD);
  EXPECT_EQ(DecodeUTF8Char("\xE2\x82\xAC", &cp), 3);
  EXPECT_EQ(cp, 0x20AC);
  EXPECT_EQ(DecodeUTF8Char("\xF0\x9F\x98\x80", &cp), 4);
  EXPECT_EQ(cp, 0x1F600);
  // An empty string decodes its own terminator as U+0000 with length 1. A loop over a C string
  // therefore has to test for the terminator itself and cannot wait for a zero length.
  EXPECT_EQ(DecodeUTF8Char("", &cp), 1);
  EXPECT_EQ(cp, 0);
}

// ---------------------------------------------------------------------------
// Counting and stepping.

TEST(UTF8StrLenTest, ViewCountsLeadBytesBoundedFormStopsAtFaults) {
  // The literal is split before b because a hex escape takes in every hex digit that follows, so
  // \xACb would be read as one oversized escape.
  EXPECT_EQ(UTF8StrLen(absl::string_view("a\xE2\x82\xAC" "b")), 3);
  // The view form counts lead bytes, so C3 counts although its trail byte is absent, giving 3. The
  // pointer form decodes as it goes and stops at C3, giving 1.
  EXPECT_EQ(UTF8StrLen(absl::string_view("a\xC3" "b")), 3);
  EXPECT_EQ(UTF8StrLen("a\xC3" "b", 3), 1);
  // A zero byte is an ordinary character to the view form, but ends the count in the pointer form
  // even though the length reaches past it.
  EXPECT_EQ(UTF8StrLen(absl::string_view("a\0b", 3)), 3);
  EXPECT_EQ(UTF8StrLen("a\0b", 3), 1);
  EXPECT_EQ(UTF8StrLen("a\xE2\x82", 3), 1);  // truncated tail
  EXPECT_EQ(UTF8StrLen("\xED\xA0\x80x", 4), 2);  // surrogates are lenient
  EXPECT_EQ(UTF8StrLen("abc", 0), 0);
  EXPECT_EQ(UTF8StrLen("abc", -3), 0);
  EXPECT_EQ(UTF8StrLen(absl::string_view()), 0);

  // The three-byte character is completed by a second append and still has to count once: a, E2
  // and b make 3.
  absl::Cord cord("a\xE2\x82");
  cord.Append("\xAC" "b");
  EXPECT_EQ(UTF8StrLen(cord), 3);
}

TEST(SteppingTest, AdvanceAndBackUp) {
  // Offsets used below: a at 0, the three-byte character at 1 to 3, b at 4, the terminator at 5.
  const char* text = "a\xE2\x82\xAC" "b";
  EXPECT_EQ(AdvanceOneUTF8Character(text), text + 1);
  EXPECT_EQ(AdvanceOneUTF8Character(text + 1), text + 4);
  EXPECT_EQ(AdvanceUTF8Characters(text, 2), text + 4);
  // Ten characters are asked for and three exist, so the walk rests on the terminator at offset 5.
  EXPECT_EQ(AdvanceUTF8Characters(text, 10), text + 5);
  EXPECT_EQ(AdvanceUTF8Characters(text, 0), text);
  // A lead byte whose announced bytes include the terminator stops there.
  const char* cut = "a\xE2";
  EXPECT_EQ(AdvanceUTF8Characters(cut, 5), cut + 2);

  EXPECT_EQ(BackUpOneUTF8Character(text, text + 5), text + 4);
  // From offset 4 the walk passes the trail bytes at 3 and 2 and stops on the lead byte at 1.
  EXPECT_EQ(BackUpOneUTF8Character(text, text + 4), text + 1);
  EXPECT_EQ(BackUpOneUTF8Character(text, text), text);
  const char* stray = "\x80\x80";
  // With no lead byte to find, the walk ends at the start of the buffer and reads nothing before
  // it.
  EXPECT_EQ(BackUpOneUTF8Character(stray, stray + 2), stray);
}

// ---------------------------------------------------------------------------
// Encoding and legacy encodings.

TEST(EncodeTest, EncodesValidCodePointsAndReplacesOthers) {
  struct Case {
    char32 cp;
    std::string bytes;
  };
  // The values sit on the edges of the encoded lengths: 0x7FF is the last two-byte code point,
  // 0x800 the first of three bytes, 0x10000 the first of four. char32 is signed here, so a
  // negative value is possible and is replaced like a surrogate or a value above 0x10FFFF.
  const Case cases[] = {
      {0x41, "A"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {-1, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // Four bytes hold the longest encoding. No terminator is counted on: n alone bounds the string
    // built from the buffer.
    char buf[4];
    const int n = EncodeAsUTF8Char(c.cp, buf);
    EXPECT_EQ(std::string(buf, n), c.bytes) << std::hex << c.cp;
  }
  const std::vector<char32> cps = {0x61, 0x20AC, 0xD800, 0x1F600};
  // The surrogate in third place becomes EF BF BD without ending the run, so 0x1F600 after it is
  // still encoded.
  EXPECT_EQ(EncodeAsUTF8(cps), "a\xE2\x82\xAC\xEF\xBF\xBD\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeAsUTF8(cps.data(), 2), "a\xE2\x82\xAC");
  EXPECT_EQ(EncodeAsUTF8(cps.data(), 0), "");
}

TEST(LegacyEncodingTest, Latin1AndUcs2) {
  char buf[4];
  // The call that fills buf is itself an argument of the string constructor. Both arguments are
  // evaluated before the constructor reads buf, so the bytes are in place by then.
  EXPECT_EQ(std::string(buf, Latin1CharToUTF8Char('A', buf)), "A");
  EXPECT_EQ(std::string(buf, Latin1CharToUTF8Char('\t', buf)), "\t");
  EXPECT_EQ(std::string(buf, Latin1CharToUTF8Char(0xE9, buf)), "\xC3\xA9");
  EXPECT_EQ(std::string(buf, Latin1CharToUTF8Char(0xA0, buf)), "\xC2\xA0");
  // Tab is kept above, but these control values, from both below 0x20 and the 0x7F to 0x9F
  // stretch, are replaced.
  for (unsigned char invalid : {0x00, 0x0B, 0x1F, 0x7F, 0x80, 0x85, 0x9F}) {
    EXPECT_EQ(std::string(buf, Latin1CharToUTF8Char(invalid, buf)),
              "\xEF\xBF\xBD")
        << int{invalid};
  }
  // Five bytes grow to eight: three letters stay, E9 takes two bytes and the control byte becomes
  // a three-byte U+FFFD.
  EXPECT_EQ(EncodeLatin1AsUTF8("caf\xE9\x01"), "caf\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(EncodeLatin1AsUTF8("abc", -1), "");

  // Values 0x80 to 0x9F are read as Windows-1252, so 0x80 gives U+20AC and 0x9F gives U+0178. 0x81
  // has no assignment there and stays U+0081.
  EXPECT_EQ(std::string(buf, UCS2CharToUTF8Char(0x0080, buf)), "\xE2\x82\xAC");
  EXPECT_EQ(std::string(buf, UCS2CharToUTF8Char(0x0081, buf)), "\xC2\x81");
  EXPECT_EQ(std::string(buf, UCS2CharToUTF8Char(0x009F, buf)), "\xC5\xB8");
  EXPECT_EQ(std::string(buf, UCS2CharToUTF8Char(0x00E9, buf)), "\xC3\xA9");
  EXPECT_EQ(std::string(buf, UCS2CharToUTF8Char(0xD800, buf)), "\xEF\xBF\xBD");
  // The table starts at 0x80, hence the subtraction: 0x99 is entry 25.
  EXPECT_EQ(kMicrosoft1252ToUcs2[0x99 - 0x80], 0x2122);
  EXPECT_EQ(kMicrosoft1252ToUcs2[0x8D - 0x80], 0x8D);
}

TEST(LegacyEncodingTest, Utf8ToUcs2AndLatin1) {
  uint16_t unit = 7;
  EXPECT_EQ(UTF8CharToUCS2Char("\xC3\xA9x", 3, &unit), 2);
  EXPECT_EQ(unit, 0xE9);
  // The 7 is a marker. The three failing calls below, for a code point beyond 16 bits, a cut-off
  // sequence and a stray trail byte, must all leave it in place.
  unit = 7;
  EXPECT_EQ(UTF8CharToUCS2Char("\xF0\x9F\x98\x80", 4, &unit), 0);
  EXPECT_EQ(UTF8CharToUCS2Char("\xE2\x82", 2, &unit), 0);
  EXPECT_EQ(UTF8CharToUCS2Char("\x80", 1, &unit), 0);
  EXPECT_EQ(unit, 7);

  char c = 0;
  EXPECT_TRUE(UTF8ToLatin1("\xC3\xA9", 2, &c));
  EXPECT_EQ(static_cast<unsigned char>(c), 0xE9);
  EXPECT_TRUE(UTF8ToLatin1("A", 1, &c));
  EXPECT_EQ(c, 'A');
  EXPECT_FALSE(UTF8ToLatin1("\xC3\xA9x", 3, &c));  // more than one character
  // U+20AC does not fit in one byte. 0x01 and U+0085 would fit, but are refused as control
  // characters.
  EXPECT_FALSE(UTF8ToLatin1("\xE2\x82\xAC", 3, &c));
  EXPECT_FALSE(UTF8ToLatin1("\x01", 1, &c));
  EXPECT_FALSE(UTF8ToLatin1("\xC2\x85", 2, &c));
  EXPECT_FALSE(UTF8ToLatin1("\xC3", 1, &c));
}

// ---------------------------------------------------------------------------
// Validity tests.

TEST(ValidityTest, IsUTF8String) {
  EXPECT_TRUE(IsUTF8String("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10));
  EXPECT_TRUE(IsUTF8String("", 0));
  // The strict check refuses ED A0 80, which DecodeUTF8 turns into 0xD800; passing one does not
  // imply passing the other.
  for (const char* bad : {"\xED\xA0\x80", "\xC0\x80", "\xF5\x80\x80\x80",
                          "\xE2\x82", "\x80", "\xFF"}) {
    EXPECT_FALSE(IsUTF8String(bad, static_cast<int>(strlen(bad))));
  }
}

TEST(ValidityTest, AsciiTests) {
  EXPECT_TRUE(IsASCII7BIT("abc", 3));
  // Null is accepted as long as the length is zero; null with a positive length is a failed check,
  // as the death test below shows.
  EXPECT_TRUE(IsASCII7BIT(nullptr, 0));
  EXPECT_FALSE(IsASCII7BIT("ab\xC3\xA9", 4));
  EXPECT_TRUE(IsASCII7BIT("ab\xC3\xA9", 2));

  EXPECT_TRUE(HasBothASCIIAndNonASCIIChars("a\xC3\xA9", 3));
  EXPECT_FALSE(HasBothASCIIAndNonASCIIChars("abc", 3));
  EXPECT_FALSE(HasBothASCIIAndNonASCIIChars("\xC3\xA9", 2));
  EXPECT_FALSE(HasBothASCIIAndNonASCIIChars("", 0));
}

// The patterns are matched against the text of the failed condition, so renaming a checked
// parameter such as text_len breaks this test.
TEST(ValidityDeathTest, ArgumentFaultsAreFailedChecks) {
  EXPECT_DEATH(IsASCII7BIT("abc", -1), "text_len >= 0");
  EXPECT_DEATH(IsASCII7BIT(nullptr, 2), "text != nullptr");
  EXPECT_DEATH(HasBothASCIIAndNonASCIIChars("abc", -1), "len >= 0");
  EXPECT_DEATH(HasBothASCIIAndNonASCIIChars(nullptr, 1), "text != nullptr");
  EXPECT_DEATH(UTF8StrWidth("abc", -1), "len >= 0");
}

TEST(ValidityTest, BeginWithCharacterAndCodePoint) {
  struct Case {
    std::string bytes;
    bool ok;
    int len;
    char32 cp;
  };
  // On failure cp is 0, and len is 1 so that a caller can step over the bad byte; only empty input
  // gives len 0.
  const Case cases[] = {
      {"", false, 0, 0},
      {"\xC3\xA9x", true, 2, 0xE9},
      {"\xC3\x28", false, 1, 0},
      {"\xE2\x82", false, 1, 0},  // truncated
      {"\x80", false, 1, 0},
      {"\xEF\xBF\xBD", true, 3, 0xFFFD},
      {"\xF0\x9F\x98\x80", true, 4, 0x1F600},
  };
  for (const Case& c : cases) {
    const char* begin = c.bytes.data();
    const char* end = begin + c.bytes.size();
    // No case expects -1 or 99, so an output left unwritten shows up. len is reset before the
    // second call for the same reason.
    int len = -1;
    char32 cp = 99;
    EXPECT_EQ(GetUnicodeForUTF8Char(begin, end, &len, &cp), c.ok);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(cp, c.cp);
    len = -1;
    EXPECT_EQ(IsBeginWithUTF8Char(begin, end, &len), c.ok);
    EXPECT_EQ(len, c.len);
  }
}

TEST(ValidityTest, IsTruncatedUTF8) {
  struct Case {
    std::string bytes;
    int count;
  };
  // The count covers the bytes at the end that belong to no complete character: 2 for ab E2 82,
  // and 1 for C3 A9 A9, where the first two bytes pair up. The function returns true exactly when
  // the count is above zero.
  const Case cases[] = {
      {"ab\xE2\x82", 2}, {"\xC3\xA9\xA9", 1}, {"abc", 0},
      {"", 0},           {"\x80\x80", 2},     {"\xC3\xA9", 0},
      {"a\xF0\x9F\x98", 3}, {"a\xF8", 1},
  };
  for (const Case& c : cases) {
    int count = -1;
    const char* begin = c.bytes.data();
    EXPECT_EQ(IsTruncatedUTF8(begin, begin + c.bytes.size(), &count),
              c.count > 0);
    EXPECT_EQ(count, c.count) << "case of " << c.bytes.size() << " bytes";
  }
}

// ---------------------------------------------------------------------------
// Truncation, clipping and markup.

TEST(TruncateTest, KeepsLeadingCharacters) {
  struct Case {
    std::string in;
    int n;
    bool changed;
    std::string out;
  };
  // n counts characters, not bytes: keeping 2 of the first input leaves four bytes. The result
  // says whether the string became shorter.
  const Case cases[] = {
      {"a\xE2\x82\xAC" "bc", 2, true, "a\xE2\x82\xAC"},
      {"a\xE2\x82\xAC", 1, true, "a"},
      {"a\xE2\x82\xAC", 2, false, "a\xE2\x82\xAC"},  // reaches the end
      {"abc", 3, false, "abc"},
      {"abc", 5, false, "abc"},  // fewer bytes than n
      {"abc", 0, true, ""},
      {"a\xE2", 1, true, "a"},
      {"a\xE2", 2, false, "a\xE2"},  // the last character passes the end
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(TruncateUTF8String(&s, c.n), c.changed) << c.n;
    EXPECT_EQ(s, c.out);
  }
}

TEST(ClipTest, Examples) {
  struct Case {
    std::string in;
    int n;
    std::string out;
    int result;
  };
  // n is a budget in bytes that includes the three dots. With 13, ten bytes remain, which ends
  // inside "world", so the text falls back to "hello" and the result is 8. With 8 and three-byte
  // characters, five bytes remain and only one whole character fits, giving 6. The noncharacter
  // U+FDD0 turns into one question mark for each of its three bytes.
  const Case cases[] = {
      {"hello world foo", 13, "hello...", 8},
      {"hello world foo", 3, "", 0},
      {"hello world foo", 15, "hello world foo", 15},
      {" hello world", 8, "", 0},
      {"abcdefghijklmnopqrstuvwxyz", 10, "abcdefg...", 10},
      {"abc\xEF\xB7\x90" "defghijkl", 12, "abc???def...", 12},
      {"\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80", 8, "\xE4\xB8\x80...", 6},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(ClipUTF8String(&s, c.n), c.result) << c.in << " / " << c.n;
    EXPECT_EQ(s, c.out) << c.n;
  }
  char buffer[] = "hello world foo";
  // A budget of 0 returns 0 and leaves the array as it was, so the next call still sees the full
  // text.
  EXPECT_EQ(ClipUTF8String(buffer, 0), 0);
  EXPECT_STREQ(buffer, "hello world foo");
  EXPECT_EQ(ClipUTF8String(buffer, 13), 8);
  EXPECT_STREQ(buffer, "hello...");
}

TEST(ClipTest, IllFormedBytesBecomeQuestionMarks) {
  std::string s = "ab\xE2\x82 cdefghijklmnop";
  // The walk stops at the first whitespace after its start.
  EXPECT_EQ(ClipUTF8String(&s, 14), 7);
  EXPECT_EQ(s, "ab??...");
}

TEST(HtmlEntityTest, CopiesAsciiAndEscapesTheRest) {
  std::string out = "old";
  ConvertToHtmlEntityDetectCopyASCII("a\xE2\x82\xAC" "b\xC3\xA9", 7, &out);
  EXPECT_EQ(out, "a&#8364;b&#233;");
  // Broken bytes become one space each. The surrogate below is treated as broken too, which
  // accounts for its three spaces.
  ConvertToHtmlEntityDetectCopyASCII("a\xE2\x82" "b", 4, &out);
  EXPECT_EQ(out, "a  b");
  ConvertToHtmlEntityDetectCopyASCII("\xF0\x9F\x98\x80\xED\xA0\x80", 7, &out);
  EXPECT_EQ(out, "&#128512;   ");
  ConvertToHtmlEntityDetectCopyASCII("", 0, &out);
  EXPECT_EQ(out, "");
}

// ---------------------------------------------------------------------------
// Character tests.

TEST(CharacterTest, EnumeratedSets) {
  for (char32 c : {0x0022, 0x02BA, 0x030E, 0x2018, 0x2019, 0x201A, 0x201B,
                   0x201C, 0x201D, 0x201E, 0x201F, 0x2033, 0x2035, 0x275D,
                   0x275E, 0x301D, 0x301E, 0x301F, 0xFF02}) {
    EXPECT_TRUE(IsQuote(c)) << std::hex << c;
    // Encoding each code point again checks that the UTF-8 form agrees with the code point form.
    char buf[4];
    EXPECT_TRUE(IsUTF8Quote(buf, EncodeAsUTF8Char(c, buf))) << std::hex << c;
  }
  // The ASCII apostrophe is no quote, although IsApostrophe accepts it; U+2019 passes both tests.
  EXPECT_FALSE(IsQuote('\''));
  EXPECT_FALSE(IsQuote(0x2034));
  for (char32 c : {0x002D, 0x2010, 0x2011, 0x2012, 0x2013, 0x2014}) {
    EXPECT_TRUE(IsHyphen(c)) << std::hex << c;
  }
  EXPECT_FALSE(IsHyphen(0x2015));
  EXPECT_TRUE(IsSoftHyphen(0x00AD));
  EXPECT_TRUE(IsSoftHyphen(0x1806));
  EXPECT_FALSE(IsSoftHyphen('-'));
  EXPECT_TRUE(IsApostrophe('\''));
  EXPECT_TRUE(IsApostrophe(0x2019));
  EXPECT_FALSE(IsApostrophe(0x2018));
  for (char32 c : {0x00AD, 0x1806, 0x200C, 0x200D}) {
    EXPECT_TRUE(IsIgnore(c)) << std::hex << c;
  }
  EXPECT_FALSE(IsIgnore(0x200B));
}

TEST(CharacterTest, Utf8FormsNeedExactlyOneWellFormedCharacter) {
  EXPECT_TRUE(IsUTF8Quote("\xE2\x80\x9C", 3));
  EXPECT_FALSE(IsUTF8Quote("\xE2\x80\x9C" "a", 4));
  EXPECT_FALSE(IsUTF8Quote("\xE2\x80", 2));
  EXPECT_FALSE(IsUTF8Quote("", 0));
  EXPECT_TRUE(IsUTF8Hyphen("-", 1));
  EXPECT_FALSE(IsUTF8Hyphen("--", 2));
  EXPECT_TRUE(IsUTF8SoftHyphen("\xC2\xAD", 2));
  EXPECT_TRUE(IsUTF8Apostrophe("'", 1));
  EXPECT_TRUE(IsUTF8Ignore("\xE2\x80\x8D", 3));
  EXPECT_TRUE(IsUTF8Whitespace(" ", 1));
  EXPECT_TRUE(IsUTF8Whitespace("\xE3\x80\x80", 3));
  EXPECT_FALSE(IsUTF8Whitespace("  ", 2));
  EXPECT_FALSE(IsUTF8Whitespace("a", 1));
}

TEST(CharacterTest, CjkAndThai) {
  EXPECT_TRUE(HasCJKChars("abc\x80", 4));  // ill-formed counts
  // The same stray byte counts as CJK above but not as Thai, so the two tests lean opposite ways
  // on ill-formed text.
  EXPECT_FALSE(HasThaiChars("abc\x80", 4));
  EXPECT_FALSE(HasCJKChars("abc", 3));
  EXPECT_TRUE(HasCJKChars("a\xE4\xB8\xAD", 4));
  EXPECT_TRUE(HasThaiChars("a\xE0\xB8\x81", 4));
  EXPECT_FALSE(HasCJKChars("", 0));

  EXPECT_TRUE(IsFirstLetterCJK("\xE4\xB8\xAD" "a", 4));
  EXPECT_FALSE(IsFirstLetterCJK("a\xE4\xB8\xAD", 4));
  EXPECT_FALSE(IsFirstLetterCJK("\xE4\xB8\xAD", 2));  // cut off by len
  EXPECT_FALSE(IsFirstLetterCJK("\xE4\xB8\xAD", 0));
  EXPECT_TRUE(IsLastLetterCJK("a\xE4\xB8\xAD", 4));
  EXPECT_FALSE(IsLastLetterCJK("\xE4\xB8\xAD" "a", 4));
  // The text ends in a cut-off character, and the complete one before it is not used in its place.
  EXPECT_FALSE(IsLastLetterCJK("\xE4\xB8\xAD\xE4\xB8", 5));
  EXPECT_FALSE(IsLastLetterCJK("", 0));
}

// ---------------------------------------------------------------------------
// Widths.

TEST(WidthTest, CharWidthRule) {
  struct Case {
    char32 c;
    int width;
  };
  // Many values straddle the edge of a range: 0x04F9 is narrow and 0x04FA wide, 0xFFDC narrow and
  // 0xFFDD wide. Wide is not limited to CJK, as 0x05BF and 0x0780 show.
  const Case cases[] = {
      {'a', 1},     {0x04F9, 1},  {0x04FA, 2},  {0x05BE, 1},  {0x05BF, 2},
      {0x05D0, 1},  {0x05EA, 1},  {0x05F3, 1},  {0x0600, 1},  {0x0750, 1},
      {0x0780, 2},  {0x0E01, 1},  {0x1E00, 1},  {0x20AF, 1},  {0x20B0, 2},
      {0x2100, 1},  {0x213B, 2},  {0x4E00, 2},  {0xFB50, 1},  {0xFE70, 1},
      {0xFF01, 2},  {0xFF61, 1},  {0xFFDC, 1},  {0xFFDD, 2},  {0x1F600, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeCharWidth(c.c), c.width) << std::hex << c.c;
  }
}

TEST(WidthTest, StringWidthAndAdvance) {
  EXPECT_EQ(UTF8StrWidth("a\xE4\xB8\xAD", 4), 3);
  // The count ends at the stray 80, so the second wide character adds nothing to 1 + 2.
  EXPECT_EQ(UTF8StrWidth("a\xE4\xB8\xAD\x80\xE4\xB8\xAD", 8), 3);
  EXPECT_EQ(UTF8StrWidth("a\xE4\xB8", 3), 1);
  EXPECT_EQ(UTF8StrWidth("", 0), 0);
  EXPECT_EQ(UTF8StrWidth("ab\xE4\xB8\xAD"), 4);

  const char* text = "\xE4\xB8\xAD\xE6\x96\x87";
  // Three columns hold one two-column character and half of the next. A character is not split, so
  // the pointer stops after the first.
  EXPECT_EQ(AdvanceUTF8Width(text, 3), text + 3);
  EXPECT_EQ(AdvanceUTF8Width(text, 4), text + 6);
  EXPECT_EQ(AdvanceUTF8Width(text, 100), text + 6);
  EXPECT_EQ(AdvanceUTF8Width(text, 0), text);
  EXPECT_EQ(AdvanceUTF8Width(nullptr, 3), nullptr);
  const char* broken = "ab\x80" "cd";
  EXPECT_EQ(AdvanceUTF8Width(broken, 10), broken + 2);
}

}  // namespace
}  // namespace EncodingUtils
