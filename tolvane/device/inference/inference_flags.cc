/*
 * Defines the inference flags and turns them into a choice of executables.
 * FindTargetsMatchingFlags gives the acceptable targets of a pipeline, FilterExecutablesToTargets
 * drops the executables outside them, and RankExecutablesByFlags puts the preferred ones first.
 * The order matters: ranking looks up positions in the flag lists and aborts on a value that
 * filtering should have removed. The flags are read anew on each call, so they must not change
 * between finding and ranking. FilterPlacementsToExecutables works later, on the loaded set.
 */
#include "tolvane/device/inference/inference_flags.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/flags/flag.h"
#include "absl/strings/str_split.h"
#include "tolvane/device/inference/device_driver_registry.h"

ABSL_FLAG(std::string, inference_device, "", "Comma-separated list of acceptable device types.");
// Consulted when the device list has no non-empty piece, so a device value of "," also falls back
// to this flag.
ABSL_FLAG(std::string, inference_engine, "",
          "Comma-separated list of acceptable device types, used when --inference_device is "
          "empty.");
ABSL_FLAG(std::string, inference_arch, "",
          "Comma-separated list of acceptable device architectures, most preferred first.");
ABSL_FLAG(std::string, inference_type, "",
          "Comma-separated list of acceptable inference types, most preferred first.");
// In EncodeStep, 1 prints one message per step and 2 adds the feeds and fetches; from 3 the values
// use another display mode. Nothing prints unless VLOG level 0 is on.
ABSL_FLAG(int32_t, trace_inference, 0, "How much each inference step prints.");
ABSL_FLAG(int32_t, command_buffer_opt, 3, "Optimization level of command buffers.");
ABSL_FLAG(bool, command_buffer_validation, false,
          "Validate blocks before optimization and after every pass.");
ABSL_FLAG(int32_t, command_buffer_tracing, 0, "Command buffer tracing level.");
ABSL_FLAG(bool, command_buffer_replay, true,
          "Record a runner's work once per shape and replay it; false records every run.");

