/*
 * Checks the registered classes against a table of names, accessors and sizes, then looks at
 * single members, text input, enumeration, lookup failures and the building of new classes. The
 * classes and the registry are shared by the whole process, and the test of broken registrations
 * adds two aliases that stay there. In a single process the test that expects exactly 30 aliases
 * therefore has to run before it, as the order of definition ensures. The death tests do their
 * damage in a child process, so they leave nothing behind.
 */
#include "i18n/utils/char_property.h"

#include <glog/logging.h>

#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"
#include "util/registry/registry.h"

namespace {

using ::testing::HasSubstr;

// Holds the accessor rather than its result, so filling the table builds no class and the first
// use is left to the tests.
struct NamedClass {
  const char* name;
  const CharProperty* (*get)();
  int size;
};

// Every registered name, in registration order, with its member count.
const NamedClass kClasses[] = {
    {"start_sentence_punc", start_sentence_punc_char_property, 2},
    {"end_sentence_punc", end_sentence_punc_char_property, 39},
    {"open_expr_punc", open_expr_punc_char_property, 36},
    {"close_expr_punc", close_expr_punc_char_property, 36},
    {"open_quote", open_quote_char_property, 23},
    {"close_quote", close_quote_char_property, 20},
    {"open_punc", open_punc_char_property, 59},
    {"close_punc", close_punc_char_property, 56},
    {"leading_sentence_punc", leading_sentence_punc_char_property, 61},
    {"trailing_sentence_punc", trailing_sentence_punc_char_property, 95},
    {"currency_symbol", currency_symbol_char_property, 35},
    {"open_bookquote", open_bookquote_char_property, 1},
    {"close_bookquote", close_bookquote_char_property, 1},
    {"noncurrency_token_prefix_symbol",
     noncurrency_token_prefix_symbol_char_property, 2},
    {"token_prefix_symbol", token_prefix_symbol_char_property, 37},
    {"token_suffix_symbol", token_suffix_symbol_char_property, 22},
    {"subscript_symbol", subscript_symbol_char_property, 15},
    {"superscript_symbol", superscript_symbol_char_property, 17},
    {"connector_punc", connector_punc_char_property, 3},
    {"dash_punc", dash_punc_char_property, 22},
    {"other_punc", other_punc_char_property, 62},
    {"punctuation", punctuation_char_property, 242},
    {"line_separator", line_separator_char_property, 1},
    {"paragraph_separator", paragraph_separator_char_property, 1},
    {"space_separator", space_separator_char_property, 19},
    {"separator", separator_char_property, 26},
    {"digit", digit_char_property, 30},
    {"katakana", katakana_char_property, 159},
    {"directional_formatting_code", directional_formatting_code_char_property,
     7},
    {"punctuation_or_symbol", punctuation_or_symbol_char_property, 324},
};

// The sizes guard the tables: dropping an entry, or adding one that is not a duplicate, changes a
// count here and usually in the classes derived from it.
TEST(CharPropertyTest, ClassesHaveTheirNamesAndCounts) {
  for (const NamedClass& c : kClasses) {
    const CharProperty* prop = c.get();
    // An assertion rather than an expectation, because the next lines dereference the pointer.
    ASSERT_NE(prop, nullptr) << c.name;
    EXPECT_STREQ(prop->name(), c.name);
    EXPECT_EQ(prop->size(), c.size) << c.name;
    // The trie and the ordered set agree.
    int enumerated = 0;
    // Walks the ordered set and asks the inherited HoldsFor about every member. This catches a
    // value missing from the base class, though not one that exists only there.
    for (int cp = prop->NextElementAfter(-1); cp >= 0;
         cp = prop->NextElementAfter(cp)) {
      EXPECT_TRUE(prop->HoldsFor(cp)) << c.name << " " << cp;
      ++enumerated;
    }
    EXPECT_EQ(enumerated, c.size) << c.name;
    // Lookup by name finds the same process-wide class.
    EXPECT_EQ(CharProperty::Lookup(c.name), prop) << c.name;
  }
}

TEST(CharPropertyTest, RegisteredInOrderWithAliases) {
  using Wrappers = registry::ClassRegistry<CharPropertyWrapper>;
  // Aliases belong to the whole process, so one registered anywhere else in this binary before
  // this point would break the count.
  EXPECT_EQ(Wrappers::Aliases().Names().size(), 30u);
  for (const NamedClass& c : kClasses) {
    const std::string class_name = std::string(c.name) + "CharPropertyWrapper";
    EXPECT_EQ(Wrappers::ResolveAlias(c.name).value_or(""), class_name);
    ASSERT_TRUE(Wrappers::IsRegistered(class_name));
    const auto location = Wrappers::Classes().FindLocation(class_name);
    ASSERT_TRUE(location.has_value());
    // The fixed location given at registration, not the place where the code really stands.
    EXPECT_EQ(location->file, "i18n/utf8/char_properties");
    EXPECT_EQ(location->line, 28);
    std::unique_ptr<CharPropertyWrapper> wrapper = Wrappers::Create(class_name);
    ASSERT_NE(wrapper, nullptr);
    // Pointer equality shows that a fresh wrapper hands out the shared class instead of building
    // another.
    EXPECT_EQ(wrapper->GetCharProperty(), c.get());
  }
}

TEST(CharPropertyTest, MembershipExamples) {
  // ASCII punctuation that enters only through the C library's
  // classification, and members of the lists.
  EXPECT_TRUE(is_punctuation(0x0023));
  EXPECT_TRUE(is_punctuation(0x005E));
  EXPECT_TRUE(is_punctuation(0x2026));
  EXPECT_TRUE(is_punctuation(0xFF0E));
  // Outside ASCII only the tables decide, and none of them lists 0x00A7.
  EXPECT_FALSE(is_punctuation(0x00A7));
  EXPECT_FALSE(is_punctuation(0x0041));
  EXPECT_FALSE(is_punctuation(-1));
  // One past the last code point. A query for an impossible value must answer false, whereas
  // adding such a value would fail a check.
  EXPECT_FALSE(is_punctuation(0x110000));

  EXPECT_TRUE(is_space_separator(0xE5E5));
  EXPECT_TRUE(is_space_separator(0x180E));
  // The next three come from the C library's whitespace test, not from a table.
  EXPECT_TRUE(is_separator(0x0009));
  EXPECT_TRUE(is_separator(0x000A));
  EXPECT_TRUE(is_separator(0x000B));
  // The whitespace test covers ASCII only and no separator table has 0x0085, so it stays out.
  EXPECT_FALSE(is_separator(0x0085));

  EXPECT_TRUE(is_katakana(0x30A2));
  EXPECT_TRUE(is_connector_punc(0xFF65));
  // 0x20B1 is the last value of its range in the table, so this pair pins the upper bound.
  EXPECT_TRUE(is_currency_symbol(0x20B1));
  EXPECT_FALSE(is_currency_symbol(0x20B2));
  EXPECT_TRUE(is_directional_formatting_code(0x202E));
}

struct TextCase {
  std::string bytes;
  bool expected;
};

TEST(CharPropertyTest, FirstCharacterOfWellFormedText) {
  const TextCase kCases[] = {
      {"\xE2\x82\xAC", true},          // U+20AC euro sign
      {"\xE2\x84\xA2", true},          // U+2122 trade mark
      {"\xC2\xB2", true},              // U+00B2 superscript two
      {"\xE2\x82\xAC" "abc", true},    // only the first character counts
      {"\xE2\x82\xAC\x80", false},     // not well-formed as a whole
      {"\xE2\x84\xA2\x80", false},
      {"\xC2\xB2\x80", false},
      {"a", false},
      {"", false},
  };
  for (const TextCase& c : kCases) {
    EXPECT_EQ(is_punctuation_or_symbol(c.bytes.data(),
                                       static_cast<int>(c.bytes.size())),
              c.expected)
        << c.bytes;
  }
  // The length bounds the text: a character cut off by it is no member.
  EXPECT_FALSE(is_punctuation_or_symbol("\xE2\x82\xAC", 2));
  // Length and pointer are tested before a view is made; converted to size_t, -3 would become an
  // enormous length.
  EXPECT_FALSE(is_punctuation_or_symbol("\xE2\x82\xAC", -3));
  EXPECT_FALSE(is_punctuation_or_symbol(nullptr, 3));
}

TEST(CharPropertyTest, NextElementAfter) {
  const CharProperty* digit = digit_char_property();
  EXPECT_EQ(digit->NextElementAfter(-1), 0x0030);
  // Every negative start means the beginning, not just -1.
  EXPECT_EQ(digit->NextElementAfter(-100), 0x0030);
  // The walk jumps the gap between two ranges of digits.
  EXPECT_EQ(digit->NextElementAfter(0x0039), 0x0660);
  EXPECT_EQ(digit->NextElementAfter(0x06F9), -1);
  // A larger member, 0x0660, does exist, but the walk continues only from members.
  EXPECT_EQ(digit->NextElementAfter(0x0041), -1);

  // C++ has no zero-length arrays, so the list holds one value that the count of 0 keeps from
  // being read.
  const int none[] = {0};
  CharProperty empty("empty", none, 0);
  EXPECT_EQ(empty.NextElementAfter(-1), -1);
}

// Covers the four formats, with 0xFFFF as the last value that is padded to four digits.
TEST(CharPropertyTest, UnicodeToString) {
  EXPECT_EQ(CharProperty::UnicodeToString(-5), "-5");
  EXPECT_EQ(CharProperty::UnicodeToString(0x41), "'A'");
  EXPECT_EQ(CharProperty::UnicodeToString(0xE9), "0x00E9");
  EXPECT_EQ(CharProperty::UnicodeToString(0xFFFF), "0xFFFF");
  EXPECT_EQ(CharProperty::UnicodeToString(0x1F600), "0x1F600");
}

TEST(CharPropertyTest, LookupOfUnknownNameLogsAndReturnsNull) {
  // Has to exist before the lookups whose messages it collects.
  tools::LogCapture capture;
  EXPECT_EQ(CharProperty::Lookup("no_such_class"), nullptr);
  EXPECT_EQ(CharProperty::Lookup(nullptr), nullptr);
  // A class name is not an alias.
  EXPECT_EQ(CharProperty::Lookup("digitCharPropertyWrapper"), nullptr);
  // The three failed lookups log one error each. The second shows a null name reported as an empty
  // one.
  const std::vector<std::string> errors = capture.Texts(google::GLOG_ERROR);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Unknown CharProperty name: \"no_such_class\"");
  EXPECT_EQ(errors[1], "Unknown CharProperty name: \"\"");
}

