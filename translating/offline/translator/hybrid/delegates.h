// Accelerator delegates a model's parameters may ask for. Neither is available in
// this system: both hooks refuse, so a model asking for one does not load.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DELEGATES_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DELEGATES_H_

#include "absl/status/status.h"
#include "tensorflow/lite/interpreter.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {

// Unavailable "Binary built without Quillon delegate."; the interpreter is
// not touched.
absl::Status DelegateToQuillon(tflite::Interpreter* interpreter, const QuillonParams& params);
// Unavailable "Binary built without CoreML delegate"; the interpreter is
// not touched.
absl::Status DelegateToCoreML(tflite::Interpreter* interpreter, const CoreMLParams& params);

// The hook of the parameters' `delegate` choice, OK when it holds none.
absl::Status ApplyDelegate(tflite::Interpreter* interpreter, const InferenceParams& params);

}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_DELEGATES_H_
