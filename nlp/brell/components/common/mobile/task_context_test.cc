/*
 * Checks how stored text turns into typed values and how a task spec is copied into a context. The
 * value tests set one text, or none, and compare Get with the default. The spec tests share
 * SpecWithInputParts, whose argument selects the accepted case, the skipped input or the refused
 * one. The last test covers the spec message itself, down to its bytes.
 */
#include "nlp/brell/components/common/mobile/task_context.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace nlp_brell {
namespace mobile {
namespace {

TEST(TaskContextTest, IntegerValuesParseOrGiveTheDefault) {
  struct Case {
    const char* value;  // null: absent
    int expected;
  };
  // The prefix selects the base: "0x10" is 16 and "010" is octal 8. Surrounding spaces are
  // accepted, trailing letters are not. 4294967296 is 2^32, too large for a 32-bit int, so it
  // gives the default 7 instead of a wrapped 0.
  const Case kCases[] = {{"0x10", 16}, {"010", 8},        {" 12 ", 12},
                         {"12a", 7},   {"", 7},           {"4294967296", 7},
                         {nullptr, 7}};
  for (const Case& c : kCases) {
    // A fresh context for each case keeps the absent case from seeing an earlier value.
    TaskContext context;
    if (c.value != nullptr) context.SetParameter("n", c.value);
    EXPECT_EQ(context.Get("n", 7), c.expected)
        << (c.value ? c.value : "(absent)");
  }
}

TEST(TaskContextTest, BoolValuesAreTrueOnlyForExactlyTrue) {
  struct Case {
    const char* value;  // null: absent
    bool default_value;
    bool expected;
  };
  // Null and "" return the default true, while "false" overrides it. The near misses, such as
  // "True" and "true " with its trailing space, have the default false.
  const Case kCases[] = {
      {"true", false, true},   {"True", false, false}, {"TRUE", false, false},
      {"1", false, false},     {"yes", false, false},  {"true ", false, false},
      {nullptr, true, true},   {"", true, true},       {"false", true, false},
  };
  for (const Case& c : kCases) {
    TaskContext context;
    if (c.value != nullptr) context.SetParameter("b", c.value);
    EXPECT_EQ(context.Get("b", c.default_value), c.expected)
        << (c.value ? c.value : "(absent)");
  }
}

TEST(TaskContextTest, TextAndFloatValues) {
  TaskContext context;
  context.SetParameter("empty", "");
  context.SetParameter("f", "0.25");
  context.SetParameter("bad", "x");
  // A literal picks the const char* overload. Without that overload it would convert to bool in
  // preference to std::string, and the text would be read as a flag.
  EXPECT_EQ(context.Get("empty", "x"), "");
  EXPECT_EQ(context.Get("missing", "x"), "x");
  // 0.25 is a power of two and exact in binary, so plain equality is enough.
  EXPECT_EQ(context.Get("f", 1.0f), 0.25f);
  EXPECT_EQ(context.Get("bad", 1.0f), 1.0f);
  context.SetParameter("f", "later");
  EXPECT_EQ(context.Get("f", ""), "later");
  // The copy has maps of its own, so the write to it does not reach `context`.
  TaskContext copy = context;
  copy.SetParameter("f", "copy");
  EXPECT_EQ(context.Get("f", ""), "later");
}

// Builds a spec with a one-part "vocabulary" input, then a "network" input with `parts` parts,
// then "dims" twice with the values 1 and 2. The order matters: the vocabulary path is already set
// when the network input is refused.
TaskSpec SpecWithInputParts(int parts) {
  TaskSpec spec;
  TaskInput* first = spec.add_input();
  first->set_name("vocabulary");
  first->add_part()->set_file_path("vocab.txt");
  TaskInput* input = spec.add_input();
  input->set_name("network");
  for (int i = 0; i < parts; ++i) {
    input->add_part()->set_file_path("network-" + std::to_string(i));
  }
  for (const char* value : {"1", "2"}) {
    TaskSpec_Parameter* parameter = spec.add_parameter();
    parameter->set_name("dims");
    parameter->set_value(value);
  }
  return spec;
}

TEST(FillTaskContextFromSpecTest, InputsByTheirOnlyPartThenParameters) {
  TaskContext context;
  ASSERT_TRUE(FillTaskContextFromSpec(&context, SpecWithInputParts(1)));
  EXPECT_EQ(context.GetInputPath("vocabulary"), "vocab.txt");
  EXPECT_EQ(context.GetInputPath("network"), "network-0");
  EXPECT_EQ(context.Get("dims", ""), "2");  // the later value wins

  TaskContext without_part;
  ASSERT_TRUE(FillTaskContextFromSpec(&without_part, SpecWithInputParts(0)));
  EXPECT_EQ(without_part.GetInputPath("network"), "");
  EXPECT_EQ(without_part.Get("dims", ""), "2");

  EXPECT_FALSE(FillTaskContextFromSpec(nullptr, SpecWithInputParts(1)));
}

TEST(FillTaskContextFromSpecTest, SeveralPartsStopBeforeTheParameters) {
  TaskContext context;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FillTaskContextFromSpec(&context, SpecWithInputParts(2)));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Unsupported: TaskInput network has 2 > 1 files"));
  EXPECT_EQ(context.GetInputPath("vocabulary"), "vocab.txt");
  // The failing input returns before the parameter loop, so neither "dims" value is stored.
  EXPECT_TRUE(context.parameters().empty());
}

TEST(TaskSpecTest, RoundTripsAndRefusesNamelessEntries) {
  TaskSpec spec = SpecWithInputParts(1);
  spec.mutable_input(0)->add_extra_strings_3("kept");
  TaskSpec parsed;
  ASSERT_TRUE(parsed.ParseFromString(spec.SerializeAsString()));
  EXPECT_EQ(parsed.SerializeAsString(), spec.SerializeAsString());
  EXPECT_EQ(parsed.input(0).extra_strings_3(0), "kept");

  TaskSpec nameless_parameter = spec;
  nameless_parameter.add_parameter()->set_value("no name");
  // The name is a required field. Partial serialization writes the entry without it, and the parse
  // then refuses the bytes.
  EXPECT_FALSE(parsed.ParseFromString(nameless_parameter.SerializePartialAsString()));

  TaskSpec nameless_input = spec;
  nameless_input.add_input();
  EXPECT_FALSE(parsed.ParseFromString(nameless_input.SerializePartialAsString()));

  // Parameters are groups (field 3), written before the inputs (field 6).
  TaskSpec one;
  TaskSpec_Parameter* p = one.add_parameter();
  p->set_name("a");
  p->set_value("b");
  one.add_input()->set_name("i");
  // A tag is the field number times 8 plus the wire type: 0x1B opens group 3 and 0x1C closes it,
  // 0x22 and 0x2A are the length-delimited fields 4 and 5, and 0x32 is field 6 with 3 bytes of
  // content. The literals are split because "\x01a" would read the letter as another hex digit.
  EXPECT_EQ(one.SerializeAsString(),
            std::string("\x1B\x22\x01" "a" "\x2A\x01" "b" "\x1C\x32\x03\x0A\x01" "i",
                        13));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