// Covers the two failures that come after a name has been resolved: an alias whose class was never
// registered, and a factory that returns null.
TEST(CharPropertyTest, LookupOfBrokenRegistrations) {
  using Wrappers = registry::ClassRegistry<CharPropertyWrapper>;
  Wrappers::RegisterAlias("test_dangling", "MissingCharPropertyWrapper",
                          __FILE__, __LINE__);
  // The alias comes before its class, which works because the two are matched only at lookup.
  Wrappers::RegisterAlias("test_empty", "EmptyCharPropertyWrapper", __FILE__,
                          __LINE__);
  Wrappers::Register("EmptyCharPropertyWrapper",
                     [] { return std::unique_ptr<CharPropertyWrapper>(); },
                     __FILE__, __LINE__);
  // Created after the registrations, so the count below reflects the two lookups alone.
  tools::LogCapture capture;
  EXPECT_EQ(CharProperty::Lookup("test_dangling"), nullptr);
  EXPECT_EQ(CharProperty::Lookup("test_empty"), nullptr);
  const std::vector<std::string> errors = capture.Texts(google::GLOG_ERROR);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0],
            "Unknown CharPropertyWrapper subclass: "
            "\"MissingCharPropertyWrapper\"");
  EXPECT_EQ(errors[1],
            "CharPropertyWrapper not found for subclass: "
            "\"EmptyCharPropertyWrapper\"");
}

