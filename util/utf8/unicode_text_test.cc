/*
 * Checks UnicodeText through its public interface with GoogleTest, comparing raw bytes, code
 * points and buffer addresses. Texts are mostly built with Copied and read back with Bytes;
 * comparing utf8_data() with the source pointer shows whether a text aliases or copies. Several
 * tests reuse one text through successive calls, so the order of their statements matters.
 */
#include "util/utf8/unicode_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"

namespace {

// Empty text may have a null pointer, which std::string should not be given. Using the length
// keeps embedded NUL bytes.
std::string Bytes(const UnicodeText& t) {
  return std::string(t.utf8_data() == nullptr ? "" : t.utf8_data(),
                     t.utf8_length());
}

// Goes through the sanitiser, so invalid input comes back changed.
UnicodeText Copied(absl::string_view s) {
  UnicodeText t;
  t.CopyUTF8(s.data(), static_cast<int>(s.size()));
  return t;
}

TEST(UnicodeTextTest, EmptyAndCleared) {
  UnicodeText t;
  EXPECT_EQ(t.utf8_data(), nullptr);
  EXPECT_EQ(t.utf8_length(), 0);
  EXPECT_TRUE(t.is_owner());
  t.CopyUTF8("", 0);
  // A zero-length copy ends in clear(), so no buffer is allocated and the pointer stays null.
  EXPECT_EQ(t.utf8_data(), nullptr);
  EXPECT_EQ(t.utf8_capacity(), 0);
  EXPECT_TRUE(t.is_owner());
  EXPECT_EQ(t.size(), 0);
  EXPECT_TRUE(t.begin() == t.end());
  t.CopyUTF8("ab", 2);
  t.clear();
  EXPECT_EQ(t.utf8_data(), nullptr);
  EXPECT_EQ(t.utf8_capacity(), 0);
  // Null buffers and negative lengths give empty text.
  t.PointToUTF8(nullptr, 4);
  EXPECT_EQ(t.utf8_length(), 0);
  t.CopyUTF8(nullptr, 4);
  t.UnsafeAppendUTF8(nullptr, 3);
  t.CopyUTF8("abc", -1);
  EXPECT_EQ(t.utf8_length(), 0);
  // Reserving grows an empty text to at least 20 bytes.
  t.reserve(1);
  // The request for 1 byte loses against the growth rule, 0 * 3 / 2 + 20 = 20.
  EXPECT_GE(t.utf8_capacity(), 20);
}

// The sanitiser: one space per disallowed well-formed character, one per
// byte of malformed UTF-8.
TEST(UnicodeTextTest, CopyUTF8Sanitises) {
  // Some literals are split because a hex escape would otherwise swallow a following letter such
  // as b. The NUL case passes its length, since the literal would end at the NUL. In "x\xE2\x82"
  // the E2 lacks its third byte, so E2 and 82 become one space each.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xED\xA0\x80" "b", "a b"},            // encoded surrogate
      {"C\xC0\x80" "D", "C  D"},                 // overlong NUL
      {"\xF4\x90\x80\x80", "    "},              // above U+10FFFF
      {"x\xE2\x82", "x  "},                      // cut short at the end
      {"\xC2\x85", " "},                         // C1 control
      {"A\x0B" "B", "A B"},                      // vertical tab
      {"\x09\x0A\x0C\x0D", "\x09\x0A\x0C\x0D"},  // allowed controls
      {std::string("a\0b", 3), "a b"},           // NUL
      {"\x7F", " "},                             // DEL
      {"\xEF\xB7\x90", " "},                     // U+FDD0
      {"\xEF\xBF\xBE" "\xF0\x9F\xBF\xBF", "  "}, // U+FFFE, U+1FFFF
      {"\xF5\xFF\x80", "   "},                   // bytes never valid
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // U+FFFD stays
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(Copied(c.in)), c.out) << absl::CHexEscape(c.in);
  }
}

TEST(UnicodeTextTest, ConvertToInterchangeValidInPlace) {
  std::string buf = "ok\xC3(\xE2\x82\xAC";
  // C3 is followed by an opening parenthesis, not a continuation byte, so C3 alone becomes a space
  // and the parenthesis survives. All 7 bytes remain; in general only the first n are meaningful.
  const int n = UnicodeText::ConvertToInterchangeValid(&buf[0],
                                                       static_cast<int>(buf.size()));
  EXPECT_EQ(buf.substr(0, n), "ok (\xE2\x82\xAC");
  EXPECT_EQ(UnicodeText::ConvertToInterchangeValid(&buf[0], 0), 0);
  EXPECT_EQ(UnicodeText::ConvertToInterchangeValid(&buf[0], -3), 0);
}

