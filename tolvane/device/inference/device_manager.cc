/*
 * Turns placements into drivers through the resolver, then allocates buffers or loads executables
 * with those drivers. A pipeline load reads the targets, groups the placements by driver, filters
 * and ranks the executables, chooses one per group, splits the file into one member per group and
 * hands each driver its share. The groups, chosen executables and file members run in parallel, so
 * the same index means the same driver in all three. Registration gives the resolver a raw pointer
 * and keeps the owning one in drivers_, so a driver stays valid for as long as the resolver can
 * return it.
 */
#include "tolvane/device/inference/device_manager.h"

#include <glog/logging.h>

#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tolvane/device/inference/status_util.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// Gives an empty view for a text field that is absent from the file, so callers can log or copy
// names without a null check.
absl::string_view FlatText(const flatbuffers::String* s) {
  return s == nullptr ? absl::string_view() : absl::string_view(s->c_str(), s->size());
}

std::string JoinPlacements(absl::Span<const DevicePlacement> placements,
                           absl::string_view separator) {
  return absl::StrJoin(placements, separator, [](std::string* out, const DevicePlacement& p) {
    out->append(p.ToString());
  });
}

std::string JoinTargets(absl::Span<const Target> targets) {
  return absl::StrJoin(targets, ", ",
                       [](std::string* out, const Target& t) { out->append(t.ToString()); });
}

// "<name> <target>" per executable; their targets were read before.
std::string JoinExecutables(const std::vector<const ExecutableDef*>& executables) {
  // The target is parsed again only for its text; if that failed, the entry would end after the
  // name and the log line would still be written.
  return absl::StrJoin(executables, ", ", [](std::string* out, const ExecutableDef* def) {
    absl::StatusOr<Target> target = Target::FromDef(def->target());
    absl::StrAppend(out, FlatText(def->name()), " ", target.ok() ? target->ToString() : "");
  });
}

// For example, kHostLocal | kDeviceVisible without kDeviceVisible leaves kHostLocal.
MemoryType Without(MemoryType type, MemoryType bits) { return type & ~bits; }

}  // namespace

DeviceManager::~DeviceManager() = default;

absl::Status DeviceManager::RegisterDeviceType(absl::string_view device_type) {
  absl::MutexLock lock(&mutex_);
  // Asks the resolver whether a placement with this name already works; if so there is nothing to
  // create. The lock is held from this check to the registration, so two concurrent calls for one
  // type cannot both create a driver.
  if (resolver_.Resolve(DevicePlacement::FromString(device_type)).ok()) return absl::OkStatus();
  VLOG(1) << "DeviceManager registering new driver for device type " << device_type;
  TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<DeviceDriver> driver,
                           DeviceDriverRegistry::Get()->Create(device_type));
  // The raw pointer must be taken before the move below, which leaves driver null. The driver
  // object itself does not move, so the resolver's pointer stays good.
  resolver_.Register(driver.get());
  drivers_.push_back(std::move(driver));
  return absl::OkStatus();
}

absl::Status DeviceManager::RegisterDevice(std::unique_ptr<DeviceDriver> driver) {
  absl::MutexLock lock(&mutex_);
  resolver_.Register(driver.get());
  drivers_.push_back(std::move(driver));
  return absl::OkStatus();
}

absl::StatusOr<DeviceQueue*> DeviceManager::ResolvePlacement(
    const DevicePlacement& placement) const {
  return resolver_.Resolve(placement);
}

// Keeps the first placement's allocator as the candidate and compares each later one with it. For
// placements a, b, c that means a with b and a with c. A placement that does not resolve ends the
// search with the resolver's own error.
absl::StatusOr<Allocator*> DeviceManager::FindCompatibleAllocator(
    MemoryType memory_type, BufferUsage usage, absl::Span<const DevicePlacement> placements) const {
  if (placements.empty()) return absl::InvalidArgumentError("No placements provided");
  Allocator* candidate = nullptr;
  for (const DevicePlacement& placement : placements) {
    TOLVANE_ASSIGN_OR_RETURN(DeviceQueue * queue, resolver_.Resolve(placement));
    Allocator* allocator = queue->driver()->allocator();
    if (candidate == nullptr) {
      candidate = allocator;
      continue;
    }
    // Both directions are asked because the answer need not be symmetric: one allocator may accept
    // the other's buffers while the other does not.
    if (!candidate->CanUseBufferLike(allocator, memory_type, usage, usage) ||
        !allocator->CanUseBufferLike(candidate, memory_type, usage, usage)) {
      return absl::NotFoundError(
          "No single allocator found that is compatible with all placements");
    }
  }
  return candidate;
}

