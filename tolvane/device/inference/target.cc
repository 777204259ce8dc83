/*
 * Converts targets between text, the flatbuffer table and the struct, and compares them. Text is
 * split into fields and its last field parsed, a table's strings are copied out, and both paths
 * end in FromParts, which checks nothing. Text input is therefore held to stricter rules than
 * table input: a target read from a table may print text that FromString rejects.
 */
#include "tolvane/device/inference/target.h"

#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Flatbuffers returns null for an absent string field. The view borrows the table's memory, so a
// caller that keeps the text must copy it.
absl::string_view StringOrEmpty(const flatbuffers::String* s) {
  return s == nullptr ? absl::string_view() : absl::string_view(s->c_str(), s->size());
}

}  // namespace

absl::StatusOr<InferenceType> ParseInferenceType(absl::string_view text) {
  if (text == "float") return InferenceType::kFloat;
  // The aliases are folded into one code, so "tflite:cpu:quint8" prints back as
  // "tflite:cpu:fixed".
  if (text == "fixed" || text == "quint" || text == "quint8") return InferenceType::kFixed;
  if (text == "mixed") return InferenceType::kMixed;
  if (text == "float16") return InferenceType::kFloat16;
  return absl::InvalidArgumentError(
      absl::StrCat("Invalid inference type '", text, "'; expected fixed|float|mixed"));
}

const char* InferenceTypeString(InferenceType type) {
  switch (type) {
    case InferenceType::kFloat:
      return "float";
    case InferenceType::kFixed:
      return "fixed";
    case InferenceType::kMixed:
      return "mixed";
    case InferenceType::kFloat16:
      return "float16";
  }
  // Reached when FromDef has cast a code that has no enumerator.
  return "unknown";
}

absl::StatusOr<Target> Target::FromParts(std::string device_type, std::string device_arch,
                                         InferenceType inference_type) {
  Target target;
  target.device_type = std::move(device_type);
  target.device_arch = std::move(device_arch);
  target.inference_type = inference_type;
  return target;
}

absl::StatusOr<Target> Target::FromString(absl::string_view text) {
  // SkipEmpty drops empty fields before the count: "::tflite:cpu::mixed:" has three, while
  // "tflite::float" has two and fails. The fields point into `text`, hence the string copies
  // below.
  const std::vector<absl::string_view> fields = absl::StrSplit(text, ':', absl::SkipEmpty());
  if (fields.size() != 3) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Target not valid; expect device_type:device_arch:inference_type, got '", text, "'"));
  }
  absl::StatusOr<InferenceType> type = ParseInferenceType(fields[2]);
  if (!type.ok()) return type.status();
  return FromParts(std::string(fields[0]), std::string(fields[1]), *type);
}

absl::StatusOr<Target> Target::FromDef(const TargetDef* def) {
  if (def == nullptr) return absl::InvalidArgumentError("No target specified");
  return FromParts(std::string(StringOrEmpty(def->device_type())),
                   std::string(StringOrEmpty(def->device_arch())),
                   static_cast<InferenceType>(def->inference_type()));
}

bool Target::Equal(const Target& a, const Target& b) {
  return a.device_type == b.device_type && a.device_arch == b.device_arch &&
         a.inference_type == b.inference_type;
}

bool Target::Equal(const Target& a, const TargetDef* b) {
  if (b == nullptr) return false;
  // Absent strings compare as "", the same reading as in FromDef, but without building a Target.
  return a.device_type == StringOrEmpty(b->device_type()) &&
         a.device_arch == StringOrEmpty(b->device_arch()) &&
         a.inference_type == static_cast<InferenceType>(b->inference_type());
}

std::string Target::ToString() const {
  return absl::StrCat(device_type, ":", device_arch, ":", InferenceTypeString(inference_type));
}

std::ostream& operator<<(std::ostream& os, const Target& target) {
  return os << target.ToString();
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
