// What an executable of a pipeline was compiled for: a device type (the name
// of the driver that can run it), a device architecture and an inference type.
// Written as text "device_type:device_arch:inference_type", for example
// "tflite:cpu:float".
#ifndef TOLVANE_DEVICE_INFERENCE_TARGET_H_
#define TOLVANE_DEVICE_INFERENCE_TARGET_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/inference/pipeline_generated.h"

namespace tolvane {
namespace device {
namespace inference {

enum class InferenceType : uint8_t {
  kFloat = 0,
  kFixed = 1,
  kMixed = 2,
  kFloat16 = 3,
};

// "float", "fixed" (also "quint" and "quint8"), "mixed", "float16"; exact and
// case-sensitive. Anything else is InvalidArgument "Invalid inference type
// '<text>'; expected fixed|float|mixed".
absl::StatusOr<InferenceType> ParseInferenceType(absl::string_view text);
// The name of the code; "unknown" for other codes.
const char* InferenceTypeString(InferenceType type);

struct Target {
  // Always succeeds.
  static absl::StatusOr<Target> FromParts(std::string device_type, std::string device_arch,
                                          InferenceType inference_type);
  // Three non-empty ":"-separated fields; otherwise InvalidArgument "Target
  // not valid; expect device_type:device_arch:inference_type, got '<text>'".
  static absl::StatusOr<Target> FromString(absl::string_view text);
  // A null table is InvalidArgument "No target specified"; absent fields read
  // as "", "" and float.
  static absl::StatusOr<Target> FromDef(const TargetDef* def);

  static bool Equal(const Target& a, const Target& b);
  // False for a null table.
  static bool Equal(const Target& a, const TargetDef* b);

  std::string ToString() const;

  std::string device_type;
  std::string device_arch;
  InferenceType inference_type = InferenceType::kFloat;
};
std::ostream& operator<<(std::ostream& os, const Target& target);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_TARGET_H_
