/*
 * Checks how texts are split, joined, indexed and cut. The larger tests loop over a table of
 * inputs and expected results, and Units turns a text into nested string lists so that one
 * comparison covers unit and token borders alike. Units shows just string_, so raw texts and flags
 * are checked through the Token fields or GetRawString. The death tests run calls that fail a
 * CHECK and match its message, so those messages and the patterns here have to change together.
 */
#include "nlp/preproc/internal/preproc_text.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAreArray;

// The token texts of each unit.
std::vector<std::vector<std::string>> Units(const PreProcText& text) {
  std::vector<std::vector<std::string>> units;
  for (int u = 0; u < text.NUnits(); ++u) {
    std::vector<std::string> tokens;
    // u stays below NUnits(), so GetUnit does not return null here.
    const TextUnit* unit = text.GetUnit(u);
    for (int t = 0; t < unit->NTokens(); ++t) {
      tokens.push_back(unit->GetConstToken(t)->string_);
    }
    units.push_back(tokens);
  }
  return units;
}

TEST(TokenTest, ConstructorsSetTextsAndFlags) {
  const Token none;
  EXPECT_EQ(none.string_, "");
  EXPECT_EQ(none.raw_string_, "");
  EXPECT_TRUE(none.space_before_);
  EXPECT_FALSE(none.no_space_after_);
  EXPECT_FALSE(none.zwsp_before_);

  const Token one("word");
  EXPECT_EQ(one.string_, "word");
  EXPECT_EQ(one.raw_string_, "word");
  EXPECT_TRUE(one.space_before_);

  const Token three("a", "A", false);
  EXPECT_EQ(three.raw_string_, "A");
  EXPECT_FALSE(three.space_before_);
  EXPECT_FALSE(three.no_space_after_);

  const Token four("a", "A", false, true);
  EXPECT_TRUE(four.no_space_after_);
  EXPECT_FALSE(four.zwsp_before_);

  const Token five("a", "A", true, false, true);
  EXPECT_TRUE(five.zwsp_before_);

  // All three flags start with the opposite of their defaults, so a setter that rebuilt the token
  // would show up. The default-constructed view has a null data pointer and must read as the empty
  // text.
  Token set("x", "y", false, true, true);
  set.SetString("new");
  set.SetRawString(absl::string_view());
  EXPECT_EQ(set.string_, "new");
  EXPECT_EQ(set.raw_string_, "");
  EXPECT_FALSE(set.space_before_);
  EXPECT_TRUE(set.no_space_after_);
  EXPECT_TRUE(set.zwsp_before_);
}

TEST(PreProcTextTest, SetCutsAtTabsAndSpaces) {
  const struct {
    const char* text;
    std::vector<std::vector<std::string>> units;
    const char* joined;  // GetString(" ", "|")
  } cases[] = {
      {"", {{}}, ""},
      {"a b\t\tc", {{"a", "b"}, {}, {"c"}}, "a b||c"},
      {"  a   b ", {{"a", "b"}}, "a b"},
      // Only the ASCII space separates tokens inside a unit.
      {"a\nb c", {{"a\nb", "c"}}, "a\nb c"},
      {"\t", {{}, {}}, "|"},
  };
  for (const auto& c : cases) {
    PreProcText text{absl::string_view(c.text)};
    EXPECT_EQ(Units(text), c.units) << "'" << c.text << "'";
    EXPECT_EQ(text.GetString(" ", "|"), c.joined) << "'" << c.text << "'";
  }
  // An empty text still has one unit, but with a single unit no unit separator is written.
  EXPECT_EQ(PreProcText(absl::string_view("")).GetRawString(" ", "\n"), "");
}

TEST(PreProcTextTest, ConstructsFromTokenList) {
  // Strings from a list are taken whole: the empty one stays a token and "b c" is not split at its
  // space, unlike in the constructor that takes a text.
  const std::vector<std::string> tokens = {"a", "", "b c"};
  PreProcText text(&tokens);
  EXPECT_EQ(Units(text), (std::vector<std::vector<std::string>>{tokens}));
  EXPECT_EQ(text.NTokens(), 3);
  const std::vector<std::string> none;
  EXPECT_EQ(PreProcText(&none).NUnits(), 1);
  EXPECT_EQ(PreProcText().NUnits(), 0);
}

