/*
 * Decodes varints from byte strings with one bounded decoder behind two entry points. The
 * whole-string form steps from varint to varint and keeps the partial value of a cut-off one
 * before it fails. The single form touches the caller's position and value only after a complete
 * decode.
 */
#include "i18n/input/engine/lib/internal/coding_utils.h"

#include <cstddef>

namespace i18n_input {
namespace engine {
namespace coding_utils {
namespace {

// Cut off and too large are kept apart because DecodeUint32sFromString stores a value for the
// first and none for the second.
enum class Varint { kOk, kTooLarge, kCutOff };

// Decodes the varint at p (of `available` bytes); a cut-off one keeps the
// bytes it has.
Varint Decode(const unsigned char* p, size_t available, uint32_t* value, size_t* used) {
  uint32_t v = 0;
  for (size_t i = 0; i < 5; ++i) {
    // Tested before p[i] is read, which keeps the read inside the input.
    if (i == available) {
      *value = v;
      *used = i;
      return Varint::kCutOff;
    }
    const unsigned char byte = p[i];
    if (i == 4) {
      // Four groups fill bits 0 to 27, so only 4 bits are left; this also refuses a flag
      // announcing a sixth byte.
      if (byte > 0x0F) return Varint::kTooLarge;
      v |= static_cast<uint32_t>(byte) << 28;
    } else {
      // For 96 01 the first byte gives 0x16 = 22 and the second 1 << 7 = 128, together 150.
      v |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) != 0) continue;
    }
    *value = v;
    *used = i + 1;
    return Varint::kOk;
  }
  return Varint::kTooLarge;  // not reached: the fifth byte always returns
}

}  // namespace

bool DecodeUint32sFromString(absl::string_view s, std::vector<uint32_t>* values) {
  if (values != nullptr) values->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t at = 0; at < s.size();) {
    uint32_t value = 0;
    size_t used = 0;
    const Varint result = Decode(p + at, s.size() - at, &value, &used);
    if (result == Varint::kTooLarge) return false;
    if (values != nullptr) values->push_back(value);
    if (result == Varint::kCutOff) return false;
    // A complete varint uses at least one byte, so the loop always advances.
    at += used;
  }
  return true;
}

bool DecodeUint32FromString(absl::string_view s, int32_t* position, uint32_t* value) {
  // The sign is tested first, as a negative position would turn into a huge size_t.
  if (*position < 0 || static_cast<size_t>(*position) >= s.size()) return false;
  const size_t at = static_cast<size_t>(*position);
  uint32_t decoded = 0;
  size_t used = 0;
  if (Decode(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at, &decoded,
             &used) != Varint::kOk) {
    return false;
  }
  *value = decoded;
  *position += static_cast<int32_t>(used);
  return true;
}

}  // namespace coding_utils
}  // namespace engine
}  // namespace i18n_input
