/*
 * Holds the tensors through which a session exchanges values with its executables, and finds them
 * by name. Initialize must come first: it stores the executable set, picks an allocator and
 * creates a tensor for each input and output edge, the inputs going to feeds_ and the outputs to
 * fetches_. Until then both lists are empty, so lookups end in NotFound. Host reads and writes go
 * through the same lookups, which return pointers into these lists rather than copies.
 */
#include "tolvane/device/inference/inference_session_state.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "glog/logging.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Both flags are requested together. The allocator search and AllocateTensor share this constant,
// so the allocator is chosen for the same kind of memory that is later asked of it first.
constexpr MemoryType kDeviceVisibleHostMemory = MemoryType::kHostLocal | MemoryType::kDeviceVisible;

}  // namespace

// Copies the placements out of the span, so the caller's array need not outlive the session.
InferenceSessionState::InferenceSessionState(std::shared_ptr<DeviceManager> device_manager,
                                             std::string name,
                                             absl::Span<const DevicePlacement> placements)
    : device_manager_(std::move(device_manager)),
      name_(std::move(name)),
      placements_(placements.begin(), placements.end()) {}

InferenceSessionState::~InferenceSessionState() = default;

// Works once per session. The set is stored before any tensor is created, so a call that fails
// during allocation still counts as initialized, and a second call returns FailedPrecondition
// instead of appending to half-filled lists.
absl::Status InferenceSessionState::Initialize(
    std::shared_ptr<DeviceExecutableSet> executable_set) {
  if (executable_set_ != nullptr) {
    return absl::FailedPreconditionError(
        absl::StrCat("Session ", name_, " is already initialized"));
  }
  if (executable_set == nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("No executable set given for session ", name_));
  }
  executable_set_ = std::move(executable_set);
  // Finding no allocator for these placements is not an error; the session then runs on host
  // memory.
  absl::StatusOr<Allocator*> allocator = device_manager_->FindCompatibleAllocator(
      kDeviceVisibleHostMemory, BufferUsage::kAll, placements_);
  if (allocator.ok()) {
    allocator_ = *allocator;
  } else {
    VLOG(2) << "Unable to find compatible allocator for device-visible buffers; using host-only "
               "memory";
    allocator_ = Allocator::host_local();
  }
  TOLVANE_RETURN_IF_ERROR(PopulateTensors(executable_set_->inputs(), &feeds_));
  return PopulateTensors(executable_set_->outputs(), &fetches_);
}

// Appends in edge order, so on success the tensor at index i belongs to edge i. The first failing
// edge ends the loop, and tensors made before it stay in the list.
absl::Status InferenceSessionState::PopulateTensors(
    const std::vector<ExecutableEdge>& edges, std::vector<std::unique_ptr<Tensor>>* tensors) {
  for (const ExecutableEdge& edge : edges) {
    // A tensor of unknown size would get a zero-byte buffer that every later
    // write overruns or silently skips; refuse the edge instead.
    if (!edge.attr.is_shape_complete()) {
      return absl::InvalidArgumentError(absl::StrCat("Edge '", edge.name(), "' of pipeline ",
                                                     name_, " has an unknown dimension: ",
                                                     edge.attr.shape.DebugString()));
    }
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<Tensor> tensor, AllocateTensor(edge.attr));
    // FindTensorIndex compares this name, so the tensor can be found only once it is set.
    tensor->set_name(std::string(edge.name()));
    tensors->push_back(std::move(tensor));
  }
  return absl::OkStatus();
}