TEST(UnicodeTextTest, PointToUTF8AliasesValidBytes) {
  const std::string source = "hello";
  UnicodeText t;
  t.PointToUTF8(source.data(), 5);
  EXPECT_EQ(t.utf8_data(), source.data());
  EXPECT_NE(t.DebugString().find("Alias"), std::string::npos);
  // Writing to an alias forces a private copy, which is why the address changes and source keeps
  // its value.
  t.push_back('!');
  EXPECT_NE(t.utf8_data(), source.data());
  EXPECT_NE(t.DebugString().find("Owned"), std::string::npos);
  EXPECT_EQ(Bytes(t), "hello!");
  EXPECT_EQ(source, "hello");
}

TEST(UnicodeTextTest, PointToUTF8CopiesInvalidBytes) {
  const std::string source = "a\x01" "b";
  UnicodeText t;
  t.PointToUTF8(source.data(), 3);
  // 0x01 is a disallowed control, so the text must hold a repaired copy instead of an alias.
  EXPECT_NE(t.utf8_data(), source.data());
  EXPECT_TRUE(t.is_owner());
  EXPECT_EQ(Bytes(t), "a b");
  EXPECT_EQ(source, "a\x01" "b");  // the caller's bytes are untouched
}

TEST(UnicodeTextTest, PointToUTF8WithStatus) {
  UnicodeText t = Copied("keep");
  // The explicit length keeps the embedded NUL, whose index 2 is the one reported.
  const std::string bad("ab\0c", 4);
  const absl::Status status = t.PointToUTF8WithStatus(bad);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(),
            "UTF-8 buffer is not interchange-valid, first invalid byte index: 2");
  // A refused buffer must leave the earlier content in place.
  EXPECT_EQ(Bytes(t), "keep");
  const std::string good = "fine";
  EXPECT_TRUE(t.PointToUTF8WithStatus(good).ok());
  EXPECT_EQ(t.utf8_data(), good.data());
  EXPECT_FALSE(t.is_owner());
}

TEST(UnicodeTextTest, TakeOwnership) {
  // Allocated with new[] because the text will release it with delete[].
  char* buffer = new char[8];
  std::memcpy(buffer, "a\x01z", 3);
  UnicodeText t;
  t.TakeOwnershipOfUTF8(buffer, 3, 8);
  // Sanitising happens in place, so the adopted address is kept even though 0x01 was replaced.
  EXPECT_EQ(t.utf8_data(), buffer);
  EXPECT_EQ(Bytes(t), "a z");
  EXPECT_EQ(t.utf8_capacity(), 8);
  // Adopting the buffer the text already holds changes nothing.
  t.TakeOwnershipOfUTF8(buffer, 3, 8);
  EXPECT_EQ(t.utf8_data(), buffer);
  EXPECT_TRUE(t.is_owner());
}

TEST(UnicodeTextTest, UnsafeIntakeRepairsCutCharacters) {
  // Unchecked bytes are stored as they are, except a character cut off at
  // either end, which would make iteration leave the buffer.
  UnicodeText t;
  t.UnsafeCopyUTF8("\x01" "a", 2);
  EXPECT_EQ(Bytes(t), "\x01" "a");
  // E2 at index 1 announces three bytes but only two are left, so it becomes a space. 82 stays and
  // is then a character of its own.
  t.UnsafeCopyUTF8("x\xE2\x82", 3);
  EXPECT_EQ(Bytes(t), "x \x82");
  EXPECT_EQ(distance(t.begin(), t.end()), 3);
  // A stray continuation byte is one character, read as U+FFFD.
  EXPECT_EQ(std::vector<char32>(t.begin(), t.end()),
            (std::vector<char32>{'x', ' ', 0xFFFD}));
  EXPECT_EQ((++ ++t.begin()).utf8_length(), 1);
  // Both ends are broken: a leading continuation byte and a final lead byte that announces four
  // bytes.
  const std::string alias = "\x80z\xF0";
  t.UnsafePointToUTF8(alias.data(), 3);
  EXPECT_EQ(Bytes(t), " z ");
  EXPECT_EQ(alias, "\x80z\xF0");  // repaired in an owned copy
  // Walking backwards is what the repair of the first byte protects, since operator-- skips
  // continuation bytes without a lower bound.
  std::vector<char32> backwards;
  for (auto it = t.rbegin(); it != t.rend(); ++it) backwards.push_back(*it);
  EXPECT_EQ(backwards, (std::vector<char32>{' ', 'z', ' '}));
  t.UnsafeCopyUTF8("ab", 2);
  t.UnsafeAppendUTF8("\xE2\x82", 2);
  EXPECT_EQ(Bytes(t), "ab \x82");

  // Iterators step by lead byte and decode without validation: an overlong
  // form, an F5 lead and an encoded surrogate are single characters.
  const std::string raw = "\xC0\x80\xF5\x80\x80\x80\xED\xA0\x80" "a";
  // The ten bytes start with a lead byte and the last three contain none, so there is nothing to
  // repair and they are stored unchanged.
  t.UnsafeCopyUTF8(raw.data(), static_cast<int>(raw.size()));
  EXPECT_EQ(Bytes(t), raw);
  // F5 contributes 5 << 18 = 0x140000, a value beyond Unicode that unchecked decoding passes
  // through.
  EXPECT_EQ(std::vector<char32>(t.begin(), t.end()),
            (std::vector<char32>{0x0, 0x140000, 0xD800, 'a'}));
  EXPECT_EQ(std::vector<char32>(t.rbegin(), t.rend()),
            (std::vector<char32>{'a', 0xD800, 0x140000, 0x0}));
  EXPECT_EQ(t.size(), 4);
}

