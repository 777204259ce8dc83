/*
 * Creates inference sessions from pipeline or executable files and records their work into a
 * CommandEncoder. The factories register the device types, load an executable set and finish in
 * InitializeSession; the recording methods need that loaded set. A run is EncodeBegin, one or more
 * EncodeStep calls, then EncodeEnd. State travels along state edges: a step copies the state
 * fetches into the matching feeds, loads the feeds, dispatches, and stores the results in the
 * fetches for the step after it. Feeds and fetches are matched to executable inputs and outputs by
 * position.
 */
#include "tolvane/device/inference/inference_session_encoder.h"

#include <algorithm>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "glog/logging.h"
#include "tolvane/device/inference/inference_flags.h"
#include "tolvane/device/inference/status_util.h"
#include "tolvane/device/mt/embedded/pipeline_ref.pb.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Used both for a name without a reference and for a reference whose file is not in the map;
// either way the message carries the pipeline name, not the file.
absl::Status MissingRef(absl::string_view name) {
  return absl::NotFoundError(absl::StrCat("Unable to find a pipeline ref for '", name, "'"));
}

// Gives a view into the edge's flatbuffer, so it must not outlive that data. An edge without a
// definition or a node name gives an empty view.
absl::string_view GraphNodeName(const ExecutableEdge& edge) {
  const flatbuffers::String* name = edge.def != nullptr ? edge.def->graph_node_name() : nullptr;
  return name != nullptr ? absl::string_view(name->c_str(), name->size()) : absl::string_view();
}

// Null entries are skipped, and with duplicate names the first reference wins.
const PipelineRef* FindRef(absl::Span<const PipelineRef* const> refs, absl::string_view name) {
  for (const PipelineRef* ref : refs) {
    if (ref != nullptr && ref->name() == name) return ref;
  }
  return nullptr;
}

// The end of every factory: the session over a loaded set, keeping the
// placements that the set serves.
absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> InitializeSession(
    std::shared_ptr<DeviceManager> device_manager, std::string name,
    std::shared_ptr<DeviceExecutableSet> set, absl::Span<const DevicePlacement> placements) {
  // Must come before the set is moved into Initialize below. Placements that the set does not
  // serve disappear here without an error, and EncodeStep reports it if none are left.
  const std::vector<DevicePlacement> served = flags::FilterPlacementsToExecutables(placements, *set);
  auto session = std::make_unique<InferenceSessionEncoder>(std::move(device_manager),
                                                           std::move(name), served);
  // A session that fails to initialize is destroyed here, so callers do not receive one without
  // its tensors.
  TOLVANE_RETURN_IF_ERROR(session->Initialize(std::move(set)));
  return session;
}

// Opens the pipeline file of one reference.
using OpenFn = std::function<absl::StatusOr<std::unique_ptr<PipelineFile>>(const PipelineRef&)>;

// Works through the requests in order and stops at the first failure. Sessions stored before that
// stay in the callers' places, so an error does not mean that nothing was created.
absl::Status CreateSessions(const std::shared_ptr<DeviceManager>& device_manager,
                            absl::Span<const PipelineRef* const> refs,
                            absl::Span<const SessionRequest> requests, const OpenFn& open) {
  LOG(INFO) << "Creating sessions for " << requests.size() << " pipelines...";
  for (const SessionRequest& request : requests) {
    const std::string& name = request.first;
    LOG(INFO) << "Creating session for pipeline '" << name << "'...";
    // Checked before the file is opened, so a request with nowhere to put its session costs no
    // loading.
    if (request.second == nullptr) {
      return absl::InvalidArgumentError(
          absl::StrCat("No place given for the session of pipeline '", name, "'"));
    }
    const PipelineRef* ref = FindRef(refs, name);
    if (ref == nullptr) return MissingRef(name);
    // The file is opened per request, so two requests for the same name load it twice and get
    // separate sessions that share the device manager.
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<PipelineFile> file, open(*ref));
    TOLVANE_ASSIGN_OR_RETURN(
        std::unique_ptr<InferenceSessionEncoder> session,
        InferenceSessionEncoder::CreateDefaultSession(device_manager, std::move(file)));
    *request.second = std::move(session);
  }
  return absl::OkStatus();
}

}  // namespace

