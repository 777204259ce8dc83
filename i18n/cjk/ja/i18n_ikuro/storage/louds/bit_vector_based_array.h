// Variable-length byte records addressed by index, read in place.
//
// Image (32-bit signed little-endian integers):
//   0   L: bit vector length in bytes (a multiple of 4)
//   4   base length: bytes of the shortest element
//   8   step length: bytes added per 1 bit
//   12  reserved, 0
//   16  bit vector (L bytes): per element a 0 bit and k 1 bits, the element
//       being base + k * step bytes long; a 0 bit follows the last run
//   16 + L  the elements one after another
// Get never answers an element that does not lie wholly inside the image.
#ifndef I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_BIT_VECTOR_BASED_ARRAY_H_
#define I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_BIT_VECTOR_BASED_ARRAY_H_

#include <cstddef>
#include <cstdint>

#include "i18n/cjk/ja/i18n_ikuro/storage/louds/simple_succinct_bit_vector_index.h"

namespace i18n_ikuro {
namespace storage {
namespace louds {

class BitVectorBasedArray {
 public:
  BitVectorBasedArray() = default;
  BitVectorBasedArray(const BitVectorBasedArray&) = delete;
  BitVectorBasedArray& operator=(const BitVectorBasedArray&) = delete;

  // Opens the image of `size` bytes, which must outlive the array. False,
  // with the broken condition logged, for a bad image.
  bool Open(const uint8_t* image, size_t size);
  void Close();

  // The element's first byte and its length; null (length 0) when there is
  // no such element inside the image.
  const char* Get(int index, int* length) const;

 private:
  SimpleSuccinctBitVectorIndex index_;
  int64_t base_length_ = 0;
  int64_t step_length_ = 0;
  const char* data_ = nullptr;
  size_t data_size_ = 0;
};

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_STORAGE_LOUDS_BIT_VECTOR_BASED_ARRAY_H_
