/*
 * Builds the shared description of a group of executables and answers queries on it. Create works
 * in a fixed order: it checks variants and strides, takes the edges from the first variant,
 * compares every variant's edge counts with them, classifies the edges, and finally intersects the
 * strides. Each step relies on the ones before it, and a failure drops the half-built set. The
 * query methods then only read the result.
 */
#include "tolvane/device/inference/device_executable_set.h"

#include <algorithm>
#include <tuple>

#include "absl/strings/str_cat.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// An absent string field is a null pointer and reads as "". The view borrows the table's bytes, so
// it must not outlive the executable whose file holds them.
absl::string_view Text(const flatbuffers::String* s) {
  return s == nullptr ? absl::string_view() : absl::string_view(s->c_str(), s->size());
}

// The strides of an executable's variants as a bitmap of `bits` bits.
std::vector<uint32_t> StrideBitmap(const DeviceExecutable& executable, int32_t bits) {
  // Rounds up to whole 32-bit words. A largest stride of 40 needs 41 bits, so (41 + 31) / 32 gives
  // 2 words, and stride 40 sets bit 8 of word 1. Every stride must lie in 0 to bits - 1, or the
  // write below leaves the vector.
  std::vector<uint32_t> bitmap((bits + 31) / 32, 0);
  for (const DeviceExecutable::Variant& variant : executable.variants()) {
    const int32_t stride = variant.def->dispatch_stride();
    bitmap[stride / 32] |= 1u << (stride % 32);
  }
  return bitmap;
}

}  // namespace

absl::string_view ExecutableEdge::name() const { return Text(def->name()); }

std::optional<int32_t> ExecutableEdgeMap::GetOutputDispatchStrideAxis(int32_t output) const {
  // PopulateEdgeMap adds an output here at most once, so the first match is the only one.
  for (const auto& [index, axis] : strided_outputs) {
    if (index == output) return axis;
  }
  return std::nullopt;
}