// Leaves the session without an executable set. Until Initialize has succeeded, CheckInitialized
// makes recording calls fail with FailedPrecondition.
InferenceSessionEncoder::InferenceSessionEncoder(std::shared_ptr<DeviceManager> device_manager,
                                                 std::string name,
                                                 absl::Span<const DevicePlacement> placements)
    : InferenceSessionState(std::move(device_manager), std::move(name), placements) {}

InferenceSessionEncoder::~InferenceSessionEncoder() = default;

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateDefaultSession(std::shared_ptr<DeviceManager> device_manager,
                                              std::unique_ptr<PipelineFile> pipeline) {
  // The unnamed placement leaves the choice of device to the loaded set; InitializeSession later
  // replaces it by the placement of the driver that was found. The span points at this local,
  // which lives until CreateSession returns.
  const DevicePlacement default_placement;
  return CreateSession(std::move(device_manager), std::move(pipeline),
                       absl::MakeConstSpan(&default_placement, 1));
}

// Selects targets by the flags and passes them on. Callers that have chosen their targets
// themselves can use CreateSessionWithTargets directly.
absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> InferenceSessionEncoder::CreateSession(
    std::shared_ptr<DeviceManager> device_manager, std::unique_ptr<PipelineFile> pipeline,
    absl::Span<const DevicePlacement> placements) {
  if (device_manager == nullptr || pipeline == nullptr || pipeline->root() == nullptr) {
    return absl::InvalidArgumentError("A device manager and a pipeline are required");
  }
  // The targets are values of their own, so they remain usable after the pipeline has been moved
  // into the next call.
  TOLVANE_ASSIGN_OR_RETURN(std::vector<Target> targets,
                           flags::FindTargetsMatchingFlags(*pipeline->root()));
  // Reported here with the pipeline name, because loading with an empty target list would filter
  // out every executable.
  if (targets.empty()) {
    const PipelineDef& def = *pipeline->root();
    return absl::NotFoundError(absl::StrCat(
        "No compatible targets found for pipeline ",
        def.name() != nullptr ? def.name()->str() : std::string(),
        " based on current --inference_* flags"));
  }
  return CreateSessionWithTargets(std::move(device_manager), std::move(pipeline),
                                  std::move(targets), placements);
}

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateSessionWithTargets(std::shared_ptr<DeviceManager> device_manager,
                                                  std::unique_ptr<PipelineFile> pipeline,
                                                  std::vector<Target> targets,
                                                  absl::Span<const DevicePlacement> placements) {
  if (device_manager == nullptr || pipeline == nullptr || pipeline->root() == nullptr) {
    return absl::InvalidArgumentError("A device manager and a pipeline are required");
  }
  const flatbuffers::String* def_name = pipeline->root()->name();
  // Copied into a string now, because the pipeline that holds the name is moved into LoadPipeline
  // before the session is built.
  std::string name = def_name != nullptr ? def_name->str() : std::string();
  for (const Target& target : targets) {
    // The device types must be known to the manager before the pipeline is loaded. Targets such as
    // tflite:cpu:float and tflite:arm:float pass the same type twice.
    TOLVANE_RETURN_IF_ERROR(device_manager->RegisterDeviceType(target.device_type));
  }
  // Filtering has to come first, since ranking aborts on an arch or type outside the flag lists.
  // The reference to targets is good until this function returns, which covers the load. The flags
  // are still applied in ranking when a caller supplies its own targets, so those targets must
  // satisfy them.
  const DeviceManager::RankAndFilterFn rank_and_filter =
      [&targets](std::vector<const ExecutableDef*>* executables) {
        flags::FilterExecutablesToTargets(executables, targets);
        flags::RankExecutablesByFlags(executables);
      };
  TOLVANE_ASSIGN_OR_RETURN(
      std::shared_ptr<DeviceExecutableSet> set,
      device_manager->LoadPipeline(std::move(pipeline), placements, rank_and_filter));
  return InitializeSession(std::move(device_manager), std::move(name), std::move(set), placements);
}