absl::StatusOr<std::shared_ptr<Buffer>> DeviceManager::TryAllocateDeviceVisibleBuffer(
    MemoryType memory_type, BufferUsage usage, uint64_t byte_length,
    absl::Span<const DevicePlacement> placements) const {
  // Checked before the placements are looked at, so a request for plain kDeviceLocal gets
  // InvalidArgument even if the placements share no allocator.
  if (!AnyBitSet(memory_type, MemoryType::kHostVisible | MemoryType::kHostCoherent)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Host-local buffers require the kHostLocal bit: ", MemoryTypeString(memory_type)));
  }
  const MemoryType device_visible = memory_type | MemoryType::kDeviceVisible;
  // Every error leads to the fallback, not just incompatible allocators: an empty placement list
  // or an unknown driver does so too. Once an allocator is found, a failure of its Allocate is
  // returned as it is.
  absl::StatusOr<Allocator*> allocator = FindCompatibleAllocator(device_visible, usage, placements);
  if (allocator.ok()) return (*allocator)->Allocate(device_visible, usage, byte_length);
  // Starts from the caller's memory_type and clears kDeviceVisible in case the caller had set it,
  // since plain host memory makes no promise to a device.
  return Allocator::host_local()->Allocate(Without(memory_type, MemoryType::kDeviceVisible), usage,
                                           byte_length);
}

absl::StatusOr<std::shared_ptr<Buffer>> DeviceManager::AllocateDeviceVisibleBuffer(
    MemoryType memory_type, BufferUsage usage, uint64_t byte_length,
    absl::Span<const DevicePlacement> placements) const {
  if (!AnyBitSet(memory_type, MemoryType::kHostVisible | MemoryType::kHostCoherent)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Host-local buffers require the kHostLocal bit: ", MemoryTypeString(memory_type)));
  }
  const MemoryType device_visible = memory_type | MemoryType::kDeviceVisible;
  // Here a failed search is returned to the caller, so success means that the buffer comes from an
  // allocator found for these placements.
  TOLVANE_ASSIGN_OR_RETURN(Allocator * allocator,
                           FindCompatibleAllocator(device_visible, usage, placements));
  return allocator->Allocate(device_visible, usage, byte_length);
}

absl::StatusOr<std::shared_ptr<Buffer>> DeviceManager::AllocateDeviceLocalBuffer(
    MemoryType memory_type, BufferUsage usage, uint64_t byte_length,
    absl::Span<const DevicePlacement> placements) const {
  if (!AnyBitSet(memory_type, MemoryType::kDeviceLocal)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Device-local buffers require the kDeviceLocal bit: ", MemoryTypeString(memory_type)));
  }
  // The memory type is used as given; unlike the host-visible methods, this one adds no
  // kDeviceVisible bit.
  TOLVANE_ASSIGN_OR_RETURN(Allocator * allocator,
                           FindCompatibleAllocator(memory_type, usage, placements));
  return allocator->Allocate(memory_type, usage, byte_length);
}