TEST(UnicodeTextTest, PushBack) {
  UnicodeText t;
  // NUL, a non-character, a surrogate, a value above 0x10FFFF and -1 each become one space.
  for (char32 c : {0x0000, 0xFFFE, 0xD800, 0x110000, -1}) t.push_back(c);
  EXPECT_EQ(Bytes(t), "     ");
  t.clear();
  // The four characters cover encodings of four, one, two and three bytes.
  t.push_back(0x1F600);
  t.push_back('A');
  t.push_back(0xE9);
  t.push_back(0x20AC);
  EXPECT_EQ(Bytes(t), "\xF0\x9F\x98\x80" "A\xC3\xA9\xE2\x82\xAC");
}

TEST(UnicodeTextTest, UTF32Conversions) {
  // U+0085 is a C1 control and so turns into a space.
  const UnicodeText t = UTF32ToUnicodeText(U"A\u0085B");
  EXPECT_EQ(Bytes(t), "A B");
  EXPECT_EQ(UnicodeTextToUTF32(Copied("h\xC3\xA9\xF0\x9F\x98\x80")),
            std::u32string(U"h\u00E9\U0001F600"));
  EXPECT_EQ(CodepointString(Copied("a\xC3\xA9\xF0\x9F\x98\x80")), "61 E9 1F600 ");
}

TEST(UnicodeTextTest, SizeIteratorsAndDistance) {
  const UnicodeText t = Copied("caf\xC3\xA9s");
  EXPECT_EQ(t.size(), 5);
  EXPECT_EQ(t.utf8_length(), 6);
  EXPECT_EQ(distance(t.begin(), t.end()), 5);
  // Reversed iterators give 0 rather than a negative count.
  EXPECT_EQ(distance(t.end(), t.begin()), 0);

  std::vector<char32> forward(t.begin(), t.end());
  EXPECT_EQ(forward, (std::vector<char32>{'c', 'a', 'f', 0xE9, 's'}));
  std::vector<char32> backward(t.rbegin(), t.rend());
  EXPECT_EQ(backward, (std::vector<char32>{'s', 0xE9, 'f', 'a', 'c'}));

  UnicodeText::const_iterator it = t.begin();
  ++it;
  ++it;
  ++it;
  EXPECT_EQ(*it, 0xE9);
  // Four bytes are enough for the longest character; get_utf8 adds no terminator.
  char buf[4];
  EXPECT_EQ(it.get_utf8(buf), 2);
  EXPECT_EQ(it.get_utf8_string(), "\xC3\xA9");
  EXPECT_EQ(it.utf8_length(), 2);
  --it;
  EXPECT_EQ(*it, 'f');
  // The end of the range is exclusive: the iterator stands on f at offset 2, so f is not included.
  EXPECT_EQ(UnicodeText::UTF8Substring(t.begin(), it), "ca");
  // Offset 5 is the final s, because the accented letter occupies offsets 3 and 4.
  EXPECT_EQ(t.MakeIterator(t.utf8_data() + 5), --t.end());

  const UnicodeText four = Copied("\xF0\x9F\x98\x80");
  EXPECT_EQ(*four.begin(), 0x1F600);
  EXPECT_EQ(four.begin().utf8_length(), 4);
}