// The flags play no part here: one executable is given, and its own target decides which device
// type is registered.
absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateSessionWithExecutable(std::shared_ptr<DeviceManager> device_manager,
                                                     std::unique_ptr<ExecutableFile> executable,
                                                     absl::Span<const DevicePlacement> placements) {
  if (device_manager == nullptr || executable == nullptr || executable->root() == nullptr) {
    return absl::InvalidArgumentError("A device manager and an executable are required");
  }
  const flatbuffers::String* def_name = executable->root()->name();
  std::string name = def_name != nullptr ? def_name->str() : std::string();
  // Read before the executable is moved into the manager; an unreadable target ends the call with
  // its error.
  TOLVANE_ASSIGN_OR_RETURN(Target target, Target::FromDef(executable->root()->target()));
  TOLVANE_RETURN_IF_ERROR(device_manager->RegisterDeviceType(target.device_type));
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
                           device_manager->LoadExecutable(std::move(executable), placements));
  return InitializeSession(std::move(device_manager), std::move(name), std::move(set), placements);
}

// ------------------------------------------------------------- recording

namespace {

// A negative element count is taken as 0, since converting it to unsigned would give a huge size.
// Six elements of a 4-byte type give 24.
uint64_t ByteSize(const TensorAttr& attr) {
  return static_cast<uint64_t>(DataTypeSize(attr.data_type)) *
         static_cast<uint64_t>(std::max(attr.element_count(), 0));
}

absl::Status CopyWhole(CommandEncoder* encoder, const Tensor& source, const Tensor& target) {
  return encoder->Copy(source, {}, target, {});
}

// The source may be discarded once it is copied, because the step that uses this function stores
// new results in the fetches afterwards. Discarding first would lose the state before it was read.
absl::Status DefaultStateEdgeCopy(CommandEncoder* encoder, const ExecutableStateEdge& /*edge*/,
                                  const Tensor& source, Tensor* target) {
  TOLVANE_RETURN_IF_ERROR(CopyWhole(encoder, source, *target));
  return encoder->Discard(source);
}

// Ranks are compared first, so the loop stays inside both shapes. There is no broadcasting: {1, 4}
// and {4} differ although both hold four elements.
bool SameShape(const Shape& a, const Shape& b) {
  if (a.rank != b.rank) return false;
  for (int i = 0; i < a.rank; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// Moves a tensor between the caller and a feed or fetch. Equal attributes allow a plain copy;
// otherwise the value is loaded, cast to the target's data type and quantization parameters, and
// stored. The shapes must match in both cases, as a cast does not reshape.
absl::Status CopyOrCastTensor(CommandEncoder* encoder, const Tensor& source, Tensor* target) {
  if (!SameShape(source.attr.shape, target->attr.shape)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Source and target tensors don't have matching shapes; source=",
                     source.DebugStringShort(), ", target=", target->DebugStringShort()));
  }
  if (TensorAttr::Equal(source.attr, target->attr)) return CopyWhole(encoder, source, *target);
  TOLVANE_ASSIGN_OR_RETURN(TensorRef value, encoder->Load(source));
  TOLVANE_ASSIGN_OR_RETURN(
      TensorRef cast, encoder->Cast(value, target->attr.data_type, target->attr.qparams));
  return encoder->Store(cast, *target);
}

// The executable set serves as the mark of an initialized session. Methods that dereference it
// call this first, or test the pointer themselves.
absl::Status InferenceSessionEncoder::CheckInitialized() const {
  if (executable_set_ == nullptr) {
    return absl::FailedPreconditionError(
        absl::StrCat("Session ", name_, " is not initialized"));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeWriteFeedTensor(CommandEncoder* encoder,
                                                            absl::string_view name,
                                                            const Tensor& source) {
  TOLVANE_ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(name));
  return CopyOrCastTensor(encoder, source, feed);
}

// Writes host values as a constant. The data type and quantization come from the feed, but the
// shape comes from the caller and may be smaller than the feed's. With a feed of four 4-byte
// elements, shape {2} with two values needs 8 of 16 bytes and is accepted, while shape {2} with
// three values is refused.
template <typename Values>
absl::Status InferenceSessionEncoder::EncodeWriteFeedTensor(CommandEncoder* encoder,
                                                            absl::string_view name,
                                                            const Shape& shape, Values values) {
  TOLVANE_ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(name));
  const TensorAttr attr(feed->attr.data_type, shape, feed->attr.qparams);
  // The constant's element count comes from the shape; the values must
  // cover it exactly, and the feed must hold it.
  if (!attr.is_shape_complete() || values.size() != static_cast<size_t>(attr.element_count()) ||
      ByteSize(attr) > feed->buffer->byte_length()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Unable to write ", values.size(), " values of shape ", shape.DebugString(),
        " into feed ", feed->DebugStringShort()));
  }
  TOLVANE_ASSIGN_OR_RETURN(TensorRef constant, encoder->Constant(attr, ArrayValue(values)));
  // Stores without a cast, which works because the constant was created with the feed's own data
  // type and quantization parameters.
  return encoder->Store(constant, *feed);
}

