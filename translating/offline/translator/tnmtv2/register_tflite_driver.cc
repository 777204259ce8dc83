/*
 * Puts a TensorFlow Lite driver into a device driver registry, with a resolver that knows the
 * built-in operators and one custom operator. The inner function does the work on whichever
 * registry it is given; the outer one runs it on the shared registry under a once flag.
 */
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

#include <memory>
#include <mutex>
#include <utility>

#include "absl/strings/str_cat.h"
#include "nlp/vesk/base/quiet_fatal.h"
#include "tensorflow/lite/kernels/register.h"
#include "tolvane/device/inference/driver/tflite/tflite_driver.h"
#include "tolvane/device/ops/random_uniform.h"

namespace translating {
namespace offline {
namespace translator {
namespace tnmtv2 {

bool RegisterTfliteDriverIn(tolvane::device::inference::DeviceDriverRegistry* registry,
                            int tflite_kernel_threads) {
  // The driver already there is kept as it is, and the thread count passed here has no effect.
  if (registry->HasDriver(tolvane::device::inference::kTfliteDriverName)) return false;
  auto resolver = std::make_shared<tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
  // This has to happen before the conversion below: AddCustom belongs to the mutable resolver, not
  // to the tflite::OpResolver base.
  resolver->AddCustom("RandomUniform", tolvane::ops::Register_RANDOM_UNIFORM(), 1);
  std::shared_ptr<tflite::OpResolver> op_resolver = std::move(resolver);
  const absl::Status status = tolvane::device::inference::RegisterTfliteDriver(
      std::move(op_resolver), tflite_kernel_threads, registry);
  VESK_QUIET_CHECK(status.ok(),
                   absl::StrCat("tolvane::device::inference::RegisterTfliteDriver( "
                                "std::move(op_resolver), tflite_kernel_threads) is OK ",
                                status.ToString()));
  return true;
}

void RegisterTfliteDriver(int tflite_kernel_threads) {
  static std::once_flag once;
  std::call_once(once, [tflite_kernel_threads] {
    RegisterTfliteDriverIn(tolvane::device::inference::DeviceDriverRegistry::Get(),
                           tflite_kernel_threads);
  });
}

}  // namespace tnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
