/*
 * Converts placements between text and a device name with a queue index, and turns a placement
 * into one of a driver's queues. Parsing accepts every text, so a name or index that fits no queue
 * is reported later, by ResolvePlacement, with the placement's text in the error. The two special
 * indexes are negative and are handled before the index is used as a position.
 */
#include "tolvane/device/inference/device_driver.h"

#include <cctype>
#include <limits>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

// The value of the leading decimal digits (after blanks and a sign), 0 when
// there are none, the int32 limit on overflow.
int32_t LeadingInt32(absl::string_view text) {
  text = absl::StripLeadingAsciiWhitespace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Before each step the value is at most 2147483647, so ten times it plus 9 fits in 64 bits and
  // the limit test below sees the true value.
  int64_t value = 0;
  for (char c : text) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) {
      return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

DevicePlacement DevicePlacement::FromString(absl::string_view text) {
  DevicePlacement placement;
  const size_t colon = text.find(':');
  placement.device = std::string(text.substr(0, colon));
  // Without a colon, colon + 1 would wrap around to 0 and make the whole text the tail, so that
  // case gets an empty tail. For "tflite:" the tail starts at the end of the text and is empty
  // too.
  const absl::string_view tail =
      colon == absl::string_view::npos ? absl::string_view() : text.substr(colon + 1);
  if (tail.empty()) {
    placement.queue_index = kAnyQueue;
  } else if (tail == "t") {
    placement.queue_index = kTransferQueue;
  } else {
    placement.queue_index = LeadingInt32(tail);
  }
  return placement;
}

std::string DevicePlacement::ToString() const {
  if (device.empty()) return "";
  if (queue_index == kTransferQueue) return absl::StrCat(device, ":t");
  if (queue_index == kAnyQueue) return device;
  return absl::StrCat(device, ":", queue_index);
}

std::ostream& operator<<(std::ostream& os, const DevicePlacement& placement) {
  return os << placement.ToString();
}

absl::StatusOr<DeviceQueue*> DeviceDriver::ResolvePlacement(
    const DevicePlacement& placement) const {
  if (!placement.device.empty() && placement.device != name_) {
    return absl::InvalidArgumentError(
        absl::StrCat("Driver '", name_, "' unable to resolve placement meant for another driver: ",
                     placement.DebugString()));
  }
  const std::vector<DeviceQueue*> queues = dispatch_queues();
  if (placement.queue_index == DevicePlacement::kTransferQueue) {
    DeviceQueue* transfer = transfer_queue();
    return transfer != nullptr ? transfer : queues.front();
  }
  if (placement.queue_index == DevicePlacement::kAnyQueue) return queues.front();
  // An index such as -3, which is neither special value, fails here and ends in the out of bounds
  // error. With two queues, 1 is the last index accepted.
  if (placement.queue_index >= 0 && static_cast<size_t>(placement.queue_index) < queues.size()) {
    return queues[placement.queue_index];
  }
  return absl::InvalidArgumentError(absl::StrCat("Placement queue out of bounds, only ",
                                                 queues.size(),
                                                 " queues are available; placement: ",
                                                 placement.DebugString()));
}

bool DeviceDriver::CanLoadExecutableWithTarget(const Target& target) const {
  return target.device_type == name_;
}

}  // namespace inference
}  // namespace device
}  // namespace tolvane