// The template body lives in this source file, so other files can link just against the value
// types instantiated here. A new value type needs its own line.
template absl::Status InferenceSessionEncoder::EncodeWriteFeedTensor<absl::Span<const int32_t>>(
    CommandEncoder*, absl::string_view, const Shape&, absl::Span<const int32_t>);

// The counterpart of writing a feed: the fetch is the source, and the caller's tensor decides the
// type that is delivered. It must have the shape of the fetch.
absl::Status InferenceSessionEncoder::EncodeReadFetchTensor(CommandEncoder* encoder,
                                                            absl::string_view name,
                                                            Tensor* target) {
  TOLVANE_ASSIGN_OR_RETURN(Tensor * fetch, LookupFetch(name));
  return CopyOrCastTensor(encoder, *fetch, target);
}

// Both ends of the state edges are cleared. Clearing the feeds alone would not be enough, because
// EncodeStep begins by copying the state fetches over them and would bring back values from an
// earlier run.
absl::Status InferenceSessionEncoder::ZeroStateEdges(CommandEncoder* encoder) {
  TOLVANE_RETURN_IF_ERROR(CheckInitialized());
  if (executable_set_->state_edges().empty()) return absl::OkStatus();
  const ExecutableEdgeMap& map = executable_set_->edge_map();
  // The map holds positions, which index feeds_ here and fetches_ in the loop below.
  for (int32_t input : map.state_inputs) {
    VLOG(2) << "Zeroing state edge feed " << feeds_[input]->name;
    TOLVANE_RETURN_IF_ERROR(encoder->StoreZeros(*feeds_[input]));
  }
  for (int32_t output : map.state_outputs) {
    VLOG(2) << "Zeroing state edge fetch " << fetches_[output]->name;
    TOLVANE_RETURN_IF_ERROR(encoder->StoreZeros(*fetches_[output]));
  }
  return absl::OkStatus();
}

// Starts a sequence from zero state. Calling it between steps would erase the state gathered so
// far.
absl::Status InferenceSessionEncoder::EncodeBegin(CommandEncoder* encoder) {
  return ZeroStateEdges(encoder);
}

