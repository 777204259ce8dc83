// Base-128 varints of unsigned 32-bit values, in which token dictionaries
// store sequences of token codes: 7 bits a byte, least significant group
// first, the top bit (0x80) saying that another byte follows; at most 5
// bytes, the fifth carrying the top 4 bits and at most 0x0F. So 0 to 127
// take one byte and 0xFFFFFFFF is FF FF FF FF 0F.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_CODING_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_CODING_UTILS_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace coding_utils {

// Decodes the whole string as consecutive varints into `values` (cleared
// first; may be null to only validate). True when the last varint ends
// exactly at the end. A fifth byte above 0x0F fails at once, keeping the
// values before it; a varint cut off by the end is appended with its missing
// bytes taken as zero, and the result is false. Never reads past the end.
bool DecodeUint32sFromString(absl::string_view s, std::vector<uint32_t>* values);

// Decodes one varint at `*position` and moves the position past it. False,
// with nothing changed, when the position is outside the string, the fifth
// byte is above 0x0F, or the varint is cut off by the end of the string.
bool DecodeUint32FromString(absl::string_view s, int32_t* position, uint32_t* value);

}  // namespace coding_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_CODING_UTILS_H_
