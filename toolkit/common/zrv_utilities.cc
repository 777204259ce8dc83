#include "toolkit/common/zrv_utilities.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstring>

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
  struct utsname name;
  if (uname(&name) != 0) return false;
  const char* m = name.machine;
  if (std::strncmp(m, "arm", 3) == 0 && std::strncmp(m, "arm64", 5) != 0) return true;
  return std::strlen(m) == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' &&
         std::strcmp(m + 2, "86") == 0;
}
