// Addresses written as text: lower-case hexadecimal digits without prefix
// or leading zeros ("0" for null).
//
// These only encode and decode numbers. Model bytes are never named by
// address in a component spec: the reorderer takes a handle of the model
// buffer registry (model_buffer_registry.h) instead, so no text can make
// the engine read memory it does not own.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_POINTER_ENCODING_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_POINTER_ENCODING_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace nlp_brell {
namespace mobile {

std::string SimplePtoa(const void* address);

// Parses radix-16 text into an address value. False at once for a null
// output; false, logged, when the text does not parse as an unsigned
// 64-bit hexadecimal number.
bool SimpleAtop(absl::string_view text, uint64_t* address);

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_POINTER_ENCODING_H_
