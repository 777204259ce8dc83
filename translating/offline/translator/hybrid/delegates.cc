/*
 * Routes a model's delegate choice to the matching hook and hands the hook's status back
 * unchanged, so choosing either delegate ends in an Unavailable error.
 */
#include "translating/offline/translator/hybrid/delegates.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

absl::Status DelegateToQuillon(tflite::Interpreter*, const QuillonParams&) {
  return absl::UnavailableError("Binary built without Quillon delegate.");
}

absl::Status DelegateToCoreML(tflite::Interpreter*, const CoreMLParams&) {
  return absl::UnavailableError("Binary built without CoreML delegate");
}

absl::Status ApplyDelegate(tflite::Interpreter* interpreter, const InferenceParams& params) {
  switch (params.delegate_case()) {
    case InferenceParams::kQuillonParams:
      return DelegateToQuillon(interpreter, params.quillon_params());
    case InferenceParams::kCoremlParams:
      return DelegateToCoreML(interpreter, params.coreml_params());
    // With no delegate chosen the interpreter is left untouched and OK is returned, so the caller
    // goes on with its set-up.
    case InferenceParams::DELEGATE_NOT_SET:
      break;
  }
  return absl::OkStatus();
}

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
