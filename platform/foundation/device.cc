/*
 * Asks uname afresh on each call and turns a failure into an empty string.
 */
#include "platform/foundation/device.h"

#include <sys/utsname.h>

namespace platform {

std::string Device::systemRelease() {
  struct utsname name;
  if (::uname(&name) != 0) return "";
  return name.release;
}

std::string Device::machine() {
  struct utsname name;
  if (::uname(&name) != 0) return "";
  return name.machine;
}

}  // namespace platform
