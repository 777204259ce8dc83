/*
 * Builds the driver-independent part of a loaded executable by reading its target and copying each
 * variant's edge attributes out of the file's tables.
 */
#include "tolvane/device/inference/device_executable.h"

#include <glog/logging.h>

namespace tolvane {
namespace device {
namespace inference {
namespace {

std::vector<TensorAttr> EdgeAttrs(
    const flatbuffers::Vector<flatbuffers::Offset<ExecutableEdgeDef>>* edges) {
  std::vector<TensorAttr> attrs;
  // An absent edge list counts as no edges.
  if (edges == nullptr) return attrs;
  attrs.reserve(edges->size());
  for (const ExecutableEdgeDef* edge : *edges) {
    CHECK(edge->attr() != nullptr) << "edge->attr() != nullptr (pipelines are checked on load)";
    attrs.emplace_back(*edge->attr());
  }
  return attrs;
}

Target TargetOf(const ExecutableDef* def) {
  absl::StatusOr<Target> target = Target::FromDef(def->target());
  CHECK(target.ok()) << target.status();
  return *std::move(target);
}

}  // namespace

DeviceExecutable::Variant::Variant(const ExecutableVariantDef* def)
    : def(def), input_attrs(EdgeAttrs(def->inputs())), output_attrs(EdgeAttrs(def->outputs())) {}

// Members are initialized in the order they are declared: the target is read from `file` before it
// is moved away, and def_ from file_ afterwards. Reordering the fields would read through a null
// pointer.
DeviceExecutable::DeviceExecutable(DeviceDriver* driver, std::unique_ptr<ExecutableFile> file)
    : driver_(driver), target_(TargetOf(file->root())), file_(std::move(file)), def_(file_->root()) {
  // This leaves variants_ empty, which DeviceExecutableSet::Create refuses.
  if (def_->variants() == nullptr) return;
  variants_.reserve(def_->variants()->size());
  for (const ExecutableVariantDef* variant : *def_->variants()) variants_.emplace_back(variant);
}

DeviceExecutable::~DeviceExecutable() = default;

}  // namespace inference
}  // namespace device
}  // namespace tolvane
