// The executables loaded for one pipeline executable (one per driver that
// serves the requested placements), with what the rest of the runtime reads
// without caring which driver runs: the input and output edges and their
// tensor attributes, the state edges (an output fed back into an input at the
// next step), the classification of the edges (ExecutableEdgeMap) and the
// dispatch strides that every executable of the set supports.
//
// All executables of a set are one pipeline executable compiled for several
// targets; the edges are taken from the first variant of the first
// executable. Create refuses a set whose executables disagree with those
// edges in any variant (edge counts), an executable without variants, and
// dispatch strides below 0 or above kMaxDispatchStride, so dispatches can
// index every variant's attributes by edge.
//
// Immutable after Create; read from any thread without locks. Always owned
// through std::shared_ptr (a fence's resource set may hold it).
#ifndef TOLVANE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_SET_H_
#define TOLVANE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_SET_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/inference/buffer.h"
#include "tolvane/device/inference/device_driver.h"
#include "tolvane/device/inference/device_executable.h"
#include "tolvane/device/inference/tensor_attr.h"

namespace tolvane {
namespace device {
namespace inference {

struct ExecutableEdge {
  const ExecutableEdgeDef* def;
  TensorAttr attr;

  // The edge's name ("" when absent).
  absl::string_view name() const;
};

struct ExecutableStateEdge {
  int32_t input;
  const ExecutableEdge* input_edge;
  int32_t output;
  const ExecutableEdge* output_edge;
};

struct ExecutableEdgeMap {
  using IndexList = absl::InlinedVector<int32_t, 16>;
  using AxisList = absl::InlinedVector<std::pair<int32_t, int32_t>, 16>;

  // The axis of the first strided entry for `output`, if any.
  std::optional<int32_t> GetOutputDispatchStrideAxis(int32_t output) const;

  IndexList general_inputs;
  IndexList general_outputs;
  AxisList strided_inputs;   // (input index, axis)
  AxisList strided_outputs;  // (output index, axis)
  IndexList state_inputs;
  IndexList state_outputs;
};

// The position of the first edge named `name`, or -1.
int32_t FindIndexOfEdge(const std::vector<ExecutableEdge>& edges, absl::string_view name);

class DeviceExecutableSet : public Resource {
 public:
  // Strides above this are refused: the stride bitmap has one bit per stride.
  static constexpr int32_t kMaxDispatchStride = 4096;

  class CtorKey {
   private:
    friend class DeviceExecutableSet;
    CtorKey() = default;
  };

  DeviceExecutableSet(CtorKey, std::string name,
                      std::vector<std::unique_ptr<DeviceExecutable>> executables);
  ~DeviceExecutableSet() override;

  // InvalidArgument "One or more executables required"; "Executable <name>
  // has no variants"; "Executable <name> variant <v> has dispatch stride <s>;
  // expected 0 to 4096"; "Executable <name> variant <v> has <n> input (or
  // output) edges; expected <m>"; NotFound "State edge input '<name>' not
  // found on pipeline <set>" (or "State edge output").
  static absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> Create(
      std::vector<std::unique_ptr<DeviceExecutable>> executables);

  // The first executable; the placement is not consulted. NotFound "Unable to
  // find a registered executable for the given placement in set <name>".
  absl::StatusOr<DeviceExecutable*> Find(const DevicePlacement& placement) const;
  // The first executable of `driver`. NotFound "Unable to find a registered
  // executable for the given device in set <name>".
  absl::StatusOr<DeviceExecutable*> Find(const DeviceDriver* driver) const;

  const std::string& name() const { return name_; }
  const std::vector<ExecutableEdge>& inputs() const { return inputs_; }
  const std::vector<ExecutableEdge>& outputs() const { return outputs_; }
  const std::vector<ExecutableStateEdge>& state_edges() const { return state_edges_; }
  const ExecutableEdgeMap& edge_map() const { return edge_map_; }
  const std::vector<uint32_t>& supported_dispatch_strides() const {
    return supported_dispatch_strides_;
  }
  bool SupportsDispatchStride(int32_t stride) const;
  const std::vector<std::unique_ptr<DeviceExecutable>>& executables() const { return executables_; }

  // {"name": "enc", "inputs": [{"name": "in", "graphNodeName": "x", "attr":
  // {...}}], "outputs": [...], "state_edges": [{"input": 1, "output": 0}],
  // "executables": [{"target": "fake:cpu:float"}]}
  void SerializeDebugJson(std::ostream& os) const;

 private:
  absl::Status PopulateEdges(const ExecutableVariantDef* variant);
  void PopulateEdgeMap();

  std::string name_;
  std::vector<ExecutableEdge> inputs_;
  std::vector<ExecutableEdge> outputs_;
  std::vector<ExecutableStateEdge> state_edges_;
  ExecutableEdgeMap edge_map_;
  std::vector<uint32_t> supported_dispatch_strides_;
  std::vector<std::unique_ptr<DeviceExecutable>> executables_;
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_SET_H_
