// Bit operators and text for the runtime's 32-bit flag enums (memory types,
// accesses, usages, queue capabilities).
#ifndef TOLVANE_DEVICE_INFERENCE_BITFIELD_H_
#define TOLVANE_DEVICE_INFERENCE_BITFIELD_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "absl/types/span.h"

namespace tolvane {
namespace device {
namespace inference {

// Defines |, &, ~, |= and &= for the enum class T over uint32_t.
#define TOLVANE_INFERENCE_BITFIELD(T)                                             \
  inline constexpr T operator|(T a, T b) {                                        \
    return static_cast<T>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));   \
  }                                                                               \
  inline constexpr T operator&(T a, T b) {                                        \
    return static_cast<T>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));   \
  }                                                                               \
  inline constexpr T operator~(T a) { return static_cast<T>(~static_cast<uint32_t>(a)); } \
  inline T& operator|=(T& a, T b) { return a = a | b; }                           \
  inline T& operator&=(T& a, T b) { return a = a & b; }

// Whether every bit of `bits` is set in `value`.
template <typename T>
constexpr bool AllBitsSet(T value, T bits) {
  return (static_cast<uint32_t>(value) & static_cast<uint32_t>(bits)) ==
         static_cast<uint32_t>(bits);
}
// Whether any bit of `bits` is set in `value`.
template <typename T>
constexpr bool AnyBitSet(T value, T bits) {
  return (static_cast<uint32_t>(value) & static_cast<uint32_t>(bits)) != 0;
}

struct BitfieldName {
  uint32_t value;
  const char* name;
};

// Walks `table` in order: each entry whose bits are all still present is
// written (after "|" when something was written before) and its bits cleared.
// Leftover bits follow as lowercase hexadecimal and "h". 0 writes nothing.
// With the memory-type table, 50 is "kDeviceLocal|kHostVisible".
void FormatBitfieldValue(std::ostream& os, uint32_t value, absl::Span<const BitfieldName> table);
std::string FormatBitfieldValue(uint32_t value, absl::Span<const BitfieldName> table);

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_INFERENCE_BITFIELD_H_