// Yields five members: one from the named class, 0x41, and the three values 0x61 to 0x63. The last
// two calls add nothing new.
void InitMixed(CharProperty* p) {
  p->AddCharProperty("open_bookquote");
  p->AddChar(0x41);
  p->AddCharRange(0x61, 0x63);
  p->AddCharRange(0x7A, 0x79);  // reversed: nothing
  p->AddChar(0x41);             // twice: harmless
}

TEST(CharPropertyTest, BuildingFromListsAndInitFunctions) {
  // -1, lower, upper, -2 is a range; the list is read left to right.
  const int list[] = {-1, 0x41, 0x43, -2, 0x61, 0x1F600, -1, 0x30, 0x31, -2};
  CharProperty from_list("from_list", list, 10);
  // Three from the first range, two single values and two from the second range. The list need not
  // ascend, as 0x30 follows 0x1F600.
  EXPECT_EQ(from_list.size(), 7);
  for (int c : {0x41, 0x42, 0x43, 0x61, 0x1F600, 0x30, 0x31}) {
    EXPECT_TRUE(from_list.HoldsFor(c)) << c;
  }
  // The same member as 0x1F600, this time given as its UTF-8 bytes, to cover the text form of the
  // query.
  EXPECT_TRUE(from_list.HoldsFor(absl::string_view("\xF0\x9F\x98\x80")));

  CharProperty mixed("mixed", InitMixed);
  EXPECT_EQ(mixed.size(), 5);
  EXPECT_TRUE(mixed.HoldsFor(0x300A));
  // The upper bound of the reversed range must not have slipped in.
  EXPECT_FALSE(mixed.HoldsFor(0x79));
}