// Takes over state from another session by name: a fetch of the other session goes to the input of
// the same name here. Inputs without such a fetch are skipped and keep their contents, so sessions
// may share just part of their state.
absl::Status InferenceSessionEncoder::EncodeCopyStates(CommandEncoder* encoder,
                                                       const InferenceSessionState& other) {
  TOLVANE_RETURN_IF_ERROR(CheckInitialized());
  for (const ExecutableEdge& input : executable_set_->inputs()) {
    const Tensor* source = FindTensor(other.fetches(), input.name());
    if (source == nullptr) continue;
    VLOG(2) << "Copying state tensor " << input.name() << " from " << other.name() << " to "
            << name_;
    // A missing feed is an error at this point, because the executable lists the input and the
    // other session has a value for it.
    Tensor* feed = FindTensor(feeds_, input.name());
    if (feed == nullptr) {
      return absl::NotFoundError(absl::StrCat("State feed '", input.name(),
                                              "' not found on pipeline ", name_));
    }
    TOLVANE_RETURN_IF_ERROR(CopyWhole(encoder, *source, *feed));
    // A fetch of the same name gets the value too. For a state edge between equal names the next
    // step copies the fetch over the feed, so a value written to the feed alone would be
    // overwritten.
    if (Tensor* fetch = FindTensor(fetches_, input.name()); fetch != nullptr) {
      TOLVANE_RETURN_IF_ERROR(CopyWhole(encoder, *source, *fetch));
    }
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeBeginWithStateCopy(
    CommandEncoder* encoder, const InferenceSessionState& other) {
  const InferenceSessionState* others[] = {&other};
  return EncodeBeginWithStateCopies(encoder, others);
}

// The state is zeroed once and the copies follow, so tensors that no other session provides start
// at zero. If two sessions have a fetch of the same name, the later one in the list wins.
absl::Status InferenceSessionEncoder::EncodeBeginWithStateCopies(
    CommandEncoder* encoder, absl::Span<const InferenceSessionState* const> others) {
  TOLVANE_RETURN_IF_ERROR(EncodeBegin(encoder));
  for (const InferenceSessionState* other : others) {
    TOLVANE_RETURN_IF_ERROR(EncodeCopyStates(encoder, *other));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeBeginWithPackedState(CommandEncoder* encoder,
                                                                 std::shared_ptr<Buffer> buffer) {
  TOLVANE_RETURN_IF_ERROR(EncodeBegin(encoder));
  // A null buffer is accepted and means starting from zero state; it is not passed on, since
  // CheckPackedState would refuse it.
  if (buffer == nullptr) return absl::OkStatus();
  return EncodeUnpackState(encoder, std::move(buffer));
}

// Sums the output sides of the state edges without padding, so edges of 16 and 24 bytes give 40.
// An uninitialized session gives 0, as does one without state.
uint64_t InferenceSessionEncoder::CalculatePackedStateSize() const {
  if (executable_set_ == nullptr) return 0;
  uint64_t size = 0;
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    size += ByteSize(edge.output_edge->attr);
  }
  return size;
}

// Shared by packing and unpacking, and run before either records a command. The buffer may be
// larger than needed: for 40 bytes of state, 64 pass and 39 fail.
absl::Status InferenceSessionEncoder::CheckPackedState(const Buffer* buffer) const {
  TOLVANE_RETURN_IF_ERROR(CheckInitialized());
  // Packing advances by the output side and unpacking by the input side; the
  // layout only agrees when both sides have the same size.
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    if (ByteSize(edge.input_edge->attr) != ByteSize(edge.output_edge->attr)) {
      return absl::InvalidArgumentError(absl::StrCat(
          "State edge ", edge.output_edge->name(), " -> ", edge.input_edge->name(),
          " of pipeline ", name_, " joins tensors of different sizes"));
    }
  }
  if (buffer == nullptr || buffer->byte_length() < CalculatePackedStateSize()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Packed state of pipeline ", name_, " needs ", CalculatePackedStateSize(),
        " bytes; buffer has ", buffer == nullptr ? 0 : buffer->byte_length()));
  }
  return absl::OkStatus();
}

// Allocates a buffer of exactly the packed size for the session's placements and fills it through
// the other overload. The initialization check comes first because an uninitialized session would
// report a size of 0 and allocate for nothing.
absl::StatusOr<std::shared_ptr<Buffer>> InferenceSessionEncoder::EncodePackState(
    CommandEncoder* encoder) {
  TOLVANE_RETURN_IF_ERROR(CheckInitialized());
  TOLVANE_ASSIGN_OR_RETURN(
      std::shared_ptr<Buffer> buffer,
      device_manager_->AllocateDeviceVisibleBuffer(
          MemoryType::kHostLocal | MemoryType::kDeviceVisible,
          BufferUsage::kTransfer | BufferUsage::kDispatch, CalculatePackedStateSize(),
          placements_));
  TOLVANE_RETURN_IF_ERROR(EncodePackState(encoder, buffer));
  return buffer;
}

absl::Status InferenceSessionEncoder::EncodePackState(CommandEncoder* encoder,
                                                      std::shared_ptr<Buffer> buffer) {
  TOLVANE_RETURN_IF_ERROR(CheckPackedState(buffer.get()));
  // Tensors lie one after another in the order of the state edges. With edges of 16 and 24 bytes
  // they start at 0 and 16, and the offset ends at 40. EncodeUnpackState walks the same order, so
  // a change here must be made there as well.
  uint64_t offset = 0;
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    TOLVANE_ASSIGN_OR_RETURN(Tensor * fetch, LookupFetch(edge.output_edge->name()));
    TOLVANE_ASSIGN_OR_RETURN(TensorRef value, encoder->Load(*fetch));
    TOLVANE_RETURN_IF_ERROR(encoder->Store(value, buffer, offset));
    offset += ByteSize(edge.output_edge->attr);
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeUnpackState(CommandEncoder* encoder,
                                                        std::shared_ptr<Buffer> buffer) {
  TOLVANE_RETURN_IF_ERROR(CheckPackedState(buffer.get()));
  uint64_t offset = 0;
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    TOLVANE_ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(edge.input_edge->name()));
    // The packed buffer carries no type or shape, so the feed's attributes tell the encoder how to
    // read the bytes at the offset.
    TOLVANE_ASSIGN_OR_RETURN(TensorRef value, encoder->Load(feed->attr, buffer, offset));
    TOLVANE_RETURN_IF_ERROR(encoder->Store(value, *feed));
    offset += ByteSize(edge.input_edge->attr);
  }
  return absl::OkStatus();
}