// An edge without a name compares as "", so an empty `name` finds the first unnamed edge.
int32_t FindIndexOfEdge(const std::vector<ExecutableEdge>& edges, absl::string_view name) {
  for (size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].name() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

DeviceExecutableSet::DeviceExecutableSet(CtorKey, std::string name,
                                         std::vector<std::unique_ptr<DeviceExecutable>> executables)
    : name_(std::move(name)), executables_(std::move(executables)) {}

DeviceExecutableSet::~DeviceExecutableSet() = default;

absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> DeviceExecutableSet::Create(
    std::vector<std::unique_ptr<DeviceExecutable>> executables) {
  if (executables.empty()) return absl::InvalidArgumentError("One or more executables required");
  // This reference stays valid after the vector is moved into the set, since the move passes on
  // the pointers and leaves the executables where they are.
  const DeviceExecutable& first = *executables.front();
  // make_shared cannot call a private constructor, so the constructor is public and asks for a
  // CtorKey instead.
  auto set = std::make_shared<DeviceExecutableSet>(
      CtorKey(), std::string(Text(first.def()->name())), std::move(executables));

  // Every executable must have variants whose strides fit the bitmap and
  // whose edges match the set's, since dispatches index them by edge.
  int32_t max_stride = 0;
  for (const auto& executable : set->executables_) {
    const std::string name(Text(executable->def()->name()));
    if (executable->variants().empty()) {
      return absl::InvalidArgumentError(absl::StrCat("Executable ", name, " has no variants"));
    }
    for (size_t v = 0; v < executable->variants().size(); ++v) {
      const int32_t stride = executable->variants()[v].def->dispatch_stride();
      if (stride < 0 || stride > kMaxDispatchStride) {
        return absl::InvalidArgumentError(absl::StrCat("Executable ", name, " variant ", v,
                                                       " has dispatch stride ", stride,
                                                       "; expected 0 to ", kMaxDispatchStride));
      }
      // The maximum runs over all executables, so that their bitmaps have the same number of words
      // and can be combined word by word.
      max_stride = std::max(max_stride, stride);
    }
  }
  // Must follow the loop above, which has made sure that the first executable has a variant;
  // front() on an empty vector is undefined.
  TOLVANE_RETURN_IF_ERROR(set->PopulateEdges(first.variants().front().def));
  // A second pass is needed because the expected counts exist only once PopulateEdges has run. It
  // covers the first executable too, whose later variants may differ from its first.
  for (const auto& executable : set->executables_) {
    for (size_t v = 0; v < executable->variants().size(); ++v) {
      const DeviceExecutable::Variant& variant = executable->variants()[v];
      for (const auto& [count, expected, kind] :
           {std::make_tuple(variant.input_attrs.size(), set->inputs_.size(), "input"),
            std::make_tuple(variant.output_attrs.size(), set->outputs_.size(), "output")}) {
        if (count != expected) {
          return absl::InvalidArgumentError(
              absl::StrCat("Executable ", Text(executable->def()->name()), " variant ", v, " has ",
                           count, " ", kind, " edges; expected ", expected));
        }
      }
    }
  }
  // Needs the state edges that PopulateEdges collected.
  set->PopulateEdgeMap();

  // One more than the largest stride, because stride 0 has a bit of its own.
  const int32_t bits = max_stride + 1;
  set->supported_dispatch_strides_ = StrideBitmap(*set->executables_.front(), bits);
  // Strides are united within an executable and intersected across executables. With strides {1,
  // 4} in one and {1, 8} in another, the words are 18 and 258, and their AND is 2: only stride 1
  // remains. Visiting the first executable again changes nothing.
  for (const auto& executable : set->executables_) {
    const std::vector<uint32_t> strides = StrideBitmap(*executable, bits);
    for (size_t w = 0; w < strides.size(); ++w) set->supported_dispatch_strides_[w] &= strides[w];
  }
  return set;
}

absl::Status DeviceExecutableSet::PopulateEdges(const ExecutableVariantDef* variant) {
  if (variant->inputs() != nullptr) {
    for (const ExecutableEdgeDef* def : *variant->inputs()) {
      // The attributes can be dereferenced here because the DeviceExecutable constructor has
      // already stopped the process on an edge without them.
      inputs_.push_back({def, TensorAttr(*def->attr())});
    }
  }
  if (variant->outputs() != nullptr) {
    for (const ExecutableEdgeDef* def : *variant->outputs()) {
      outputs_.push_back({def, TensorAttr(*def->attr())});
    }
  }
  if (variant->state_edges() == nullptr) return absl::OkStatus();
  for (const ExecutableStateEdgeDef* edge : *variant->state_edges()) {
    const int32_t i = FindIndexOfEdge(inputs_, Text(edge->input()));
    if (i == -1) {
      return absl::NotFoundError(absl::StrCat("State edge input '", Text(edge->input()),
                                              "' not found on pipeline ", name_));
    }
    const int32_t o = FindIndexOfEdge(outputs_, Text(edge->output()));
    if (o == -1) {
      return absl::NotFoundError(absl::StrCat("State edge output '", Text(edge->output()),
                                              "' not found on pipeline ", name_));
    }
    // Stores pointers into inputs_ and outputs_, so both vectors must be complete by now: a later
    // push_back could reallocate them and leave the pointers dangling.
    state_edges_.push_back({i, &inputs_[i], o, &outputs_[o]});
  }
  return absl::OkStatus();
}

// Sorts each edge by two independent properties: having a stride axis (not -1) and taking part in
// a state edge. An edge with both is listed as strided and as state, and one with neither is
// general. For example, input 1 with axis 0 that is also fed by a state edge gives (1, 0) in
// strided_inputs and 1 in state_inputs.
void DeviceExecutableSet::PopulateEdgeMap() {
  auto classify = [this](const std::vector<ExecutableEdge>& edges, bool inputs,
                         ExecutableEdgeMap::AxisList* strided, ExecutableEdgeMap::IndexList* state,
                         ExecutableEdgeMap::IndexList* general) {
    for (size_t i = 0; i < edges.size(); ++i) {
      const int32_t index = static_cast<int32_t>(i);
      const int32_t axis = edges[i].def->dispatch_stride_axis();
      const bool is_strided = axis != -1;
      if (is_strided) strided->emplace_back(index, axis);
      // Asking whether some state edge uses the index, rather than walking the state edges, lists
      // an edge once even if several of them share it.
      const bool is_state = std::any_of(
          state_edges_.begin(), state_edges_.end(),
          [&](const ExecutableStateEdge& e) { return (inputs ? e.input : e.output) == index; });
      if (is_state) {
        state->push_back(index);
      } else if (!is_strided) {
        general->push_back(index);
      }
    }
  };
  classify(inputs_, true, &edge_map_.strided_inputs, &edge_map_.state_inputs,
           &edge_map_.general_inputs);
  classify(outputs_, false, &edge_map_.strided_outputs, &edge_map_.state_outputs,
           &edge_map_.general_outputs);
}

absl::StatusOr<DeviceExecutable*> DeviceExecutableSet::Find(const DevicePlacement&) const {
  if (executables_.empty()) {
    return absl::NotFoundError(absl::StrCat(
        "Unable to find a registered executable for the given placement in set ", name_));
  }
  return executables_.front().get();
}

absl::StatusOr<DeviceExecutable*> DeviceExecutableSet::Find(const DeviceDriver* driver) const {
  for (const auto& executable : executables_) {
    // Compares driver addresses, not names, so another driver of the same device type does not
    // match.
    if (executable->driver() == driver) return executable.get();
  }
  return absl::NotFoundError(
      absl::StrCat("Unable to find a registered executable for the given device in set ", name_));
}

bool DeviceExecutableSet::SupportsDispatchStride(int32_t stride) const {
  // The sign needs its own test: -1 / 32 is 0 and would pass the size check, and the shift below
  // would then be by -1, which is undefined. Strides past the last word are simply unsupported,
  // and those above the largest stride but within the last word read a zero bit.
  if (stride < 0 || static_cast<size_t>(stride / 32) >= supported_dispatch_strides_.size()) {
    return false;
  }
  return (supported_dispatch_strides_[stride / 32] >> (stride % 32)) & 1u;
}

void DeviceExecutableSet::SerializeDebugJson(std::ostream& os) const {
  auto edges = [&os](const std::vector<ExecutableEdge>& list) {
    os << "[";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) os << ", ";
      os << "{\"name\": \"" << list[i].name() << "\", \"graphNodeName\": \""
         << Text(list[i].def->graph_node_name()) << "\", \"attr\": ";
      list[i].attr.SerializeDebugJson(os);
      os << "}";
    }
    os << "]";
  };
  os << "{\"name\": \"" << name_ << "\", \"inputs\": ";
  edges(inputs_);
  os << ", \"outputs\": ";
  edges(outputs_);
  // The key is left out when there are no state edges, while the other lists are written even when
  // empty.
  if (!state_edges_.empty()) {
    os << ", \"state_edges\": [";
    for (size_t i = 0; i < state_edges_.size(); ++i) {
      if (i > 0) os << ", ";
      // These numbers are positions in the "inputs" and "outputs" arrays written above.
      os << "{\"input\": " << state_edges_[i].input << ", \"output\": " << state_edges_[i].output
         << "}";
    }
    os << "]";
  }
  os << ", \"executables\": [";
  for (size_t i = 0; i < executables_.size(); ++i) {
    if (i > 0) os << ", ";
    os << "{\"target\": \"" << executables_[i]->target().ToString() << "\"}";
  }
  os << "]}";
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
