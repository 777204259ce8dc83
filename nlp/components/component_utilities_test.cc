/*
 * Pins down the text grammar of component specs and option strings by comparing literal inputs
 * with exact outputs. The tests go from single option strings to comma-separated spec lists, then
 * to the names, to-do strings and spec sets built on them. Many cases turn on the two ways of
 * shielding a separator: double quotes and length-counted #BINDATA# items. Malformed text is tried
 * both ways: calls ending in WithStatus must return a message, while their plain counterparts must
 * end the process, which the death tests observe.
 */
#include "nlp/components/component_utilities.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace ComponentUtilities {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// A quote hides separators until it closes: in k=ab"c:d"e the colon stays in the value and the
// quotes go, giving abc:de. Without a closing quote the rest of the text belongs to the value.
// Doubled quotes around a value leave one literal pair, and a value starting with -- keeps its
// quotes. In m=#BINDATA#3:a:b:c=1 the count takes exactly a:b, so the colon after it ends the
// option.
TEST(ParseOptionsTest, ValueForms) {
  const struct {
    std::string text;
    OptionList expected;
  } kCases[] = {
      {"a=1:b:c=\"x:y\"::d=", {{"a", "1"}, {"b", ""}, {"c", "x:y"}, {"d", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"k=\"\"hi\"\"", {{"k", "\"hi\""}}},
      {"k=x\"y:b=1", {{"k", "xy:b=1"}}},        // quote never closed
      {"k=ab\"c:d\"e", {{"k", "abc:de"}}},      // quote opening mid-value
      {"m=#BINDATA#3:a:b:c=1", {{"m", "a:b"}, {"c", "1"}}},
      {"k=--x\"y\"", {{"k", "--x\"y\""}}},
      {"k=\"\":z", {{"k", ""}, {"z", ""}}},
      // A data item inside a longer value stays verbatim.
      {"k=p#BINDATA#2:\"::q=1", {{"k", "p#BINDATA#2:\":"}, {"q", "1"}}},
      // Bytes after the item up to the separator are dropped.
      {"k=#BINDATA#1:xyz:w", {{"k", "x"}, {"w", ""}}},
      {":::", {}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseOptions(c.text, ':'), c.expected) << c.text;
  }
  EXPECT_THAT(ParseOptionsStringWithComma("a=1,b=\"2,3\""),
              ElementsAre(Pair("a", "1"), Pair("b", "2,3")));
  // Zero bytes and separators inside a data item.
  const std::string binary("m=#BINDATA#3:\0:,", 16);
  // The text is built with an explicit length because a plain C string would end at the zero byte:
  // 13 characters up to the colon after the count, plus 3 data bytes, make 16.
  EXPECT_THAT(ParseOptions(binary, ':'),
              ElementsAre(Pair("m", std::string("\0:,", 3))));
}

// The second case shows that the message quotes the text from the failing option on, not the whole
// input. The count 4294967299 is 2^32 + 3, so a parser that wrapped it to 32 bits would read 3 and
// wrongly accept abc.
TEST(ParseOptionsTest, MalformedTextGivesStatusOrStops) {
  const struct {
    std::string text;
    std::string message;
  } kCases[] = {
      {"=x", "Found empty key in '=x'"},
      {"a=1:=x", "Found empty key in '=x'"},
      {"m=#BINDATA#9:ab", "Length encoding exceeds actual string"},
      {"m=#BINDATA#x:ab", "Could not parse length in 'x'"},
      {"m=#BINDATA#12", "Could not parse length in '12'"},
      // Negative and overflowing counts are refused.
      {"m=#BINDATA#-3:abc", "Could not parse length in '-3'"},
      {"m=#BINDATA#4294967299:abc", "Could not parse length in '4294967299'"},
  };
  for (const auto& c : kCases) {
    absl::StatusOr<OptionList> result = ParseOptionsWithStatus(c.text, ':');
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(std::string(result.status().message()), HasSubstr(c.message));
  }
  // The unchecked form takes the same malformed text but has no status to return, so it must die
  // with the same wording.
  EXPECT_DEATH(ParseOptions("=x", ':'), "Found empty key in '=x'");
  EXPECT_DEATH(ParseOptions("m=#BINDATA#9:ab", ':'), "exceeds");
}

TEST(RewriteOptionsTest, ReduceSetAndReplace) {
  // With both key sets empty every option is kept, yet the text is still rewritten: a value
  // holding an equals sign comes back quoted.
  EXPECT_EQ(ReduceOptionsString("k=a=b", ':', {}, {}), "k=\"a=b\"");
  // An option with an empty value is written as its bare key, so a= becomes a.
  EXPECT_EQ(ReduceOptionsString("a=:b=1:c=2", ':', {}, {"c"}), "a:b=1");
  // The first set names the keys to keep and the second those to drop; c is in both, and dropping
  // wins.
  EXPECT_EQ(ReduceOptionsString("a=1:b=2:c=3", ':', {"a", "c"}, {"c"}),
            "a=1");
  // A data item keeps its bytes and is never quoted.
  EXPECT_EQ(ReduceOptionsString("m=#BINDATA#3:a:b:x=1", ':', {"m"}, {}),
            "m=#BINDATA#3:a:b");

  // The new value is quoted for its comma even though the separator here is a colon, so the option
  // can still sit inside a comma-separated spec list.
  EXPECT_EQ(SetValuesInOptionsString("a=1:b", ':', {{"b", "x,y"}}),
            "a=1:b=\"x,y\"");
  // Setting an empty value writes a= with the equals sign, while the untouched b stays bare. A key
  // that is absent from the text, like z below, is not added.
  EXPECT_EQ(SetValuesInOptionsString("a=1:b", ':', {{"a", ""}}), "a=:b");
  EXPECT_EQ(SetValuesInOptionsString("a=1:b", ':', {{"z", "9"}}), "a=1:b");

  const std::map<std::string, std::string> replacements = {
      {"${x}", "X"}, {"1", "one"}};
  // The 1 inside the data item survives although 1 is to be replaced, since changing those bytes
  // would make the count wrong; the plain value of d does become one.
  EXPECT_EQ(ReplaceStringsInValues("a=${x}:b:c=#BINDATA#1:1:d=1", ":",
                                   replacements),
            "a=X:b:c=#BINDATA#1:1:d=one");
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"y", "a,b"}};
  // Replacements may also come as a vector of pairs, and quoting is decided after replacing: y
  // needs no quotes but a,b does.
  EXPECT_EQ(ReplaceStringsInValues("k=y", ":", pairs), "k=\"a,b\"");
  // The separator must be a single character, so a two-character one ends the process.
  EXPECT_DEATH(ReplaceStringsInValues("k=y", "::", pairs), "");
}