namespace tolvane {
namespace device {
namespace inference {
namespace flags {
namespace {

// Unknown names are dropped without an error: "single,float" gives just float. Callers that need
// to know whether the flag was set must therefore look at the names and not at this result.
std::vector<InferenceType> ParseTypes(const std::vector<std::string>& names) {
  std::vector<InferenceType> types;
  for (const std::string& name : names) {
    absl::StatusOr<InferenceType> type = ParseInferenceType(name);
    if (type.ok()) types.push_back(*type);
  }
  return types;
}

// Aborts on an unreadable target, so it may be used only on executables whose targets have already
// been read successfully.
Target TargetOf(const ExecutableDef* executable) {
  absl::StatusOr<Target> target = Target::FromDef(executable->target());
  CHECK(target.ok()) << "executable targets are read when they are matched: " << target.status();
  return *std::move(target);
}

std::vector<std::string> DeviceList() {
  std::vector<std::string> devices = SplitFlagList(absl::GetFlag(FLAGS_inference_device));
  if (devices.empty()) devices = SplitFlagList(absl::GetFlag(FLAGS_inference_engine));
  return devices;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Without SkipEmpty an unset flag would split into one empty piece, and the list would reject
// everything instead of accepting everything.
std::vector<std::string> SplitFlagList(const std::string& value) {
  return absl::StrSplit(value, ',', absl::SkipEmpty());
}

absl::StatusOr<std::vector<Target>> FindTargetsMatchingFlags(const PipelineDef& pipeline) {
  std::vector<Target> result;
  if (pipeline.executables() == nullptr) return result;
  const std::vector<std::string> devices = DeviceList();
  const std::vector<std::string> arches = SplitFlagList(absl::GetFlag(FLAGS_inference_arch));
  const std::vector<std::string> type_names = SplitFlagList(absl::GetFlag(FLAGS_inference_type));
  const std::vector<InferenceType> types = ParseTypes(type_names);
  for (const ExecutableDef* executable : *pipeline.executables()) {
    absl::StatusOr<Target> target = Target::FromDef(executable->target());
    // One unreadable target fails the whole pipeline, even when the flags would have excluded that
    // executable.
    if (!target.ok()) return target.status();
    // Naming a device type in the flags does not help if it has no registered driver.
    if (!DeviceDriverRegistry::Get()->HasDriver(target->device_type)) continue;
    if (!devices.empty() && !Contains(devices, target->device_type)) continue;
    if (!arches.empty() && !Contains(arches, target->device_arch)) continue;
    // Tests the names, not the parsed types: a flag holding just unknown names must match nothing,
    // not lift the restriction.
    if (!type_names.empty() &&
        std::find(types.begin(), types.end(), target->inference_type) == types.end()) {
      continue;
    }
    result.push_back(*std::move(target));
  }
  return result;
}

void FilterExecutablesToTargets(std::vector<const ExecutableDef*>* executables,
                                absl::Span<const Target> targets) {
  executables->erase(std::remove_if(executables->begin(), executables->end(),
                                    [targets](const ExecutableDef* executable) {
                                      const Target target = TargetOf(executable);
                                      // With no targets none_of is true for each executable, so
                                      // the list becomes empty.
                                      return std::none_of(targets.begin(), targets.end(),
                                                          [&](const Target& t) {
                                                            return Target::Equal(t, target);
                                                          });
                                    }),
                     executables->end());
}

void RankExecutablesByFlags(std::vector<const ExecutableDef*>* executables) {
  const std::vector<std::string> arches = SplitFlagList(absl::GetFlag(FLAGS_inference_arch));
  const std::vector<std::string> type_names = SplitFlagList(absl::GetFlag(FLAGS_inference_type));
  const std::vector<InferenceType> types = ParseTypes(type_names);
  // A type flag of unknown names also gives no types here, but then filtering has left nothing to
  // order.
  if (arches.empty() && types.empty()) return;
  std::sort(executables->begin(), executables->end(),
            [&](const ExecutableDef* a, const ExecutableDef* b) {
              const Target ta = TargetOf(a);
              const Target tb = TargetOf(b);
              if (!arches.empty()) {
                const int ia = IndexOf(arches, ta.device_arch);
                const int ib = IndexOf(arches, tb.device_arch);
                // The type decides just between equal arches. With arches "arm,cpu" and types
                // "mixed,float", arm:float has positions (0, 1) and comes before cpu:mixed with
                // (1, 0).
                if (ia != ib) return ia < ib;
              }
              if (!types.empty()) {
                return IndexOf(types, ta.inference_type) < IndexOf(types, tb.inference_type);
              }
              // Equal elements must compare false for std::sort, which does not promise to keep
              // the order of ties.
              return false;
            });
}

std::vector<DevicePlacement> FilterPlacementsToExecutables(
    absl::Span<const DevicePlacement> placements, const DeviceExecutableSet& set) {
  std::vector<DevicePlacement> result;
  for (const DevicePlacement& placement : placements) {
    absl::StatusOr<DeviceExecutable*> executable = set.Find(placement);
    // A placement without an executable is left out and is not an error, so the result can be
    // empty.
    if (!executable.ok()) continue;
    if (!placement.device.empty()) {
      result.push_back(placement);
    } else {
      result.push_back(DevicePlacement::FromString((*executable)->driver()->name()));
    }
  }
  return result;
}

int IndexOf(const std::vector<std::string>& list, const std::string& value) {
  auto it = std::find(list.begin(), list.end(), value);
  // Aborts the process for a missing value, so callers must check membership first.
  CHECK(it != list.end()) << "it != list.end()";
  return static_cast<int>(it - list.begin());
}

int IndexOf(const std::vector<InferenceType>& list, InferenceType value) {
  auto it = std::find(list.begin(), list.end(), value);
  CHECK(it != list.end()) << "it != list.end()";
  return static_cast<int>(it - list.begin());
}

}  // namespace flags
}  // namespace inference
}  // namespace device
}  // namespace tolvane