absl::StatusOr<std::unique_ptr<Tensor>> InferenceSessionState::AllocateTensor(
    const TensorAttr& attr) const {
  if (!attr.is_shape_complete()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Unable to allocate a tensor of unknown size: ", attr.DebugStringShort()));
  }
  Allocator* allocator = allocator_ != nullptr ? allocator_ : Allocator::host_local();
  // Element size times element count: a 2x3 tensor of 4-byte elements needs 4 * 6 = 24 bytes.
  const size_t byte_size =
      DataTypeSize(attr.data_type) * static_cast<size_t>(attr.shape.element_count());
  // Tries device-visible host memory first, then plain host memory from the same allocator, and
  // last the host allocator, which is also asked for plain host memory.
  MemoryType memory_type = kDeviceVisibleHostMemory;
  if (!allocator->CanAllocate(memory_type, BufferUsage::kAll, byte_size)) {
    memory_type = MemoryType::kHostLocal;
    // A device allocator without host memory cannot hold tensors that the
    // host writes and reads; the heap takes over.
    if (!allocator->CanAllocate(memory_type, BufferUsage::kAll, byte_size)) {
      allocator = Allocator::host_local();
    }
  }
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<Buffer> buffer,
                           allocator->Allocate(memory_type, BufferUsage::kAll, byte_size));
  return Tensor::Wrap(attr, std::move(buffer));
}

// Linear scan for an exact match; with duplicate names the earliest edge wins.
std::optional<size_t> InferenceSessionState::FindTensorIndex(
    absl::Span<const std::unique_ptr<Tensor>> tensors, absl::string_view name) {
  for (size_t i = 0; i < tensors.size(); ++i) {
    if (tensors[i]->name == name) return i;
  }
  return std::nullopt;
}

// The list keeps ownership. Tensors are held by unique_ptr, so a returned pointer survives growth
// of the vector but not removal of its entry.
Tensor* InferenceSessionState::FindTensor(absl::Span<const std::unique_ptr<Tensor>> tensors,
                                          absl::string_view name) {
  const std::optional<size_t> index = FindTensorIndex(tensors, name);
  return index.has_value() ? tensors[*index].get() : nullptr;
}

absl::StatusOr<Tensor*> InferenceSessionState::LookupFeed(absl::string_view name) {
  Tensor* tensor = FindTensor(feeds_, name);
  if (tensor == nullptr) {
    return absl::NotFoundError(
        absl::StrCat("Feed tensor '", name, "' not found on pipeline ", name_));
  }
  return tensor;
}

// Casting const away lets both overloads share one lookup and error text; the non-const overload
// modifies no member.
absl::StatusOr<const Tensor*> InferenceSessionState::LookupFeed(absl::string_view name) const {
  return const_cast<InferenceSessionState*>(this)->LookupFeed(name);
}

absl::StatusOr<Tensor*> InferenceSessionState::LookupFetch(absl::string_view name) {
  Tensor* tensor = FindTensor(fetches_, name);
  if (tensor == nullptr) {
    return absl::NotFoundError(
        absl::StrCat("Fetch tensor '", name, "' not found on pipeline ", name_));
  }
  return tensor;
}

absl::StatusOr<const Tensor*> InferenceSessionState::LookupFetch(absl::string_view name) const {
  return const_cast<InferenceSessionState*>(this)->LookupFetch(name);
}

bool InferenceSessionState::HasFeed(absl::string_view name) const {
  return FindTensor(feeds_, name) != nullptr;
}

bool InferenceSessionState::HasFetch(absl::string_view name) const {
  return FindTensor(fetches_, name) != nullptr;
}

// The element count comes from the source, not the feed, with both offsets at zero.
absl::Status InferenceSessionState::WriteFeedTensor(absl::string_view name, const Tensor& source) {
  TOLVANE_ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(name));
  return feed->WriteTensorRange(source, 0, 0, source.element_count());
}

// Here the fetch sets the element count, so the whole fetch is requested whatever the size of the
// target.
absl::Status InferenceSessionState::ReadFetchTensor(absl::string_view name, Tensor* target) const {
  TOLVANE_ASSIGN_OR_RETURN(const Tensor* fetch, LookupFetch(name));
  return fetch->ReadTensorRange(0, 0, fetch->element_count(), target);
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
