#include "tolvane/device/inference/inference_session_encoder.h"

#include <utility>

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

absl::Status MissingRef(absl::string_view name) {
  return absl::NotFoundError(absl::StrCat("Unable to find a pipeline ref for '", name, "'"));
}

const PipelineRef* FindRef(absl::Span<const PipelineRef* const> refs, absl::string_view name) {
  for (const PipelineRef* ref : refs) {
    if (ref != nullptr && ref->name() == name) return ref;
  }
  return nullptr;
}

// Steps 4 to 6 of every factory: the session over a loaded set, keeping the
// placements that the set serves.
absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> InitializeSession(
    std::shared_ptr<DeviceManager> device_manager, std::string name,
    std::shared_ptr<DeviceExecutableSet> set, absl::Span<const DevicePlacement> placements) {
  const std::vector<DevicePlacement> served = flags::FilterPlacementsToExecutables(placements, *set);
  auto session = std::make_unique<InferenceSessionEncoder>(std::move(device_manager),
                                                           std::move(name), served);
  TOLVANE_RETURN_IF_ERROR(session->Initialize(std::move(set)));
  return session;
}

// Opens the pipeline file of one reference.
using OpenFn = std::function<absl::StatusOr<std::unique_ptr<PipelineFile>>(const PipelineRef&)>;

absl::Status CreateSessions(const std::shared_ptr<DeviceManager>& device_manager,
                            absl::Span<const PipelineRef* const> refs,
                            absl::Span<const SessionRequest> requests, const OpenFn& open) {
  LOG(INFO) << "Creating sessions for " << requests.size() << " pipelines...";
  for (const SessionRequest& request : requests) {
    const std::string& name = request.first;
    LOG(INFO) << "Creating session for pipeline '" << name << "'...";
    const PipelineRef* ref = FindRef(refs, name);
    if (ref == nullptr) return MissingRef(name);
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<PipelineFile> file, open(*ref));
    TOLVANE_ASSIGN_OR_RETURN(
        std::unique_ptr<InferenceSessionEncoder> session,
        InferenceSessionEncoder::CreateDefaultSession(device_manager, std::move(file)));
    if (request.second == nullptr) {
      return absl::InvalidArgumentError(
          absl::StrCat("No place given for the session of pipeline '", name, "'"));
    }
    *request.second = std::move(session);
  }
  return absl::OkStatus();
}

}  // namespace

InferenceSessionEncoder::InferenceSessionEncoder(std::shared_ptr<DeviceManager> device_manager,
                                                 std::string name,
                                                 absl::Span<const DevicePlacement> placements)
    : InferenceSessionState(std::move(device_manager), std::move(name), placements) {}

InferenceSessionEncoder::~InferenceSessionEncoder() = default;

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateDefaultSession(std::shared_ptr<DeviceManager> device_manager,
                                              std::unique_ptr<PipelineFile> pipeline) {
  const DevicePlacement default_placement;
  return CreateSession(std::move(device_manager), std::move(pipeline),
                       absl::MakeConstSpan(&default_placement, 1));
}

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>> InferenceSessionEncoder::CreateSession(
    std::shared_ptr<DeviceManager> device_manager, std::unique_ptr<PipelineFile> pipeline,
    absl::Span<const DevicePlacement> placements) {
  if (device_manager == nullptr || pipeline == nullptr || pipeline->root() == nullptr) {
    return absl::InvalidArgumentError("A device manager and a pipeline are required");
  }
  TOLVANE_ASSIGN_OR_RETURN(std::vector<Target> targets,
                           flags::FindTargetsMatchingFlags(*pipeline->root()));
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
  std::string name = def_name != nullptr ? def_name->str() : std::string();
  for (const Target& target : targets) {
    TOLVANE_RETURN_IF_ERROR(device_manager->RegisterDeviceType(target.device_type));
  }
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

absl::StatusOr<std::unique_ptr<InferenceSessionEncoder>>
InferenceSessionEncoder::CreateSessionWithExecutable(std::shared_ptr<DeviceManager> device_manager,
                                                     std::unique_ptr<ExecutableFile> executable,
                                                     absl::Span<const DevicePlacement> placements) {
  if (device_manager == nullptr || executable == nullptr || executable->root() == nullptr) {
    return absl::InvalidArgumentError("A device manager and an executable are required");
  }
  const flatbuffers::String* def_name = executable->root()->name();
  std::string name = def_name != nullptr ? def_name->str() : std::string();
  TOLVANE_ASSIGN_OR_RETURN(Target target, Target::FromDef(executable->root()->target()));
  TOLVANE_RETURN_IF_ERROR(device_manager->RegisterDeviceType(target.device_type));
  TOLVANE_ASSIGN_OR_RETURN(std::shared_ptr<DeviceExecutableSet> set,
                           device_manager->LoadExecutable(std::move(executable), placements));
  return InitializeSession(std::move(device_manager), std::move(name), std::move(set), placements);
}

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
        auto it = files.find(ref.file());
        if (it == files.end()) return MissingRef(ref.name());
        return WrapPipelineBuffer(it->second);
      });
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