TEST(PreProcTextTest, RawStringFollowsSpacingFlags) {
  struct Spec {
    const char* raw;
    bool space_before;
    bool no_space_after;
    bool zwsp_before;
  };
  const struct {
    std::vector<Spec> tokens;
    const char* raw;  // GetRawString(" ", ...) of the text
  } cases[] = {
      {{{"a", true, false, false}, {"b", true, false, false}}, "a b"},
      // The hyphen asks for no space after it, so b gets none.
      {{{"a", true, false, false},
        {"-", false, true, false},
        {"b", true, false, false}},
       "a-b"},
      // Token separator, then U+200B.
      {{{"a", true, false, false}, {"b", true, false, true}},
       "a \u200B" "b"},
      {{{"a", true, false, false}, {"b", false, false, true}}, "a\u200B" "b"},
      // An empty raw text writes nothing but passes its flag on.
      {{{"a", true, false, false},
        {"", true, true, false},
        {"b", true, false, false}},
       "ab"},
      // Nothing is written before the first non-empty token.
      {{{"", true, false, false}, {"b", true, false, true}}, "b"},
  };
  for (const auto& c : cases) {
    PreProcText text;
    TextUnit* unit = text.AppendNewUnit();
    for (const Spec& spec : c.tokens) {
      unit->AppendToken(spec.raw, spec.raw, spec.space_before,
                        spec.no_space_after, spec.zwsp_before);
    }
    EXPECT_EQ(text.GetRawString(" ", "\n"), c.raw);
    // The same tokens joined by the unit itself, where the caller picks the second separator; the
    // text above fixes it to U+200B.
    EXPECT_EQ(unit->GetRawString(" ", "+"),
              [&] {
                // Derives the expected string from the table by putting "+" for each U+200B, which
                // takes three bytes in UTF-8: "a", space, U+200B, "b" becomes "a +b". The loop
                // ends because "+" never brings the searched character back.
                std::string s = c.raw;
                for (size_t p; (p = s.find("\u200B")) != std::string::npos;) {
                  s.replace(p, 3, "+");
                }
                return s;
              }());
  }
}

TEST(PreProcTextTest, StringsSkipEmptyTokensAndSeparateEveryUnit) {
  PreProcText text;
  TextUnit* first = text.AppendNewUnit();
  first->AppendToken("a");
  first->AppendToken("");
  first->AppendToken("b");
  text.AppendNewUnit();
  text.AppendNewUnit(absl::string_view("c"));
  EXPECT_EQ(text.GetString("_", "|"), "a_b||c");
  // The same result as GetString, because tokens made from one text use it as raw text too and
  // keep the default flags. The doubled "|" comes from the empty unit in the middle.
  EXPECT_EQ(text.GetRawString("_", "|"), "a_b||c");
  // Empty tokens count: three in the first unit, none in the second and one in the third.
  EXPECT_EQ(text.NTokens(), 4);
}

TEST(PreProcTextTest, SetFromUnitCopiesAllFields) {
  TextUnit unit;
  // Each field differs from what the one-text constructor would give, so a copy that dropped one
  // would fail. The text starts with two units to show that Set replaces them.
  unit.AppendToken("a", "A", false, true, true);
  PreProcText text(absl::string_view("x y\tz"));
  text.Set(unit);
  ASSERT_EQ(text.NUnits(), 1);
  const Token* token = text.GetUnit(0)->GetConstToken(0);
  EXPECT_EQ(token->string_, "a");
  EXPECT_EQ(token->raw_string_, "A");
  EXPECT_FALSE(token->space_before_);
  EXPECT_TRUE(token->no_space_after_);
  EXPECT_TRUE(token->zwsp_before_);
}

TEST(PreProcTextTest, GetTokenContextGivesNeighbours) {
  TextUnit unit;
  for (const char* t : {"a", "b", "c"}) unit.AppendToken(t);
  Token *previous, *current, *next;
  unit.GetTokenContext(0, &previous, &current, &next);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(current->string_, "a");
  EXPECT_EQ(next->string_, "b");
  unit.GetTokenContext(2, &previous, &current, &next);
  EXPECT_EQ(previous->string_, "b");
  EXPECT_EQ(current->string_, "c");
  EXPECT_EQ(next, nullptr);
}

