#include "toolkit/common/zrv_utilities.h"

#include <cmath>

#include "platform/foundation/device.h"

bool ZRVAreStringsEqualOrBothEmpty(const std::optional<std::string>& a,
                                   const std::optional<std::string>& b) {
  const bool a_empty = !a.has_value() || a->empty();
  const bool b_empty = !b.has_value() || b->empty();
  if (a_empty && b_empty) return true;
  return ZRVAreEqualOrBothNil(a, b);
}

bool ZRVAreFloatsEqual(float a, float b) { return std::fabs(a - b) <= 1e-5f; }

bool ZRVIsConfidenceValid(float confidence) {
  return confidence >= 0.0f && confidence <= 1.0f;  // false for NaN
}

bool ZRVIs32BitApp() { return false; }

bool ZRVIs32BitCPU() {
  // The kernel's machine name stands in for the processor type: 32-bit ARM
  // ("armv7l", "armv6l", ...) and 32-bit x86 ("i386" to "i686").
  const std::string m = platform::Device::machine();
  if (m.compare(0, 3, "arm") == 0 && m.compare(0, 5, "arm64") != 0) return true;
  return m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.compare(2, 2, "86") == 0;
}