// For example, fake:0, tflite, fake:1 become (fake, [fake:0, fake:1]) and (tflite, [tflite]). No
// placements give no groups and an OK status, so callers must handle an empty result.
absl::StatusOr<std::vector<DeviceManager::DriverPlacements>> DeviceManager::ResolveDevicePlacements(
    const DevicePlacementResolver& resolver, absl::Span<const DevicePlacement> placements,
    absl::Span<const Target> targets) {
  VLOG(1) << "Resolving placements [" << JoinPlacements(placements, ", ")
          << "] to drivers with available targets [" << JoinTargets(targets) << "]...";
  std::vector<DriverPlacements> groups;
  for (const DevicePlacement& placement : placements) {
    // The targets matter for a placement without a device name: it goes to a driver that can load
    // one of them.
    TOLVANE_ASSIGN_OR_RETURN(DeviceQueue * queue, resolver.ResolveForTargets(placement, targets));
    DeviceDriver* driver = queue->driver();
    DevicePlacement resolved = placement;
    // Only the name is replaced, the rest of the placement is kept. A default placement thus
    // reaches the driver under the driver's own name.
    resolved.device = driver->name();
    VLOG(1) << " - resolved placement '" << placement.ToString() << "' to driver " << driver->name()
            << " as '" << resolved.ToString() << "'";
    // A linear search over a vector keeps the groups in order of first appearance; a map keyed by
    // pointer would order them by address. The executables of the final set follow this order.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [driver](const DriverPlacements& g) { return g.first == driver; });
    if (group == groups.end()) {
      groups.emplace_back(driver, std::vector<DevicePlacement>{std::move(resolved)});
    } else {
      group->second.push_back(std::move(resolved));
    }
  }
  return groups;
}

absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> DeviceManager::LoadPipeline(
    std::unique_ptr<PipelineFile> file, absl::Span<const DevicePlacement> placements,
    const RankAndFilterFn& rank_and_filter) {
  // Without this check an empty list would give no groups, then no candidates, and end in a
  // NotFound error that blames the pipeline.
  if (placements.empty()) {
    return absl::InvalidArgumentError(
        "At least one device placement is required to load a pipeline; even if it's {}");
  }
  const PipelineDef* pipeline = file->root();
  // An owned copy, because the name is still logged after the file has been moved away.
  const std::string name(FlatText(pipeline->name()));
  VLOG(1) << "Loading pipeline '" << name << "' for placements ["
          << JoinPlacements(placements, ", ") << "]...";

  // A pipeline without the executables vector has none.
  std::vector<const ExecutableDef*> executables;
  std::vector<Target> targets;
  if (pipeline->executables() != nullptr) {
    for (const ExecutableDef* executable : *pipeline->executables()) {
      // One unreadable target fails the whole load, even if no placement would have used that
      // executable. Both vectors grow together, so targets[i] belongs to executables[i].
      TOLVANE_ASSIGN_OR_RETURN(Target target, Target::FromDef(executable->target()));
      executables.push_back(executable);
      targets.push_back(std::move(target));
    }
  }
  TOLVANE_ASSIGN_OR_RETURN(std::vector<DriverPlacements> groups,
                           ResolveDevicePlacements(resolver_, placements, targets));

  // Keeps the executables whose device type is the name of a resolved driver, in file order. The
  // break adds an executable once at most.
  std::vector<const ExecutableDef*> candidates;
  for (size_t i = 0; i < executables.size(); ++i) {
    for (const DriverPlacements& group : groups) {
      if (targets[i].device_type == group.first->name()) {
        candidates.push_back(executables[i]);
        break;
      }
    }
  }
  // The function may be null, and it is not called with an empty list. It may also remove every
  // entry, which is why the check for no candidates comes after it.
  if (rank_and_filter && !candidates.empty()) rank_and_filter(&candidates);
  if (candidates.empty()) {
    return absl::NotFoundError(absl::StrCat("Pipeline '", name,
                                            "' has no matching executable for the requested "
                                            "placements: [",
                                            JoinPlacements(placements, ", "),
                                            "]; available executables: "));
  }
  VLOG(1) << "Available executables in pipeline '" << name
          << "' (post-rank/filter): " << JoinExecutables(candidates);

  std::vector<const ExecutableDef*> chosen;
  // The first candidate in ranked order that fits a driver wins. If ranking leaves
  // tflite:cpu:fixed before tflite:cpu:float, the fixed one is loaded. All drivers are matched
  // before any loading starts, so a driver without an executable fails the call with nothing
  // loaded.
  for (const DriverPlacements& group : groups) {
    const ExecutableDef* match = nullptr;
    for (const ExecutableDef* candidate : candidates) {
      // The target is read again because ranking may have reordered or shortened candidates, so
      // their positions no longer match those in targets.
      absl::StatusOr<Target> target = Target::FromDef(candidate->target());
      if (target.ok() && target->device_type == group.first->name()) {
        match = candidate;
        break;
      }
    }
    if (match == nullptr) {
      return absl::NotFoundError(absl::StrCat(
          "Pipeline ", name, " has no available executable for driver ", group.first->name(),
          " handling placements ", JoinPlacements(group.second, ",")));
    }
    chosen.push_back(match);
  }

  // The entries of chosen point into the file's data and are used after this move, so the members
  // must keep that data in place.
  TOLVANE_ASSIGN_OR_RETURN(
      std::vector<std::unique_ptr<PipelineFile>> members,
      PipelineFile::CreateShareGroup(std::move(file), static_cast<int>(groups.size())));
  std::vector<std::unique_ptr<DeviceExecutable>> loaded;
  for (size_t g = 0; g < groups.size(); ++g) {
    const ExecutableDef* def = chosen[g];
    DeviceDriver* driver = groups[g].first;
    // Held by a shared pointer so that the release callback can capture it by copy.
    std::shared_ptr<PipelineFile> member(std::move(members[g]));
    absl::StatusOr<Target> target = Target::FromDef(def->target());
    VLOG(1) << " - loading executable '" << FlatText(def->name()) << "' with target '"
            << (target.ok() ? target->ToString() : "") << "' for driver " << driver->name()
            << " using placements [" << JoinPlacements(groups[g].second, ",") << "]";
    std::unique_ptr<ExecutableFile> executable_file = ExecutableFile::Create(def, [member] {});
    // Leaves the callback as the only holder. Otherwise this local would keep the member alive
    // during the driver's load, even if the driver dropped the file early.
    member.reset();
    // If one driver fails, the executables loaded so far are destroyed with the local vector and
    // the caller gets only the error.
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<DeviceExecutable> executable,
                             driver->LoadExecutable(std::move(executable_file), groups[g].second));
    loaded.push_back(std::move(executable));
  }
  VLOG(1) << "Pipeline '" << name << "' loaded as " << loaded.size() << " executables";
  return DeviceExecutableSet::Create(std::move(loaded));
}