// EXPECT_DEATH runs each call in a child process and matches the pattern against its error output;
// the parentheses are escaped because the pattern is a regular expression.
TEST(PreProcTextDeathTest, TokenIndexOutOfRangeStops) {
  TextUnit unit;
  unit.AppendToken("a");
  EXPECT_DEATH(unit.GetToken(1), "index < tokens_->size\\(\\)");
  EXPECT_DEATH(unit.GetConstToken(-1), "index < tokens_->size\\(\\)");
  Token *previous, *current, *next;
  EXPECT_DEATH(unit.GetTokenContext(5, &previous, &current, &next),
               "index < tokens_->size\\(\\)");
}

TEST(PreProcTextTest, GetUnitOutOfRangeIsNull) {
  PreProcText empty;
  EXPECT_EQ(empty.GetUnit(0), nullptr);
  // Two units, so 1 is the last valid index; -1 and 2 lie just outside on either side.
  PreProcText text(absl::string_view("a\tb"));
  EXPECT_EQ(text.GetUnit(-1), nullptr);
  EXPECT_EQ(text.GetUnit(2), nullptr);
  EXPECT_NE(text.GetUnit(1), nullptr);
}

TEST(PreProcTextTest, BreakUnitsLongerThanCutsAfterMarksFromTheEnd) {
  // In "a b c d ." with 2, the first window is tokens 2 to 4 and its one mark is the last token,
  // so the cut goes after token 2 and splits off "d ."; the next window, 0 to 2, has no mark, so
  // "b c" is split off and "a" remains. In "a b ; c . d" with 4, the window is 1 to 5 and the cut
  // after the ";" at 2 splits off "c . d".
  const struct {
    const char* text;
    int max_tokens;
    bool cut;
    std::vector<std::vector<std::string>> units;
  } cases[] = {
      {"w1 w2 , w3 w4 w5", 3, true, {{"w1", "w2", ","}, {"w3", "w4", "w5"}}},
      {"w1 w2 w3 w4 w5", 3, true, {{"w1", "w2"}, {"w3", "w4", "w5"}}},
      {"w1 w2 w3", 3, false, {{"w1", "w2", "w3"}}},
      // The leftmost mark of the window wins.
      {"a b ; c . d", 4, true, {{"a", "b", ";"}, {"c", ".", "d"}}},
      // A mark as the last token would give an empty piece: the cut falls
      // as if there were no mark, and the unit still gets shorter.
      {"a b c d .", 2, true, {{"a"}, {"b", "c"}, {"d", "."}}},
      {"a b c .", 1, true, {{"a"}, {"b"}, {"c"}, {"."}}},
      {". . . .", 1, true, {{"."}, {"."}, {"."}, {"."}}},
      // Only one-byte texts of the nine marks count.
      {"a b .. c d", 2, true, {{"a"}, {"b", ".."}, {"c", "d"}}},
      // Units are cut independently; short units stay.
      {"a b c\tx", 2, true, {{"a"}, {"b", "c"}, {"x"}}},
  };
  for (const auto& c : cases) {
    PreProcText text{absl::string_view(c.text)};
    EXPECT_EQ(text.BreakUnitsLongerThan(c.max_tokens), c.cut) << c.text;
    EXPECT_EQ(Units(text), c.units) << c.text << " / " << c.max_tokens;
  }
}

TEST(PreProcTextTest, BreakUnitsLongerThanKeepsTokenFields) {
  PreProcText text;
  TextUnit* unit = text.AppendNewUnit();
  unit->AppendToken("a", "A", false, true, true);
  unit->AppendToken("b", "B", true, false, false);
  // Cutting destroys the old unit, so `unit` must not be used from here on; the token is fetched
  // again through GetUnit.
  ASSERT_TRUE(text.BreakUnitsLongerThan(1));
  ASSERT_EQ(text.NUnits(), 2);
  const Token* a = text.GetUnit(0)->GetConstToken(0);
  EXPECT_EQ(a->raw_string_, "A");
  EXPECT_FALSE(a->space_before_);
  EXPECT_TRUE(a->no_space_after_);
  EXPECT_TRUE(a->zwsp_before_);
}

TEST(PreProcTextDeathTest, BreakUnitsLongerThanNeedsPositiveMaximum) {
  PreProcText text(absl::string_view("a b"));
  // The pattern is part of the CHECK_GE message; the check comes before the units are looked at,
  // so the content of the text does not matter.
  EXPECT_DEATH(text.BreakUnitsLongerThan(0), "positive maximum");
}

}  // namespace