// Joins the output side of an edge in source to its input side in this session. The source may be
// this session, as in CopyStateEdges. What happens to the two tensors is left to copy_fn.
absl::Status InferenceSessionEncoder::CopyStateEdge(CommandEncoder* encoder,
                                                    const InferenceSessionState& source,
                                                    const ExecutableStateEdge& edge,
                                                    const StateEdgeCopyFn& copy_fn) {
  absl::StatusOr<const Tensor*> fetch = source.LookupFetch(edge.output_edge->name());
  // The prefix tells a missing state edge from a failed lookup of an ordinary fetch.
  if (!fetch.ok()) return AnnotateStatus(fetch.status(), "Unable to find state edge");
  Tensor* feed = FindTensor(feeds_, edge.input_edge->name());
  if (feed == nullptr) {
    return absl::NotFoundError(absl::StrCat("State edge feed '", edge.input_edge->name(),
                                            "' not found on target model ", name_));
  }
  VLOG(2) << "Copying state edge " << source.name() << "@" << edge.output_edge->name() << " -> "
          << name_ << "@" << edge.input_edge->name();
  return copy_fn(encoder, edge, **fetch, feed);
}

absl::Status InferenceSessionEncoder::CopyStateEdges(CommandEncoder* encoder,
                                                     const StateEdgeCopyFn& copy_fn) {
  TOLVANE_RETURN_IF_ERROR(CheckInitialized());
  if (executable_set_->state_edges().empty()) return absl::OkStatus();
  VLOG(2) << "Copying all model state edges";
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    // The session is its own source here: its fetches from the previous step become its feeds for
    // the next one.
    TOLVANE_RETURN_IF_ERROR(CopyStateEdge(encoder, *this, edge, copy_fn));
  }
  return absl::OkStatus();
}

absl::Status InferenceSessionEncoder::EncodeStep(CommandEncoder* encoder) {
  return EncodeStep(encoder, &DefaultStateEdgeCopy);
}

// Records one inference step: state copies, feed loads, dispatch, result stores. A custom copy_fn
// replaces the default copy for each state edge and must leave the feed filled, because the feed
// is loaded right after.
absl::Status InferenceSessionEncoder::EncodeStep(CommandEncoder* encoder,
                                                 const StateEdgeCopyFn& copy_fn) {
  TOLVANE_RETURN_IF_ERROR(CheckInitialized());
  // Checked before anything is recorded, since front() on an empty list below would be undefined.
  if (placements_.empty()) {
    return absl::FailedPreconditionError(
        absl::StrCat("Session ", name_, " has no placement to dispatch at"));
  }
  // Must precede the loads below, or the dispatch would see the state of the step before last.
  TOLVANE_RETURN_IF_ERROR(CopyStateEdges(encoder, copy_fn));
  const int trace = absl::GetFlag(FLAGS_trace_inference);
  const auto value_mode = static_cast<PrintDisplayMode>(trace < 3 ? 3 : 7);
  // Tracing needs both the log level and the flag; with either off, the recorded commands contain
  // no prints.
  const bool printing = VLOG_IS_ON(0);
  const std::vector<ExecutableEdge>& inputs = executable_set_->inputs();
  const std::vector<ExecutableEdge>& outputs = executable_set_->outputs();

  // Filled in feed order, because Dispatch receives the inputs by position and not by name.
  std::vector<TensorRef> values;
  values.reserve(feeds_.size());
  // Keeps the step message to one per step by tying it to the first feed. A session without feeds
  // prints no such message.
  bool printed = false;
  for (size_t i = 0; i < feeds_.size(); ++i) {
    TOLVANE_ASSIGN_OR_RETURN(TensorRef value, encoder->Load(*feeds_[i]));
    if (printing && trace > 0 && !printed) {
      TOLVANE_ASSIGN_OR_RETURN(value, encoder->Print(PrintDisplayMode::kMessage,
                                                     absl::StrCat("Stepping inference: ", name_),
                                                     value));
      printed = true;
    }
    if (printing && trace > 1) {
      // The result of Print replaces the loaded value and is what goes on to Dispatch, so the
      // print is part of the data path.
      TOLVANE_ASSIGN_OR_RETURN(
          value, encoder->Print(value_mode,
                                absl::StrCat("FEED ", feeds_[i]->name, " (",
                                             GraphNodeName(inputs[i]), ")"),
                                value));
    }
    values.push_back(value);
  }
  // The session's first placement is used; further ones do not take part in the dispatch.
  TOLVANE_ASSIGN_OR_RETURN(std::vector<TensorRef> results,
                           encoder->Dispatch(executable_set_, values, placements_.front()));
  for (const ExecutableStateEdge& edge : executable_set_->state_edges()) {
    // A state feed has been consumed once the dispatch is recorded, and the next step fills it
    // again from the fetch. Other feeds are kept, so their inputs remain for later steps.
    TOLVANE_RETURN_IF_ERROR(encoder->Discard(*feeds_[edge.input]));
  }
  // Bounded by both lists, so a difference in their lengths cannot index past either one.
  for (size_t i = 0; i < fetches_.size() && i < results.size(); ++i) {
    TensorRef result = results[i];
    if (printing && trace > 1) {
      TOLVANE_ASSIGN_OR_RETURN(
          result, encoder->Print(value_mode,
                                 absl::StrCat("FETCH ", fetches_[i]->name, " (",
                                              GraphNodeName(outputs[i]), ")"),
                                 result));
    }
    // State outputs are stored like other results, which is where the next CopyStateEdges finds
    // them.
    TOLVANE_RETURN_IF_ERROR(encoder->Store(result, *fetches_[i]));
  }
  return absl::OkStatus();
}

