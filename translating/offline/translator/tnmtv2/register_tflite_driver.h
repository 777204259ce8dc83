// Makes sure, once per process, that the inference runtime can run
// TensorFlow Lite models: registers the "tflite" device driver with the
// built-in operators, the XNNPACK delegate and the custom operator
// "RandomUniform". The neural translator calls it (with 1 kernel thread)
// each time it initializes.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_TNMTV2_REGISTER_TFLITE_DRIVER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_TNMTV2_REGISTER_TFLITE_DRIVER_H_

#include "tolvane/device/inference/device_driver_registry.h"

namespace translating {
namespace offline {
namespace translator {
namespace tnmtv2 {

// Runs at most once per process: a later call, whatever its thread count,
// returns at once; a concurrent one waits for the first. Registers nothing
// when a driver named "tflite" is already registered. A failure to register
// ends the process (it cannot happen after that check unless another thread
// registers the name in between).
void RegisterTfliteDriver(int tflite_kernel_threads);

// The body, on any registry and without the once flag: returns whether it
// registered the driver.
bool RegisterTfliteDriverIn(tolvane::device::inference::DeviceDriverRegistry* registry,
                            int tflite_kernel_threads);

}  // namespace tnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_TNMTV2_REGISTER_TFLITE_DRIVER_H_
