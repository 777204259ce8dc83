/*
 * Pins down how spec text is split, normalized, queried, changed and rejected. Most tests build a
 * spec from a literal and compare the accessors with fixed strings, so a change to quoting, option
 * order or message wording shows up here. Tables cover the id forms, boolean words and malformed
 * inputs; the client and worker tests also fix where the presence of a key counts rather than its
 * value. The last test runs the same bad iteration through Validate() and through construction,
 * which must end the process.
 */
#include "nlp/components/component_spec.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each row gives the input, then the expected parts and rebuilt text. In "T/s:b=2:iteration=1:a=1"
// the component options keep their order, b before a, and the reserved iteration moves to the end.
// In k=a=b only the first '=' separates, so the value a=b comes back quoted.
TEST(ComponentSpecTest, IdsAndNormalizedText) {
  const struct {
    const char* text;
    const char* name;
    const char* short_name;
    const char* id;
    const char* options;
    const char* spec;
  } kCases[] = {
      {"PreprocB2A/b2a", "PreprocB2A", "b2a", "PreprocB2A/b2a", "",
       "PreprocB2A/b2a"},
      {"A/b/c:x=1", "A", "b/c", "A/b/c", "x=1", "A/b/c:x=1"},
      {"Type", "Type", "", "Type/", "", "Type/"},
      {"", "", "", "", "", ""},
      {"PreprocLowercaser/lc:activate_languages=", "PreprocLowercaser", "lc",
       "PreprocLowercaser/lc", "activate_languages",
       "PreprocLowercaser/lc:activate_languages"},
      {"T/s:b=2:iteration=1:a=1", "T", "s", "T/s", "b=2:a=1",
       "T/s:b=2:a=1:iteration=1"},
      {"T/s:client_name=c1:mode=annotate", "T", "s", "T/s", "mode=annotate",
       "T/s:mode=annotate:client_name=c1"},
      {"T/s:k=a=b:itinerary=\"x:s\"", "T", "s", "T/s", "k=\"a=b\"",
       "T/s:k=\"a=b\":itinerary=\"x:s\""},
  };
  for (const auto& c : kCases) {
    const ComponentBaseSpec spec(c.text);
    EXPECT_EQ(spec.GetName(), c.name) << c.text;
    EXPECT_EQ(spec.GetShortName(), c.short_name) << c.text;
    EXPECT_EQ(spec.GetId(), c.id) << c.text;
    EXPECT_EQ(spec.GetOptions(), c.options) << c.text;
    // GetSpec() builds its text on each call and spec_text() returns the stored copy; for an
    // unchanged base spec both must agree.
    EXPECT_EQ(spec.GetSpec(), c.spec) << c.text;
    EXPECT_EQ(spec.spec_text(), c.spec) << c.text;
  }
}

TEST(ComponentSpecTest, ReservedOptionsAreKeptApart) {
  const ComponentBaseSpec spec("T/s:client_name=c1:mode=annotate:cell");
  EXPECT_EQ(spec.GetValue("mode"), "annotate");
  EXPECT_TRUE(spec.HasValue("mode"));
  // An empty value alone would not prove absence, hence the HasValue() check that follows.
  EXPECT_EQ(spec.GetValue("client_name"), "");
  EXPECT_FALSE(spec.HasValue("client_name"));
  EXPECT_EQ(spec.GetReservedValue("client_name"), "c1");
  EXPECT_TRUE(spec.HasReservedValue("cell"));
  EXPECT_EQ(spec.GetReservedValue("cell"), "");
  EXPECT_FALSE(spec.HasReservedValue("jobname"));
  // Adding or removing a reserved key means changing this count.
  EXPECT_EQ(ComponentBaseSpec::reserved_keys().size(), 15u);
}

TEST(ComponentSpecTest, ItineraryAndSequentialTests) {
  // The quotes keep the itinerary one value; its elements x, s, y, s take positions 0 to 3, and
  // the short name s matches twice.
  const ComponentWorkerSpec worker(
      "T/s:iteration=1:is_sequential:itinerary=\"x:s:y:s\"");
  EXPECT_EQ(worker.iteration(), 1);
  EXPECT_EQ(worker.first_itinerary_position(), 1);
  EXPECT_EQ(worker.last_itinerary_position(), 3);
  EXPECT_TRUE(worker.HasReservedValue("is_sequential"));
  EXPECT_TRUE(worker.IsSequentialComponent());
  EXPECT_TRUE(worker.IsStartCondition());
  // The last match is at 3 and the iteration is 1.
  EXPECT_FALSE(worker.IsEndCondition());
  EXPECT_FALSE(worker.IsFinalIteration());  // four elements

  // An empty element is not counted.
  const ComponentWorkerSpec by_type("T/s:is_sequential:itinerary=\"x::T\"");
  // The match is by type name, T, and the gap between the colons takes no position.
  EXPECT_EQ(by_type.first_itinerary_position(), 1);
  EXPECT_EQ(by_type.last_itinerary_position(), 1);
  EXPECT_FALSE(by_type.IsStartCondition());  // iteration 0
  const ComponentWorkerSpec final_one(
      "T/s:is_sequential:iteration=1:itinerary=\"x::T\"");
  // Two elements remain after the gap is skipped, which equals iteration 1 plus 1.
  EXPECT_TRUE(final_one.IsFinalIteration());
  EXPECT_TRUE(final_one.IsEndCondition());

  // The worker reads the value, clients and services the presence.
  const char* kNo = "T/s:is_sequential=no";
  EXPECT_FALSE(ComponentWorkerSpec(kNo).IsSequentialComponent());
  EXPECT_TRUE(ComponentClientSpec(kNo).IsSequentialClient());
  EXPECT_TRUE(ComponentServiceSpec(kNo).IsSequentialService());
  EXPECT_FALSE(ComponentServiceSpec("T/s").IsSequentialService());
}