// A value that is already fully quoted needs nothing more. In ""a:b" the first two quotes close at
// once and leave the colon exposed, so it does. A data item is exempt whatever bytes it holds,
// because its count shields them.
TEST(RewriteOptionsTest, NeedsEscaping) {
  const struct {
    const char* value;
    bool escape;
  } kCases[] = {
      {"", false},         {"plain", false},    {"a,b", true},
      {"a=b", true},       {"a:b", true},       {"\"a:b\"", false},
      {"\"\"a:b\"", true}, {"#BINDATA#1:,", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NeedsEscaping(c.value, ':'), c.escape) << c.value;
  }
  // A colon matters only when it is the separator passed in.
  EXPECT_FALSE(NeedsEscaping("a:b", ';'));
}

// Pieces are appended after what the vector already holds, and empty pieces are skipped. In the
// data item the count of 2 covers the comma and the quote, so that quote does not open a quoted
// stretch that would swallow X/x.
TEST(SplitTest, SpecLists) {
  std::vector<std::string> pieces = {"kept"};
  SplitArguments("A/a:x=\"1,2\",,B/b,", ',', &pieces);
  EXPECT_THAT(pieces, ElementsAre("kept", "A/a:x=\"1,2\"", "B/b"));

  pieces.clear();
  SplitArguments("W/w:m=#BINDATA#2:,\",X/x", ',', &pieces);
  EXPECT_THAT(pieces, ElementsAre("W/w:m=#BINDATA#2:,\"", "X/x"));

  pieces.clear();
  SplitArguments("A/a:x=\"1,B/b", ',', &pieces);  // quote never closed
  EXPECT_THAT(pieces, ElementsAre("A/a:x=\"1,B/b"));

  // This result is sorted and free of duplicates, whereas GetComponentListFromString keeps the
  // order and the repeats of the text.
  EXPECT_THAT(GetComponentSpecs("B/b,A/a,B/b"), ElementsAre("A/a", "B/b"));
  std::vector<std::string> list;
  GetComponentListFromString("B/b,A/a,B/b", &list);
  EXPECT_THAT(list, ElementsAre("B/b", "A/a", "B/b"));
}