// Unlike LoadPipeline, there is nothing to choose: every resolved driver gets the same executable.
// With no placements there are no groups, nothing is loaded, and DeviceExecutableSet::Create
// refuses the empty list.
absl::StatusOr<std::shared_ptr<DeviceExecutableSet>> DeviceManager::LoadExecutable(
    std::unique_ptr<ExecutableFile> file, absl::Span<const DevicePlacement> placements) {
  const ExecutableDef* def = file->root();
  const std::string name(FlatText(def->name()));
  TOLVANE_ASSIGN_OR_RETURN(Target target, Target::FromDef(def->target()));
  // A single target, so an unnamed placement resolves to a driver that can load this very
  // executable.
  const Target targets[] = {target};
  TOLVANE_ASSIGN_OR_RETURN(std::vector<DriverPlacements> groups,
                           ResolveDevicePlacements(resolver_, placements, targets));
  VLOG(1) << "Loading executable '" << name << "' for placements ["
          << JoinPlacements(placements, ", ") << "]...";
  TOLVANE_ASSIGN_OR_RETURN(
      std::vector<std::unique_ptr<ExecutableFile>> members,
      ExecutableFile::CreateShareGroup(std::move(file), static_cast<int>(groups.size())));
  std::vector<std::unique_ptr<DeviceExecutable>> loaded;
  for (size_t g = 0; g < groups.size(); ++g) {
    DeviceDriver* driver = groups[g].first;
    VLOG(1) << " - loading " << name << " for driver " << driver->name() << " using placements ["
            << JoinPlacements(groups[g].second, ",") << "]";
    TOLVANE_ASSIGN_OR_RETURN(std::unique_ptr<DeviceExecutable> executable,
                             driver->LoadExecutable(std::move(members[g]), groups[g].second));
    loaded.push_back(std::move(executable));
  }
  VLOG(1) << "Executable '" << name << "' loaded as " << loaded.size() << " executables";
  return DeviceExecutableSet::Create(std::move(loaded));
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
