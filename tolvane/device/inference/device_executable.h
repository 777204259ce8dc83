// One executable of a pipeline after a device driver loaded it. A driver's
// executable class derives from it and adds what the device needs to run it;
// the base keeps what users read without knowing the driver: the loading
// driver, the target, the ExecutableDef table (in a file that keeps the
// pipeline's bytes alive) and each variant's edge attributes.
//
// Executables are built from pipelines loaded through pipeline_file.h, whose
// tables are checked: a target that does not build, or an edge without
// tensor attributes, stops the process here.
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_H_

#include <memory>
#include <vector>

#include "tolvane/device/inference/pipeline_file.h"
#include "tolvane/device/inference/target.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

class DeviceDriver;

class DeviceExecutable {
 public:
  struct Variant {
    explicit Variant(const ExecutableVariantDef* def);

    const ExecutableVariantDef* def;
    std::vector<TensorAttr> input_attrs;   // one per input edge, in edge order
    std::vector<TensorAttr> output_attrs;  // one per output edge, in edge order
  };

  // `driver` outlives the executable; ownership of `file` passes in.
  DeviceExecutable(DeviceDriver* driver, std::unique_ptr<ExecutableFile> file);
  DeviceExecutable(const DeviceExecutable&) = delete;
  DeviceExecutable& operator=(const DeviceExecutable&) = delete;
  virtual ~DeviceExecutable();

  DeviceDriver* driver() const { return driver_; }
  const Target& target() const { return target_; }
  const ExecutableDef* def() const { return def_; }
  const std::vector<Variant>& variants() const { return variants_; }

 private:
  DeviceDriver* const driver_;
  Target target_;
  std::unique_ptr<ExecutableFile> file_;
  const ExecutableDef* def_;
  std::vector<Variant> variants_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_H_
