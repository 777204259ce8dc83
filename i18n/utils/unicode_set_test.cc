/*
 * Checks UnicodeSet built from patterns, ICU sets, compiled tables and unions of properties:
 * membership by code point, span lengths in UTF-8 bytes, and the empty set or error status that
 * bad input gives. The named sets are shared by the cases, which only read them. Two cases walk
 * the whole code-point range and compare a set with a second source, UniLib's check or the set's
 * table, so a change to the pattern or to the table walk shows up there.
 */
#include "i18n/utils/unicode_set.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/utils/char_property.h"
#include "i18n/utils/error_space.h"
#include "util/utf8/unicode_props.h"

namespace i18n_utils {
namespace {

int SpanOf(const UnicodeProperty& set, const std::string& text) {
  return set.Span(text.data(), static_cast<int>(text.size()));
}
int SpanNotOf(const UnicodeProperty& set, const std::string& text) {
  return set.SpanNot(text.data(), static_cast<int>(text.size()));
}
int BackSpanOf(const UnicodeProperty& set, const std::string& text) {
  return set.BackSpan(text.data(), static_cast<int>(text.size()));
}

TEST(UnicodeSetTest, PatternConstructors) {
  const UnicodeSet from_utf8("[a-c\xC3\xA9]");
  const UnicodeSet from_utf16(u"[a-c\u00E9]");
  for (const UnicodeSet* set : {&from_utf8, &from_utf16}) {
    EXPECT_TRUE(set->HoldsFor('a'));
    EXPECT_TRUE(set->HoldsFor(0xE9));
    EXPECT_FALSE(set->HoldsFor('d'));
    EXPECT_FALSE(set->HoldsFor(-1));
    EXPECT_FALSE(set->HoldsFor(0x110000));
    EXPECT_TRUE(set->icu_set().isFrozen());
    // Lengths are in bytes, so e-acute counts two: 1 + 1 + 2 = 4. The literal is split because the
    // d would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(SpanOf(*set, "ab\xC3\xA9" "dc"), 4);
    EXPECT_EQ(SpanNotOf(*set, "xyzb"), 3);
    EXPECT_EQ(BackSpanOf(*set, "xyz\xC3\xA9" "cb"), 4);
  }
  icu::UnicodeSet icu_set(0x30, 0x39);
  const UnicodeSet copy(icu_set);
  EXPECT_TRUE(copy.HoldsFor('5'));
  EXPECT_TRUE(copy.icu_set().isFrozen());
  // The constructor freezes its own copy and must leave the caller's set open to change.
  EXPECT_FALSE(icu_set.isFrozen());
}

TEST(UnicodeSetTest, BadPatternGivesAnEmptySet) {
  // The null pointer never reaches the parser; that constructor freezes the empty set at once. The
  // checks in the loop are EXPECT, not ASSERT, since an early return would skip the delete.
  for (const UnicodeSet* set :
       {new UnicodeSet("[a-z"), new UnicodeSet(u"[[:NoSuchProperty:]]"),
        new UnicodeSet(static_cast<const char16_t*>(nullptr))}) {
    EXPECT_TRUE(set->icu_set().isEmpty());
    EXPECT_FALSE(set->HoldsFor('a'));
    EXPECT_EQ(SpanOf(*set, "abc"), 0);
    EXPECT_EQ(SpanNotOf(*set, "abc"), 3);
    delete set;
  }
  // ParsePattern says why.
  const auto parsed = UnicodeSet::ParsePattern("[a-z");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.status().code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(parsed.status().message(), "Invalid Unicode set pattern");
  ASSERT_NE(GetErrorSpace(parsed.status()), nullptr);
  EXPECT_EQ(GetErrorSpace(parsed.status())->SpaceName(), "ICU");
  const auto good = UnicodeSet::ParsePattern("[:Nd:]");
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE((*good)->HoldsFor(0x0663));
}

TEST(UnicodeSetTest, SpansOverUtf8) {
  // Thai letters followed by ASCII.
  const std::string thai = "\xE0\xB8\x81\xE0\xB8\x82\xE0\xB8\x84";
  EXPECT_EQ(SpanOf(*ThaiLetter(), thai + "abc"), 9);
  // ICU returns where the trailing run begins, 3, and BackSpan subtracts it from the length: 5 - 3
  // = 2. When all characters are members the run begins at 0, which gives the whole length.
  EXPECT_EQ(BackSpanOf(*Whitespace(), "abc  "), 2);
  EXPECT_EQ(BackSpanOf(*Whitespace(), "   "), 3);
  // U+0663 ARABIC-INDIC DIGIT THREE is Nd.
  EXPECT_EQ(SpanNotOf(*Digit(), "ab\xD9\xA3"), 2);

  // Lengths bound the text; nothing is read for empty or negative lengths.
  EXPECT_EQ(Whitespace()->Span("   ", 2), 2);
  EXPECT_EQ(Whitespace()->Span("   ", 0), 0);
  // ICU takes a negative length as zero-terminated, so -1 must be stopped before the call or the
  // whole literal would be read.
  EXPECT_EQ(Whitespace()->Span("   ", -1), 0);
  EXPECT_EQ(Whitespace()->SpanNot("abc", -1), 0);
  EXPECT_EQ(Whitespace()->BackSpan("   ", -1), 0);
  EXPECT_EQ(Whitespace()->Span(nullptr, 3), 0);
}

// An ill-formed sequence is read as U+FFFD.
TEST(UnicodeSetTest, IllFormedBytesReadAsReplacementCharacter) {
  const UnicodeSet with_fffd(u"[ab\uFFFD]");
  const UnicodeSet without(u"[ab]");
  EXPECT_EQ(SpanOf(with_fffd, "a\xFF" "b"), 3);
  EXPECT_EQ(SpanOf(without, "a\xFF" "b"), 1);
  // 0xFF and the lone lead byte 0xC3 are each read as U+FFFD, a non-member here, so the run is two
  // bytes and ends at the a.
  EXPECT_EQ(SpanNotOf(without, "\xFF\xC3" "a"), 2);
  // A character cut off by the length.
  EXPECT_EQ(SpanOf(with_fffd, "a\xC3"), 2);
  // With its last byte the character is U+00E9, not in the set, so the span ends after the a.
  EXPECT_EQ(SpanOf(with_fffd, "a\xC3\xA9"), 1);
}

// UnicodeSet overrides only the code-point and byte-pointer forms; its using-declarations keep the
// base's iterator and string_view overloads from being hidden.
TEST(UnicodeSetTest, IteratorSpansUseTheBaseDefaults) {
  UnicodeText text;
  text.CopyUTF8("  ab", 4);
  const UnicodeText::const_iterator end =
      Whitespace()->Span(text.begin(), text.end());
  EXPECT_EQ(end.utf8_data() - text.utf8_data(), 2);
  EXPECT_EQ(Whitespace()->SpanNot(end, text.end()), text.end());
  EXPECT_TRUE(Whitespace()->HoldsFor(text.begin()));
  EXPECT_TRUE(Whitespace()->HoldsFor(absl::string_view(" x")));
}

TEST(UnicodeSetTest, PatternSets) {
  // The pattern first removes the controls, then adds back tab, form feed, line feed and carriage
  // return, which is why U+0009 is a member and U+000B is not.
  EXPECT_TRUE(InterchangeValid()->HoldsFor(0x0009));
  EXPECT_TRUE(InterchangeValid()->HoldsFor(0xFFFD));
  EXPECT_TRUE(InterchangeValid()->HoldsFor(0x10FFFD));
  EXPECT_FALSE(InterchangeValid()->HoldsFor(0x0085));
  EXPECT_FALSE(InterchangeValid()->HoldsFor(0xFDD0));
  EXPECT_FALSE(InterchangeValid()->HoldsFor(0x1FFFE));
  EXPECT_FALSE(InterchangeValid()->HoldsFor(0xD800));
  EXPECT_FALSE(InterchangeValid()->HoldsFor(0x000B));
  // Same code points as UnicodeText's check.
  for (int c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(InterchangeValid()->HoldsFor(c), UniLib::IsInterchangeValid(c))
        << c;
  }

  // A punctuation mark (Po) added explicitly.
  EXPECT_TRUE(TibetanLetter()->HoldsFor(0x0F0B));
  EXPECT_TRUE(TibetanLetter()->HoldsFor(0x0F0C));
  EXPECT_TRUE(TibetanLetter()->HoldsFor(0x0F40));
  EXPECT_FALSE(TibetanLetter()->HoldsFor(0x0F0D));

  EXPECT_TRUE(CyrillicLetter()->HoldsFor(0x0416));
  EXPECT_FALSE(CyrillicLetter()->HoldsFor(0x0482));  // So
  EXPECT_TRUE(KhmerLetter()->HoldsFor(0x1780));
  EXPECT_FALSE(KhmerLetter()->HoldsFor(0x17D4));  // Po
  EXPECT_TRUE(LaoLetter()->HoldsFor(0x0E81));
  EXPECT_TRUE(MyanmarLetter()->HoldsFor(0x1000));
  EXPECT_FALSE(MyanmarLetter()->HoldsFor(0x104A));  // Po
  // Script extensions: Arabic-Indic digits and the tatweel are used with
  // Arabic; the Arabic question mark is punctuation.
  EXPECT_TRUE(ArabicLetter()->HoldsFor(0x0628));
  EXPECT_TRUE(ArabicLetter()->HoldsFor(0x0660));
  // The tatweel's own script is Common, so a plain script test would miss it; scx=arab takes it
  // in.
  EXPECT_TRUE(ArabicLetter()->HoldsFor(0x0640));
  EXPECT_FALSE(ArabicLetter()->HoldsFor(0x061F));
  EXPECT_TRUE(Digit()->HoldsFor(0x0030));
  EXPECT_FALSE(Digit()->HoldsFor(0x00B2));  // No, not Nd
}

// Pairs a named set with the table it is built from. Both are held as functions, so filling the
// array builds no set.
struct TableSet {
  const char* name;
  const UnicodeSet* (*set)();
  const UTF8StateTableProperty& (*table)();
};

// The sets built from the compiled tables have exactly the tables' members.
TEST(UnicodeSetTest, TableSetsMatchTheirTables) {
  const TableSet kSets[] = {
      {"Whitespace", Whitespace, UnicodeProps::Whitespace},
      {"HorizWhitespace", HorizWhitespace, UnicodeProps::HorizWhitespace},
      {"ChineseLetter", ChineseLetter, UnicodeProps::ChineseLetter},
      {"JapaneseLetter", JapaneseLetter, UnicodeProps::JapaneseLetter},
      {"KoreanLetter", KoreanLetter, UnicodeProps::KoreanLetter},
      {"CJKLetter", CJKLetter, UnicodeProps::CJKLetter},
      {"KoreanSyllable", KoreanSyllable, UnicodeProps::KoreanSyllable},
      {"ThaiLetter", ThaiLetter, UnicodeProps::ThaiLetter},
      {"Letter", Letter, UnicodeProps::Letter},
      {"Upper", Upper, UnicodeProps::Upper},
      {"Lower", Lower, UnicodeProps::Lower},
      {"Title", Title, UnicodeProps::Title},
  };
  for (const TableSet& s : kSets) {
    const UnicodeSet* set = s.set();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(s.set(), set) << "built once";
    EXPECT_TRUE(set->icu_set().isFrozen());
    const UTF8StateTableProperty& table = s.table();
    int members = 0;
    // Surrogates are in this range too: the table walk skips them, so the table must deny them as
    // well. ADD_FAILURE with break leaves the remaining sets to be checked, but after a break
    // `members` is a partial count.
    for (int c = 0; c <= 0x10FFFF; ++c) {
      const bool in_table = table.HoldsFor(c);
      if (set->HoldsFor(c) != in_table) {
        ADD_FAILURE() << s.name << " differs at " << c;
        break;
      }
      members += in_table;
    }
    EXPECT_EQ(set->icu_set().size(), members) << s.name;
  }
  EXPECT_EQ(Whitespace()->icu_set().size(), 25);
  // U+AC00 to U+D7A3 without gaps: 0xD7A3 - 0xAC00 + 1 = 11172.
  EXPECT_EQ(KoreanSyllable()->icu_set().size(), 11172);
  EXPECT_TRUE(KoreanSyllable()->HoldsFor(0xAC00));
  EXPECT_TRUE(KoreanSyllable()->HoldsFor(0xD7A3));
  EXPECT_FALSE(KoreanSyllable()->HoldsFor(0xD7A4));
}

TEST(UnicodeSetTest, UnionOf) {
  // The two entries take different branches: an ICU set is added whole, a CharProperty is stepped
  // through with NextElementAfter.
  auto united = UnicodeSet::UnionOf({Whitespace(), digit_char_property()});
  ASSERT_TRUE(united.ok()) << united.status();
  EXPECT_TRUE((*united)->HoldsFor(0x3000));
  EXPECT_TRUE((*united)->HoldsFor(0x0661));
  EXPECT_FALSE((*united)->HoldsFor('a'));
  EXPECT_TRUE((*united)->icu_set().isFrozen());

  // A compiled table in its one-byte and two-byte forms.
  auto tables = UnicodeSet::UnionOf(
      {&UnicodeProps::ThaiLetter(), &UnicodeProps::Letter()});
  ASSERT_TRUE(tables.ok()) << tables.status();
  EXPECT_TRUE((*tables)->HoldsFor(0x0E01));
  EXPECT_TRUE((*tables)->HoldsFor('a'));
  EXPECT_FALSE((*tables)->HoldsFor(' '));

  auto empty = UnicodeSet::UnionOf({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE((*empty)->icu_set().isEmpty());
}

TEST(UnicodeSetTest, UnionOfRejectsOtherProperties) {
  const EnumeratedUnicodeProperty enumerated(absl::string_view("abc"));
  const NegatedProperty negated(*Whitespace());
  const UnionProperty union_property(*Whitespace(), *Digit());
  struct Case {
    std::vector<const UnicodeProperty*> properties;
    const char* message;
  };
  // The first and third rows begin with an acceptable entry, and one bad entry still fails the
  // whole call. The last is refused although both its parts are UnicodeSets, because UnionOf looks
  // at the class of the entry and does not take it apart.
  const Case kCases[] = {
      {{Whitespace(), nullptr}, "null property not allowed"},
      {{&enumerated}, "unsupported UnicodeProperty subclass"},
      {{Digit(), &negated}, "unsupported UnicodeProperty subclass"},
      {{&union_property}, "unsupported UnicodeProperty subclass"},
  };
  for (const Case& c : kCases) {
    const auto result = UnicodeSet::UnionOf(c.properties);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(result.status().message(), c.message);
  }
}

}  // namespace
}  // namespace i18n_utils
