// What the operating system tells about the machine the app runs on.
#ifndef PLATFORM_FOUNDATION_DEVICE_H_
#define PLATFORM_FOUNDATION_DEVICE_H_

#include <string>

namespace platform {

class Device {
 public:
  // The operating system's release (e.g. "6.1.0-18-amd64"); empty when
  // unknown.
  static std::string systemRelease();
  // The processor architecture as the kernel names it (e.g. "x86_64",
  // "armv7l", "i686"); empty when unknown.
  static std::string machine();
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_DEVICE_H_