// Under ctest each test runs in a process of its own, so this is the first
// use: derived classes are built from several threads at once.
TEST(CharPropertyTest, ConcurrentFirstUse) {
  std::vector<std::thread> threads;
  // Sized in advance so that every thread writes an element of its own; no lock is needed and the
  // vector never reallocates.
  std::vector<int> sizes(8, 0);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([i, &sizes] {
      // Even threads build the class with the most ancestors through its accessor while odd ones
      // come in through the registry, so both paths meet on the same one-time initialisations.
      const CharProperty* prop = i % 2 == 0
                                     ? punctuation_or_symbol_char_property()
                                     : CharProperty::Lookup("separator");
      sizes[i] = prop->size();
    });
  }
  // The results may be read only after every writer has finished.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(sizes[i], i % 2 == 0 ? 324 : 26);
}

TEST(CharPropertyDeathTest, BrokenListsAreProgrammingErrors) {
  // Fatal in a list, although AddCharRange called directly with reversed bounds does nothing.
  const int reversed[] = {-1, 0x43, 0x41, -2};
  // The expected text is a regular expression, hence the escaped brackets. The bounds appear as
  // characters because 0x43 and 0x41 are printed in quotes.
  EXPECT_DEATH(CharProperty("bad_range", reversed, 4),
               "lower <= upper : invalid char range in bad_range: "
               "\\['C', 'A'\\]");
  const int surrogate[] = {0xD800};
  EXPECT_DEATH(CharProperty("bad_char", surrogate, 1),
               "Unicode in bad_char out of range: 0xD800");
  // An incomplete range marker is read as single values: -1 is invalid.
  const int incomplete[] = {-1, 0x41, 0x43};
  // Three ints cannot hold a full range, so the leading -1 is taken as a code point and rejected.
  EXPECT_DEATH(CharProperty("incomplete", incomplete, 3),
               "out of range: -1");
  EXPECT_DEATH(CharProperty("unknown_parent",
                            [](CharProperty* p) {
                              // The lambda captures nothing, which lets it convert to the plain
                              // function pointer the constructor takes.
                              p->AddCharProperty("no_such_class");
                            }),
               ": unknown char property \"no_such_class\" in unknown_parent");
}

}  // namespace
