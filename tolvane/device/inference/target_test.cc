/*
 * Checks the text form, the table form and the comparison of targets. The first test runs a list
 * of inputs through FromString and compares the status and, on success, the printed result. The
 * second starts from a flatbuffer table with no fields set, follows it through reading, printing
 * and comparing, then compares a fully specified target with parsed ones.
 */
#include "tolvane/device/inference/target.h"

#include <string>

#include "gtest/gtest.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

TEST(TargetTest, ParsesAndPrintsText) {
  // An entry holds either the expected text or the expected error, so successes and failures share
  // one loop.
  const struct {
    const char* text;
    absl::StatusOr<std::string> printed;  // ToString of the parsed target
  } kCases[] = {
      {"tflite:cpu:float", std::string("tflite:cpu:float")},
      {"tflite:cpu:quint8", std::string("tflite:cpu:fixed")},
      {"tflite:cpu:quint", std::string("tflite:cpu:fixed")},
      {"fake:gpu:float16", std::string("fake:gpu:float16")},
      {"::tflite:cpu::mixed:", std::string("tflite:cpu:mixed")},
      {"tflite::float",
       absl::InvalidArgumentError("Target not valid; expect "
                                  "device_type:device_arch:inference_type, got 'tflite::float'")},
      {"a:b:c:float", absl::InvalidArgumentError("Target not valid; expect "
                                                 "device_type:device_arch:inference_type, got "
                                                 "'a:b:c:float'")},
      {"tflite:cpu:int8",
       absl::InvalidArgumentError("Invalid inference type 'int8'; expected fixed|float|mixed")},
      {"tflite:cpu:Float",
       absl::InvalidArgumentError("Invalid inference type 'Float'; expected fixed|float|mixed")},
  };
  for (const auto& c : kCases) {
    absl::StatusOr<Target> target = Target::FromString(c.text);
    // Statuses compare by code and message, so a change of the error wording fails here. Once they
    // match, a parsed target implies that `printed` holds a value to dereference.
    ASSERT_EQ(target.status(), c.printed.status()) << c.text;
    if (target.ok()) {
      EXPECT_EQ(target->ToString(), *c.printed) << c.text;
    }
  }
  const Target parsed = *Target::FromString("tflite:cpu:float");
  EXPECT_EQ(parsed.device_type, "tflite");
  EXPECT_EQ(parsed.device_arch, "cpu");
  EXPECT_EQ(parsed.inference_type, InferenceType::kFloat);
  // The enum has a fixed underlying type, so 9 is a valid value although no enumerator has it.
  EXPECT_STREQ(InferenceTypeString(InferenceType{9}), "unknown");
}

TEST(TargetTest, FromDefAndComparisons) {
  flatbuffers::FlatBufferBuilder builder;
  // No field is passed, so both strings are absent and the type code is the default.
  builder.Finish(CreateTargetDef(builder));
  const TargetDef* empty = flatbuffers::GetRoot<TargetDef>(builder.GetBufferPointer());

  const Target from_empty = *Target::FromDef(empty);
  EXPECT_EQ(from_empty.ToString(), "::float") << "an empty arch prints two colons in a row";
  // Skipping empty fields leaves one field of "::float" where three are needed.
  EXPECT_FALSE(Target::FromString(from_empty.ToString()).ok());
  EXPECT_EQ(Target::FromDef(nullptr).status(), absl::InvalidArgumentError("No target specified"));

  EXPECT_TRUE(Target::Equal(from_empty, empty));
  EXPECT_FALSE(Target::Equal(from_empty, static_cast<const TargetDef*>(nullptr)));
  const Target cpu = *Target::FromParts("tflite", "cpu", InferenceType::kFixed);
  EXPECT_TRUE(Target::Equal(cpu, *Target::FromString("tflite:cpu:quint8")));
  EXPECT_FALSE(Target::Equal(cpu, *Target::FromString("tflite:cpu:float")));
  EXPECT_FALSE(Target::Equal(cpu, *Target::FromString("tflite:gpu:fixed")));
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