// Covers the letter case, a leading space, trailing punctuation, and the fallback to true for
// empty or unknown words.
TEST(ComponentSpecTest, BooleanWords) {
  const struct {
    const char* value;
    bool result;
  } kCases[] = {
      {"1", true},      {"y", true},      {"YES", true},  {"True", true},
      {"0", false},     {"n", false},     {"N", false},   {"No", false},
      {"FALSE", false}, {" false", false}, {"false!", false},
      {"", true},       {"maybe", true},
  };
  for (const auto& c : kCases) {
    // Quoting the value lets the empty string and the leading space go through the option parser
    // as part of the value.
    const ComponentWorkerSpec spec(
        std::string("T/s:is_final_itinerary=\"") + c.value + "\"");
    EXPECT_EQ(spec.IsFinalItinerary(), c.result) << c.value;
  }
}

TEST(ComponentSpecTest, ClientServiceNames) {
  const ComponentClientSpec none("C/c");
  EXPECT_EQ(none.GetReservedValue("service_name"), "NONE");
  EXPECT_THAT(none.GetServiceNames(), ElementsAre("NONE"));
  EXPECT_EQ(none.spec_text(), "C/c");  // taken before the default
  EXPECT_EQ(none.GetSpec(), "C/c:service_name=NONE");

  const ComponentClientSpec named("C/c:service_name2=svc");
  EXPECT_THAT(named.GetServiceNames(), ElementsAre("svc"));
  // A name under service_name2 is enough to suppress the NONE default.
  EXPECT_FALSE(named.HasReservedValue("service_name"));

  EXPECT_TRUE(ComponentClientSpec("C/c:is_sequential:iteration=0")
                  .IsStartCondition());
  // The start test compares the iteration's text, so "00" does not count as "0".
  EXPECT_FALSE(ComponentClientSpec("C/c:is_sequential:iteration=00")
                   .IsStartCondition());
}

TEST(ComponentSpecTest, ReplaceValues) {
  ComponentBaseSpec spec("T/s:mode=annotate:iteration=1");
  spec.ReplaceValue("mode", "split");
  EXPECT_EQ(spec.GetSpec(), "T/s:mode=split:iteration=1");
  EXPECT_EQ(spec.spec_text(), "T/s:mode=split:iteration=1");
  // A key the spec lacks must not be added.
  spec.ReplaceValue("other", "x");
  EXPECT_EQ(spec.GetSpec(), "T/s:mode=split:iteration=1");
  // One call changes a reserved and a component option. The derived iteration has to follow, and
  // the comma makes the rebuilt text quote "a,b" while GetValue() returns it bare.
  spec.ReplaceValues({{"iteration", "4"}, {"mode", "a,b"}});
  EXPECT_EQ(spec.iteration(), 4);
  EXPECT_EQ(spec.GetValue("mode"), "a,b");
  EXPECT_EQ(spec.GetSpec(), "T/s:mode=\"a,b\":iteration=4");
}

// The rows cover a non-numeric iteration, an empty key, a negative data length, and a length of 20
// with only two characters behind it.
TEST(ComponentSpecTest, MalformedSpecsGiveStatusOrStop) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"T/s:iteration=abc", "Could not parse iteration 'abc' in spec "
                            "T/s:iteration=abc"},
      {"T/s:=x", "Found empty key in '=x'"},
      {"T/s:m=#BINDATA#-2:ab", "Could not parse length in '-2'"},
      {"T/s:m=#BINDATA#20:ab", "Length encoding exceeds actual string"},
  };
  for (const auto& c : kCases) {
    const absl::Status status = ComponentBaseSpec::Validate(c.text);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message));
  }
  // White space around the number and a minus sign are accepted, in validation and in construction
  // alike.
  EXPECT_TRUE(ComponentBaseSpec::Validate("T/s:iteration= -3 ").ok());
  EXPECT_EQ(ComponentBaseSpec("T/s:iteration= -3 ").iteration(), -3);
  // EXPECT_DEATH runs the statement in a child process and matches the pattern against its error
  // output, so the test itself survives.
  EXPECT_DEATH(ComponentBaseSpec("T/s:iteration=abc"),
               "Could not parse iteration 'abc' in spec T/s:iteration=abc");
}

}  // namespace
}  // namespace nlp