// Records nothing at present; it completes the sequence of begin, step and end that EncodeRun
// follows.
absl::Status InferenceSessionEncoder::EncodeEnd(CommandEncoder* /*encoder*/) {
  return absl::OkStatus();
}

// Suits a single independent inference. For a sequence, call EncodeBegin once and EncodeStep
// repeatedly, because a second EncodeRun zeroes the state again.
absl::Status InferenceSessionEncoder::EncodeRun(CommandEncoder* encoder) {
  TOLVANE_RETURN_IF_ERROR(EncodeBegin(encoder));
  TOLVANE_RETURN_IF_ERROR(EncodeStep(encoder));
  return EncodeEnd(encoder);
}

// Puts one slash between the parts when neither has it and drops one when both do: "a" and "b",
// "a/" and "b", and "a/" and "/b" all give "a/b". If one part is empty the other is returned
// unchanged, so no slash is added.
std::string JoinPipelinePath(absl::string_view directory, absl::string_view file) {
  if (directory.empty()) return std::string(file);
  if (file.empty()) return std::string(directory);
  const bool directory_slash = absl::EndsWith(directory, "/");
  const bool file_slash = absl::StartsWith(file, "/");
  if (directory_slash && file_slash) return absl::StrCat(directory, file.substr(1));
  if (directory_slash || file_slash) return absl::StrCat(directory, file);
  return absl::StrCat(directory, "/", file);
}

absl::Status CreatePipelineSessionEncoders(const std::shared_ptr<DeviceManager>& device_manager,
                                           absl::string_view directory,
                                           absl::Span<const PipelineRef* const> refs,
                                           absl::Span<const SessionRequest> requests) {
  // The lambda holds a view of directory, which is enough because CreateSessions calls it before
  // returning.
  return CreateSessions(device_manager, refs, requests, [directory](const PipelineRef& ref) {
    return LoadPipelineFile(JoinPipelinePath(directory, ref.file()));
  });
}

absl::Status CreatePipelineSessionEncoders(
    const std::shared_ptr<DeviceManager>& device_manager,
    const absl::flat_hash_map<std::string, absl::Span<const uint8_t>>& files,
    absl::Span<const PipelineRef* const> refs, absl::Span<const SessionRequest> requests) {
  return CreateSessions(
      device_manager, refs, requests,
      [&files](const PipelineRef& ref) -> absl::StatusOr<std::unique_ptr<PipelineFile>> {
        // The map is keyed by the file of the reference, not by the pipeline name that the request
        // uses.
        auto it = files.find(ref.file());
        if (it == files.end()) return MissingRef(ref.name());
        return WrapPipelineBuffer(it->second);
      });
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