TEST(SplitTest, MalformedSpecListsGiveStatusOrStop) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"W/w:m=#BINDATA#3", "Found invalid #BINDATA# escape in 'W/w:m="},
      {"W/w:m=#BINDATA#three:abc", "Could not parse length in 'three'"},
      {"W/w:m=#BINDATA#-1:abc", "Could not parse length in '-1'"},
      {"W/w:m=#BINDATA#99:abc", "Length encoding exceeds actual string 'W/w"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> pieces = {"kept"};
    absl::Status status = SplitArgumentsWithStatus(c.text, ',', &pieces);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message));
    EXPECT_THAT(pieces, ElementsAre("kept"));  // untouched on failure
  }
  std::vector<std::string> pieces;
  EXPECT_DEATH(SplitArguments("W/w:m=#BINDATA#99:abc", ',', &pieces),
               "Length encoding exceeds actual string");
}

// The three flags, in order, drop empty pieces, turn a doubled quote into a single one, and strip
// the quotes around a quoted part. A quotation left open is logged as an error, but the remainder
// still comes back as the last piece.
TEST(SplitTest, SplitEscapedStringUsing) {
  EXPECT_THAT(SplitEscapedStringUsing("a,\"b,c\",,d", ",", true, false, false),
              ElementsAre("a", "\"b,c\"", "d"));
  EXPECT_THAT(SplitEscapedStringUsing("a,\"b,c\",,d", ",", false, false, true),
              ElementsAre("a", "b,c", "", "d"));
  EXPECT_THAT(SplitEscapedStringUsing("x\"\"y;z", ";", true, true, false),
              ElementsAre("x\"y", "z"));
  tools::LogCapture log;
  EXPECT_THAT(SplitEscapedStringUsing("a,\"b,c", ",", true, false, false),
              ElementsAre("a", "\"b,c"));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Unclosed quotation in 'a,\"b,c'"),
            1);
}

// The first slash divides a component's name from its short name, so A/b/c has the short name b/c.
// Without a slash the one name serves as both, which is why the id repeats it. Options are
// whatever follows the first separator, or empty if there is none.
TEST(ComponentIdTest, NamesOfSpecs) {
  EXPECT_EQ(GetComponentShortName("PreprocB2A:x=1", ':'), "PreprocB2A");
  EXPECT_EQ(GetComponentShortName("A/b/c:x=1", ':'), "b/c");
  EXPECT_EQ(GetComponentName("A/b:x=1", ':'), "A");
  EXPECT_EQ(GetComponentId("PreprocB2A:x=1", ':'), "PreprocB2A/PreprocB2A");
  EXPECT_EQ(GetComponentId("A/b:x=1", ':'), "A/b");
  EXPECT_EQ(GetComponentOptions("A/b:x=1:y", ':'), "x=1:y");
  EXPECT_EQ(GetComponentOptions("A/b", ':'), "");
  EXPECT_EQ(GetComponentShortNameWithStatus("A/:x", ':').status().message(),
            "The separator '/' is not followed by a short name in A/:x");
  EXPECT_DEATH(GetComponentShortName("A/:x", ':'),
               "The separator '/' is not followed by a short name in A/:x");
}