TEST(UnicodeTextTest, FindAndReplacementChar) {
  const UnicodeText t = Copied("abcabc");
  EXPECT_EQ(t.find(Copied("")), t.begin());
  EXPECT_EQ(t.find(Copied("zz")), t.end());
  EXPECT_EQ(t.find(Copied("ca")).utf8_data() - t.utf8_data(), 2);
  auto from = t.begin();
  ++from;
  // Starting at offset 1 misses the match at 0, so the second one at offset 3 is found.
  EXPECT_EQ(t.find(Copied("abc"), from).utf8_data() - t.utf8_data(), 3);
  EXPECT_EQ(t.find(Copied(""), from), from);
  EXPECT_EQ(t.find(Copied("c"), t.end()), t.end());

  EXPECT_FALSE(t.HasReplacementChar());
  EXPECT_TRUE(Copied("x\xEF\xBF\xBDy").HasReplacementChar());
}

TEST(UnicodeTextTest, CopyMoveAndEquality) {
  const std::string source = "alias";
  UnicodeText alias;
  alias.PointToUTF8(source.data(), 5);
  UnicodeText copy(alias);
  // Copying an alias yields an owner with its own buffer, while equality looks only at the bytes.
  EXPECT_TRUE(copy.is_owner());
  EXPECT_NE(copy.utf8_data(), source.data());
  EXPECT_EQ(copy, alias);

  UnicodeText moved(std::move(copy));
  EXPECT_EQ(Bytes(moved), "alias");
  UnicodeText assigned;
  assigned = std::move(moved);
  EXPECT_EQ(Bytes(assigned), "alias");
  // Without the identity test in the assignment, a copy would work on its own source.
  assigned = assigned;  // self-assignment keeps the text
  EXPECT_EQ(Bytes(assigned), "alias");
  EXPECT_NE(assigned, Copied("alia"));

  // Appending a text to itself, and ranges of itself.
  assigned.append(assigned);
  EXPECT_EQ(Bytes(assigned), "aliasalias");
  UnicodeText range(assigned.begin(), assigned.MakeIterator(assigned.utf8_data() + 3));
  EXPECT_EQ(Bytes(range), "ali");
  // Offset 8 of the ten bytes leaves "as", which completes "ali" to "alias".
  range.append(assigned.MakeIterator(assigned.utf8_data() + 8), assigned.end());
  EXPECT_EQ(Bytes(range), "alias");
  // Aliasing part of its own buffer keeps a valid copy.
  range.PointTo(range.MakeIterator(range.utf8_data() + 1), range.end());
  EXPECT_EQ(Bytes(range), "lias");
  // CopyUTF8 of a part of its own buffer.
  range.CopyUTF8(range.utf8_data() + 2, 2);
  EXPECT_EQ(Bytes(range), "as");
}

TEST(UnicodeTextTest, GrowthPolicy) {
  UnicodeText t;
  t.push_back('a');
  EXPECT_EQ(t.utf8_capacity(), 20);  // max(1, 0 * 3 / 2 + 20)
  // The first 19 fill the 20-byte buffer; the last one needs a 21st byte and triggers the growth
  // to 50.
  for (int i = 0; i < 20; ++i) t.push_back('b');
  EXPECT_EQ(t.utf8_capacity(), 50);  // 20 * 3 / 2 + 20
  EXPECT_EQ(t.utf8_length(), 21);
}

TEST(UnicodeTextTest, DebugStrings) {
  const UnicodeText t = Copied("ab");
  const std::string s = t.DebugString();
  // Addresses differ between runs, so only the text around them is compared.
  EXPECT_EQ(s.rfind("{UnicodeText ", 0), 0u);
  EXPECT_NE(s.find(" chars=2 repr={Repr "), std::string::npos);
  EXPECT_NE(s.find(" size=2 capacity=20 Owned}}"), std::string::npos);
  EXPECT_EQ(t.begin().DebugString().rfind("{iter ", 0), 0u);
}

TEST(UnicodeTextDeathTest, BrokenPreconditions) {
  const UnicodeText t = Copied("a\xC3\xA9");
  // The end precedes the beginning here, so the order check of the range constructor must abort.
  EXPECT_DEATH(UnicodeText(t.end(), t.begin()), "Incompatible iterators");
  // Offset 2 is A9, the second byte of a character. The expected message is the text of the failed
  // condition, which CHECK prints.
  EXPECT_DEATH(t.MakeIterator(t.utf8_data() + 2), "IsTrailByte");
}

}  // namespace
