// Base32 of RFC 4648 (section 6): the alphabet A-Z, 2-7 and "=" as the pad
// character, the encoded text always a multiple of eight characters.
// Models carried inside component option strings are written this way.
#ifndef UTIL_BASE32_BASE32_H_
#define UTIL_BASE32_BASE32_H_

#include <string>

#include "absl/strings/string_view.h"

namespace util {

// The padded Base32 text of the bytes (empty for empty input).
std::string Base32Encode(absl::string_view bytes);

// Decodes padded Base32 text into `bytes` (replaced). Only upper-case
// alphabet characters are accepted. The text must be a multiple of eight
// characters long, padding may stand only at the end of the last group and
// only in the amounts RFC 4648 allows (6, 4, 3 or 1 "="), and the unused low
// bits of the last character must be zero. On failure returns false and
// leaves `bytes` empty.
bool Base32Decode(absl::string_view text, std::string* bytes);

// As Base32Decode, for text written by hand or by other writers: letters
// may be lower-case, and a last group shorter than eight characters counts
// as filled up with "=".
bool Base32DecodeLenient(absl::string_view text, std::string* bytes);

}  // namespace util

#endif  // UTIL_BASE32_BASE32_H_