TEST(TodoTest, OverrideAndReduce) {
  // Each operation found among the keys is replaced where it stands; the others pass through.
  EXPECT_EQ(GetOverrideTodo("upp:b2a:lc", "b2a/b2a_v2"), "upp:b2a_v2:lc");
  EXPECT_EQ(GetOverrideTodo("a::b", "a//x:a/y"), "x:b");  // first pair wins
  // An empty pair between two colons is refused here, although an empty operation in the to-do
  // string itself is simply dropped, as the a::b case above shows.
  for (const char* bad : {"", "b2a", "b2a/", "a/x::b/y"}) {
    absl::StatusOr<std::string> result = GetOverrideTodoWithStatus("a", bad);
    EXPECT_THAT(std::string(result.status().message()),
                HasSubstr("Could not parse key-value list. Expected a string "
                          "of form: 'shortname1/replace1:shortname2/"
                          "replace2:...' but got "))
        << bad;
  }
  EXPECT_DEATH(GetOverrideTodo("a", "b2a"), "Could not parse key-value list");

  // The result follows the order of the spec list, not that of the requested operations.
  EXPECT_EQ(ReduceComponentList("A/a,B/b:x=1,C/c", "c:a"), "A/a,C/c");
  // When two specs share a short name, the first one is taken.
  EXPECT_EQ(ReduceComponentList("A/a:v=1,A/a:v=2", "a"), "A/a:v=1");
  EXPECT_EQ(ReduceComponentListWithStatus("A/a,B/b:x=1,C/c", "a:d")
                .status()
                .message(),
            "Could not find component specs for operations: 'd' while "
            "parsing component specs: A/a,B/b:x=1,C/c");
  EXPECT_DEATH(ReduceComponentList("A/a,B/b:x=1,C/c", "a:d"),
               "Could not find component specs for operations: 'd'");
}

// A successful merge replaces the old contents of the output. The same spec may appear in both
// sets, but one short name with two different specs fails, whether they come from different sets
// or from the same one.
TEST(SpecSetTest, MergeAndValidate) {
  std::set<std::string> out = {"old"};
  EXPECT_TRUE(MergeComponentSets({"A/a", "B/b:x=1"}, {"B/b:x=1", "C/c"}, &out));
  EXPECT_THAT(out, ElementsAre("A/a", "B/b:x=1", "C/c"));
  tools::LogCapture log;
  EXPECT_FALSE(MergeComponentSets({"A/a"}, {"B/a"}, &out));
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Reused short_name has different spec: a"),
            1);
  EXPECT_FALSE(MergeComponentSets({"A/a:x=1", "A/a:x=2"}, {}, &out));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Double inclusion of short_name: a"),
            1);
  EXPECT_THAT(out, ElementsAre("A/a", "B/b:x=1", "C/c"));  // untouched

  // Empty operations are ignored. The calls after it fail for a spec without a name before the
  // slash, for a short name shared by two specs, and for an operation that no spec provides.
  EXPECT_TRUE(HasValidComponentSpecs({"A/a", "B/b:x=1"}, "a::b"));
  EXPECT_FALSE(HasValidComponentSpecs({"A/a", "/b"}, "a"));
  EXPECT_FALSE(HasValidComponentSpecs({"A/a:x=1", "B/a"}, "a"));
  EXPECT_FALSE(HasValidComponentSpecs({"A/a"}, "a:z"));
  EXPECT_EQ(log.Count(google::GLOG_WARNING,
                      "WARNING: Did not find component spec for operation "
                      "'z'"),
            1);
}

// The count tells where the data ends, so the masking resumes right after it and handles several
// items in one spec. A count larger than the remaining text ends the process.
TEST(MiscTest, BinEscapedSpecAndVariables) {
  EXPECT_EQ(BinEscapedSpec("W/w:model=#BINDATA#5:abcde:x=1"),
            "W/w:model=#BINDATA#<...>:x=1");
  EXPECT_EQ(BinEscapedSpec("W/w:a=#BINDATA#1:x:b=#BINDATA#2:yz"),
            "W/w:a=#BINDATA#<...>:b=#BINDATA#<...>");
  EXPECT_EQ(BinEscapedSpec("W/w:x=1"), "W/w:x=1");
  EXPECT_DEATH(BinEscapedSpec("W/w:m=#BINDATA#7:ab"),
               "Length encoding exceeds actual string 'W/w:m=#BINDATA#7:ab'");

  std::set<std::string> all = {"z"};
  // The return value holds just the variables of this text, while the set passed in keeps its z
  // and gains them too. A name starting with a digit and a brace left open do not count as
  // variables.
  EXPECT_THAT(GetVariables("a=${x}:b=pre${y}post:c=${1bad}:d=${open", &all),
              ElementsAre("x", "y"));
  EXPECT_THAT(all, ElementsAre("x", "y", "z"));
  EXPECT_TRUE(HasVariables("a=${x-1}"));
  EXPECT_FALSE(HasVariables("a=$x:b=${}"));
}

}  // namespace
}  // namespace ComponentUtilities
}  // namespace nlp
