// The 32-bit string hash of the hashed small-model features. Model files
// depend on its values.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_HASH32_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_HASH32_H_

#include <cstddef>
#include <cstdint>

namespace nlp_brell {
namespace mobile {
namespace utils {

// MurmurHash2 (32-bit) of `size` bytes with `seed`. The features hash with
// the seed 0xBEEF.
uint32_t Hash32(const char* data, size_t size, uint32_t seed);

}  // namespace utils
}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_HASH32_H_
