/*
 * Checks character sets over code points, UTF-8 text and iterators by feeding them well-formed,
 * ill-formed and cut-off byte sequences and comparing the answers. A set backed by a predicate
 * exercises the base defaults and also serves as the reference for the compiled tables. The table
 * tests compile their machines at run time from code point ranges, once with one-byte and once
 * with two-byte entries, so the same expectations cover both widths. Expected span lengths are in
 * bytes, not characters.
 */
#include "util/utf8/unicode_property.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/escaping.h"

namespace {

typedef std::vector<std::pair<char32, char32>> Ranges;

// A property defined by a predicate; everything else is the base default.
class PredicateProperty : public UnicodeProperty {
 public:
  explicit PredicateProperty(std::function<bool(int)> test)
      : test_(std::move(test)) {}
  using UnicodeProperty::HoldsFor;
  // Declaring this overload hides the other base overloads of the same name, so the
  // using-declaration above brings the text and iterator forms back. Ill-formed input reaches the
  // predicate as 0xFFFD.
  bool HoldsFor(int c) const override { return test_(c); }

 private:
  std::function<bool(int)> test_;
};

// Both bounds are inclusive. Surrogates get no special treatment here, unlike in
// BuildUTF8StateMachine, which ignores them.
bool InRanges(const Ranges& ranges, int c) {
  for (const auto& r : ranges) {
    if (c >= r.first && c <= r.second) return true;
  }
  return false;
}

UnicodeText Text(absl::string_view s) {
  UnicodeText t;
  t.CopyUTF8(s.data(), static_cast<int>(s.size()));
  return t;
}

// A plain literal passed as a view is measured up to its first zero byte, so a test text with an
// embedded NUL needs an explicit length.
int SpanOf(const UnicodeProperty& p, absl::string_view s) {
  return p.Span(s.data(), static_cast<int>(s.size()));
}
int SpanNotOf(const UnicodeProperty& p, absl::string_view s) {
  return p.SpanNot(s.data(), static_cast<int>(s.size()));
}
int BackSpanOf(const UnicodeProperty& p, absl::string_view s) {
  return p.BackSpan(s.data(), static_cast<int>(s.size()));
}

// ---------------------------------------------------------------------------
// Base defaults (strict decoding)

TEST(UnicodePropertyTest, DefaultSpansReadMaximalSubparts) {
  const PredicateProperty with_fffd([](int c) { return c == 0xFFFD; });
  const PredicateProperty without_fffd([](int c) { return c == 'B'; });
  // E2 82 is one cut-off character and so one U+FFFD of two bytes; the run ends at A. The literal
  // is split because A is a hex digit and would otherwise be taken into the escape.
  EXPECT_EQ(SpanOf(with_fffd, "\xE2\x82" "A"), 2);
  EXPECT_EQ(SpanOf(without_fffd, "\xE2\x82" "A"), 0);
  EXPECT_EQ(SpanNotOf(without_fffd, "\xE2\x82" "AB"), 3);
  // ED cannot be followed by A0, so each of the four bytes is an ill-formed subpart of its own.
  // All four read as U+FFFD and the run covers 4 bytes.
  EXPECT_EQ(SpanOf(with_fffd, "\xED\xA0\x80\xC0"), 4);
  // Never beyond the given length, even inside a character.
  EXPECT_EQ(with_fffd.Span("\xE2\x82\xAC", 2), 2);
  // Counts characters, not bytes: E2 82 gives one U+FFFD, A is no member, and FF gives the second.
  EXPECT_EQ(with_fffd.Count("\xE2\x82" "A\xFF"), 2);
  EXPECT_EQ(without_fffd.Count("BxB"), 2);
}

TEST(UnicodePropertyTest, DefaultHoldsForAndBackSpan) {
  const PredicateProperty letters([](int c) { return c >= 'a' && c <= 'z'; });
  EXPECT_FALSE(letters.HoldsFor(absl::string_view()));
  EXPECT_TRUE(letters.HoldsFor(absl::string_view("a1")));
  EXPECT_FALSE(letters.HoldsFor(absl::string_view("1a")));
  EXPECT_EQ(BackSpanOf(letters, "12abc"), 3);
  EXPECT_EQ(BackSpanOf(letters, "abc"), 3);
  EXPECT_EQ(BackSpanOf(letters, "ab\xE2\x82"), 0);  // truncated tail is U+FFFD
  EXPECT_EQ(BackSpanOf(letters, ""), 0);

  const PredicateProperty fffd([](int c) { return c == 0xFFFD; });
  // Backward boundaries equal the forward ones: E2 82 and C3 are two
  // maximal subparts (3 bytes); E2 82 80 is U+2080, not U+FFFD.
  EXPECT_EQ(BackSpanOf(fffd, "a\xE2\x82\xC3"), 3);
  // E2 82 80 takes the first of the three 80 bytes as its own last byte. Only the two stray ones
  // after it are U+FFFD, hence 2.
  EXPECT_EQ(BackSpanOf(fffd, "a\xE2\x82\x80\x80\x80"), 2);
}

TEST(UnicodePropertyTest, DefaultIteratorOperations) {
  const PredicateProperty latin([](int c) { return c < 0x100 && c != ' '; });
  const UnicodeText t = Text("ab\xC3\xA9 \xE2\x82\xAC");
  EXPECT_TRUE(latin.HoldsFor(t.begin()));
  EXPECT_FALSE(latin.HoldsFor(t.rbegin()));  // U+20AC is the last character
  // The members are a and b with one byte each and U+00E9 with two, so the run ends at byte 4, on
  // the space. The iterators point into t, which therefore has to stay alive while they are used.
  auto it = latin.Span(t.begin(), t.end());
  EXPECT_EQ(it.utf8_data() - t.utf8_data(), 4);
  EXPECT_EQ(*it, ' ');
  auto rest = latin.SpanNot(it, t.end());
  EXPECT_EQ(rest, t.end());
  EXPECT_EQ(latin.Span(t.end(), t.end()), t.end());
  // A range ending inside a character stops before it.
  const UnicodeText euro = Text("\xE2\x82\xAC");
  UnicodeText::const_iterator cut = euro.begin();
  auto mid = euro.end();
  --mid;  // points at the lead byte again (steps over trail bytes)
  EXPECT_EQ(mid, cut);
}

// ---------------------------------------------------------------------------
// EnumeratedUnicodeProperty

TEST(EnumeratedUnicodePropertyTest, Membership) {
  const char32 dashes[] = {0x2D, 0x2010};
  const EnumeratedUnicodeProperty p(dashes, 2);
  EXPECT_TRUE(p.HoldsFor(0x2010));
  EXPECT_TRUE(p.HoldsFor('-'));
  EXPECT_FALSE(p.HoldsFor(0x2011));
  EXPECT_FALSE(p.HoldsFor(0xD800));
  EXPECT_FALSE(p.HoldsFor(-1));
  EXPECT_FALSE(p.HoldsFor(0x110000));
  EXPECT_TRUE(p.HoldsFor(absl::string_view("\xE2\x80\x90x")));
  // The first character is a member, but the stray byte after it makes the whole view ill-formed,
  // and that alone gives false.
  EXPECT_FALSE(p.HoldsFor(absl::string_view("-\x80")));  // not well-formed
  EXPECT_FALSE(p.HoldsFor(absl::string_view()));
  // This form takes no length. The terminating NUL of the literal is what stops the walk in the
  // cut-off case below.
  EXPECT_TRUE(p.HoldsForInternal("\xE2\x80\x90"));
  EXPECT_FALSE(p.HoldsForInternal("\xE2\x80"));  // stops at the terminator
  // The members take 1 + 3 + 1 bytes before x ends the run.
  EXPECT_EQ(SpanOf(p, "-\xE2\x80\x90-x"), 5);
}

TEST(EnumeratedUnicodePropertyTest, FromUtf8AndBadInput) {
  // The last three bytes are the proper encoding of U+FFFD, so it becomes a real member here,
  // unlike ill-formed bytes, which must not add it.
  EnumeratedUnicodeProperty p("a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
  for (int c : {0x61, 0xE9, 0x1F600, 0xFFFD}) EXPECT_TRUE(p.HoldsFor(c)) << c;
  EXPECT_FALSE(p.HoldsFor('b'));
  // Adding a member twice is harmless.
  p.AddOneChar('a');
  EXPECT_TRUE(p.HoldsFor('a'));
  // Bad input is refused with an error, not a crash.
  p.AddOneChar(0xD800);
  p.AddOneChar(-5);
  p.AddOneUtf8Char("\xE2\x82", 2);          // cut off
  p.AddOneUtf8Char("ab", 2);                // two characters
  p.AddOneUtf8Char("\xE2\x82\xAC\x80", 4);  // extension of a character
  // The refused four-byte input began with the complete encoding of U+20AC. Input with an extra
  // byte is dropped whole, not shortened to its valid start.
  EXPECT_FALSE(p.HoldsFor(0x20AC));
  EXPECT_TRUE(p.HoldsFor('a'));
  EXPECT_FALSE(p.HoldsFor('b'));
  // Well-formed characters around bad bytes are still added; the FF and the surrogate form are
  // skipped and do not turn into a U+FFFD member.
  EnumeratedUnicodeProperty q("x\xFFy\xED\xA0\x80");
  EXPECT_TRUE(q.HoldsFor('x'));
  EXPECT_TRUE(q.HoldsFor('y'));
  EXPECT_FALSE(q.HoldsFor(0xFFFD));
}

// ---------------------------------------------------------------------------
// UTF8StateTableProperty

class StateTableTest : public ::testing::TestWithParam<bool> {
 protected:
  // Lower-case ASCII, U+00E9, U+20AC, U+FFFD and U+1F600..U+1F64F.
  const Ranges ranges_ = {{'a', 'z'}, {0xE9, 0xE9}, {0x20AC, 0x20AC},
                          {0xFFFD, 0xFFFD}, {0x1F600, 0x1F64F}};

  void SetUp() override {
    const bool two = GetParam();
    // The machine views point into vector storage. Move assignment of the result hands that
    // storage over without relocating it, so the views stay valid in the fixture's members.
    prop_ = BuildUTF8StateMachine(ranges_, UTF8StateMachineKind::kProperty, two);
    scan_ = BuildUTF8StateMachine(ranges_, UTF8StateMachineKind::kScan, two);
    scan_not_ = BuildUTF8StateMachine(ranges_, UTF8StateMachineKind::kScanNot, two);
    if (two) {
      p_.reset(new UTF8StateTableProperty(&prop_.obj_2, &scan_.obj_2,
                                          &scan_not_.obj_2));
      no_scan_not_.reset(
          new UTF8StateTableProperty(&prop_.obj_2, &scan_.obj_2, nullptr));
    } else {
      p_.reset(new UTF8StateTableProperty(&prop_.obj, &scan_.obj,
                                          &scan_not_.obj));
      no_scan_not_.reset(
          new UTF8StateTableProperty(&prop_.obj, &scan_.obj, nullptr));
    }
  }

  // The properties keep pointers to these tables. Members are destroyed in reverse order, so
  // declaring the tables first makes them outlive the properties below.
  UTF8StateMachineTable prop_, scan_, scan_not_;
  std::unique_ptr<UTF8StateTableProperty> p_, no_scan_not_;
};

TEST_P(StateTableTest, CodePointTestMatchesTheSetEverywhere) {
  for (int c = 0; c <= 0x10FFFF; ++c) {
    const bool expected = InRanges(ranges_, c) && !(c >= 0xD800 && c <= 0xDFFF);
    // ASSERT leaves the loop at the first mismatch; EXPECT could report over a million failures.
    ASSERT_EQ(p_->HoldsFor(c), expected) << c;
  }
  // Out of range values are tested as U+FFFD (a member here).
  EXPECT_TRUE(p_->HoldsFor(-1));
  EXPECT_TRUE(p_->HoldsFor(0x110000));
}

TEST_P(StateTableTest, StartOfTextTests) {
  EXPECT_TRUE(p_->HoldsFor(absl::string_view("\xE2\x82\xAC!")));
  // U+FFFD is a member of this set, yet the answer is false: the property machine gives 0 for a
  // cut-off character and does not read it as U+FFFD.
  EXPECT_FALSE(p_->HoldsFor(absl::string_view("\xE2\x82")));  // cut by view
  EXPECT_FALSE(p_->HoldsFor(absl::string_view()));
  EXPECT_FALSE(p_->HoldsFor(absl::string_view("\xED\xA0\x80")));  // surrogate
  EXPECT_FALSE(p_->HoldsFor(absl::string_view("\xC0\x80")));
  EXPECT_TRUE(p_->HasGenericProperty("q"));
  // The terminating NUL cannot continue the character E2 82, so the walk ends there without
  // reading beyond it.
  EXPECT_FALSE(p_->HasGenericProperty(std::string("\xE2\x82").c_str()));
  EXPECT_FALSE(p_->HasGenericProperty(static_cast<const char*>(nullptr)));
  const UnicodeText t = Text("\xC3\xA9Z");
  EXPECT_TRUE(p_->HoldsFor(t.begin()));
  EXPECT_FALSE(p_->HoldsFor(t.rbegin()));
}

TEST_P(StateTableTest, ScanStoppingRules) {
  // Neither scan resumes after bad bytes: in the second case the run ends at 2 although the final
  // c is a member. The surrogate form differs, as the scan-not passes over its three bytes: X, ED
  // A0 80 and Y make 5, and the member a ends the run.
  struct Case {
    std::string text;
    int span, span_not;
  } cases[] = {
      {"abc", 3, 0},
      {"ab\xC0\x80" "c", 2, 0},
      {"ab\xE2\x82", 2, 0},                 // truncated member at the end
      {"\xC3\xA9\xF0\x9F\x98\x80X", 6, 0},
      {"XY\xE2\x82\xAC", 0, 2},
      {"XY\xC0\x80Z", 0, 2},                // scan-not stops at ill-formed
      {"X\xED\xA0\x80Y" "a", 0, 5},          // surrogate form: a non-member
      {"a\xED\xA0\x80", 1, 0},
      {"XY\xF4\x90\x80\x80", 0, 2},
      {"XY\xF0\x9F\x98", 0, 2},             // truncated final character
      {"\x80" "a", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpanOf(*p_, c.text), c.span) << absl::CHexEscape(c.text);
    EXPECT_EQ(SpanNotOf(*p_, c.text), c.span_not) << absl::CHexEscape(c.text);
    EXPECT_EQ(p_->GenericScan(c.text), c.span);
    EXPECT_EQ(p_->GenericScanNot(c.text), c.span_not);
  }
  // Without a scan-not machine the strict default applies: ill-formed bytes
  // read as U+FFFD, a member here, so the run stops there too.
  EXPECT_EQ(SpanNotOf(*no_scan_not_, "XY\xC0\x80Z"), 2);
  EXPECT_EQ(SpanNotOf(*no_scan_not_, "XY\xE2\x82\xAC"), 2);
}

TEST_P(StateTableTest, IteratorSpans) {
  const UnicodeText t = Text("ab\xC3\xA9XY\xE2\x82\xAC");
  auto it = p_->Span(t.begin(), t.end());
  EXPECT_EQ(it.utf8_data() - t.utf8_data(), 4);
  auto it2 = p_->SpanNot(it, t.end());
  EXPECT_EQ(it2.utf8_data() - t.utf8_data(), 6);
  EXPECT_EQ(p_->Span(it2, t.end()), t.end());
  EXPECT_EQ(no_scan_not_->SpanNot(it, t.end()), it2);
  // With begin after end the span is empty and comes back as its first argument.
  EXPECT_EQ(p_->Span(t.end(), t.begin()), t.end());
}

// On any bytes, the compiled scan agrees with the strict default for a set
// without U+FFFD (both stop at ill-formed and truncated sequences).
TEST_P(StateTableTest, ScanAgreesWithStrictDefaultOnRandomBytes) {
  // Leaving out U+FFFD matters: with it as a member, the reference would run on through ill-formed
  // bytes while the compiled scan stops at them.
  const Ranges ranges = {{'a', 'z'}, {0x80, 0x7FF}, {0x3000, 0x30FF},
                         {0x10000, 0x10FFFF}};
  const bool two = GetParam();
  auto prop = BuildUTF8StateMachine(ranges, UTF8StateMachineKind::kProperty, two);
  auto scan = BuildUTF8StateMachine(ranges, UTF8StateMachineKind::kScan, two);
  std::unique_ptr<UTF8StateTableProperty> table(
      two ? new UTF8StateTableProperty(&prop.obj_2, &scan.obj_2, nullptr)
          : new UTF8StateTableProperty(&prop.obj, &scan.obj, nullptr));
  // The lambda holds ranges by reference, so ranges must live as long as this property.
  const PredicateProperty reference([&](int c) { return InRanges(ranges, c); });
  // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  // Fragments can join into whole characters: E3 81 followed by 80 is U+3040, a member. This also
  // tests boundaries that fall between pieces.
  const std::vector<std::string> pieces = {
      "a", "z", "A", "\xC3\xA9", "\xE3\x81\x82", "\xE4\xB8\x80",
      "\xF0\x9F\x98\x80", "\xC0", "\x80", "\xE3\x81", "\xF0\x9F", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "\xFF", "\xEF\xBF\xBD"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    // Zero to seven pieces, so the empty text is covered too.
    const int n = rng() % 8;
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    ASSERT_EQ(SpanOf(*table, s), SpanOf(reference, s)) << absl::CHexEscape(s);
  }
}

INSTANTIATE_TEST_SUITE_P(EntryWidths, StateTableTest, ::testing::Bool());

TEST(UTF8StateMachineBuilderTest, OneByteTableFormat) {
  const auto m = BuildUTF8StateMachine({{'0', '9'}}, UTF8StateMachineKind::kScan,
                                       false);
  ASSERT_EQ(m.obj.entry_shift, 8);
  ASSERT_EQ(m.obj.state0, 0u);
  ASSERT_EQ(m.obj.total_size % 256, 0u);
  const uint8_t* t = m.obj.state_table;
  EXPECT_EQ(t['5'], 0);              // member: continue
  EXPECT_EQ(t['x'], kExitReject);    // non-member ends the scan
  EXPECT_EQ(t[0x80], kExitIllegal);  // stray trail byte
  EXPECT_EQ(t[0xC0], kExitIllegal);
  EXPECT_EQ(t[0xF5], kExitIllegal);
  // A two-byte lead names the row of its trail byte.
  const int row = t[0xC3];
  // The lookups below use this value as a row number, so an exit value must fail here first. If
  // the row were 1, trail byte A9 would be entry 256 + 169 = 425.
  ASSERT_LT(row, kExitIllegal);
  // C3 A9 is well-formed but U+00E9 is no digit, which gives a reject. 41 is not a trail byte,
  // which makes the sequence illegal.
  EXPECT_EQ(t[(row << 8) + 0xA9], kExitReject);
  EXPECT_EQ(t[(row << 8) + 0x41], kExitIllegal);
}

// ---------------------------------------------------------------------------
// NegatedProperty and UnionProperty

TEST(CombinedPropertyTest, NegatedProperty) {
  const EnumeratedUnicodeProperty digits("0123456789");
  // Only a reference to digits is kept, so digits must outlive the negation.
  const NegatedProperty not_digits(digits);
  EXPECT_FALSE(not_digits.HoldsFor('5'));
  EXPECT_TRUE(not_digits.HoldsFor('x'));
  EXPECT_EQ(SpanOf(not_digits, "ab12"), 2);
  EXPECT_EQ(SpanNotOf(not_digits, "12ab"), 2);
  EXPECT_EQ(BackSpanOf(not_digits, "12ab"), 2);
  EXPECT_TRUE(not_digits.HoldsFor(absl::string_view("\xFF")));  // U+FFFD
}

TEST(CombinedPropertyTest, UnionProperty) {
  const PredicateProperty lower([](int c) { return c >= 'a' && c <= 'z'; });
  const EnumeratedUnicodeProperty digits("0123456789");
  const EnumeratedUnicodeProperty space(" \t");
  const UnionProperty lower_or_digit(lower, digits);
  // The run must carry on where one set hands over to the other; neither set alone gets past byte
  // 3. The next text switches sets at each character.
  EXPECT_EQ(SpanOf(lower_or_digit, "aaa111"), 6);
  EXPECT_EQ(SpanOf(lower_or_digit, "1a2b-c"), 4);
  EXPECT_EQ(BackSpanOf(lower_or_digit, "-1a2b"), 4);
  EXPECT_EQ(BackSpanOf(lower_or_digit, "ab"), 2);
  EXPECT_TRUE(lower_or_digit.HoldsFor('7'));
  EXPECT_FALSE(lower_or_digit.HoldsFor('A'));
  const UnionProperty space_or_digit(space, digits);
  // The run of non-members ends at the nearest member of either set: here the space at byte 2, in
  // the next text the digit at byte 2.
  EXPECT_EQ(SpanNotOf(space_or_digit, "ab 1"), 2);
  EXPECT_EQ(SpanNotOf(space_or_digit, "ab1 "), 2);
  EXPECT_EQ(SpanNotOf(space_or_digit, "abc"), 3);
}

}  // namespace
