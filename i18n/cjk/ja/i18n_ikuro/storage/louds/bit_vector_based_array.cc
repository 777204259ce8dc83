/*
 * Reads variable-length records out of an image without copying them. Open checks the header and
 * indexes the bit vector; Get then finds a record's bits with select, derives its length from the
 * 1 bits that follow and its offset from the 1 bits before. Whether a record fits the image is
 * tested in Get, not in Open.
 */
#include "i18n/cjk/ja/i18n_ikuro/storage/louds/bit_vector_based_array.h"

#include <glog/logging.h>

#include "i18n/cjk/ja/i18n_ikuro/storage/louds/little_endian.h"

namespace i18n_ikuro {
namespace storage {
namespace louds {
bool BitVectorBasedArray::Open(const uint8_t* image, size_t size) {
  Close();
  if (image == nullptr || size < 16) {
    LOG(ERROR) << "bit-vector-based array image of " << size << " bytes has no header";
    return false;
  }
  const int32_t length = ReadInt32(image);
  const int32_t base_length = ReadInt32(image + 4);
  const int32_t step_length = ReadInt32(image + 8);
  if (ReadInt32(image + 12) != 0) {
    LOG(ERROR) << "ReadInt32(image + 12) == 0";
    return false;
  }
  // The sign is tested first, so the 64-bit sum can neither wrap nor overflow.
  if (length < 0 || base_length < 0 || step_length < 0 ||
      16 + static_cast<uint64_t>(length) > size) {
    LOG(ERROR) << "bit-vector-based array header does not fit the image of " << size << " bytes";
    return false;
  }
  if (!index_.Init(image + 16, length, 1024, 0)) return false;
  base_length_ = base_length;
  step_length_ = step_length;
  data_ = reinterpret_cast<const char*>(image + 16 + length);
  data_size_ = size - 16 - length;
  return true;
}

void BitVectorBasedArray::Close() {
  index_.Reset();
  base_length_ = step_length_ = 0;
  data_ = nullptr;
  data_size_ = 0;
}

const char* BitVectorBasedArray::Get(int index, int* length) const {
  *length = 0;
  // INT32_MAX is refused because index + 1 would overflow.
  if (index < 0 || index == INT32_MAX) return nullptr;
  const int zero = index_.Select0(index + 1);
  if (zero < 0) return nullptr;
  int ones = 0;
  while (index_.Get(zero + 1 + ones)) ++ones;
  if (zero + 1 + ones >= index_.bit_count()) return nullptr;  // the run is not closed
  const int64_t element_length = base_length_ + step_length_ * ones;
  // With base 2, step 2 and bits 0 0 1 1 0 1 0, index 2 has its 0 bit at 4 with two 1 bits before
  // it: offset 2 * 2 + 2 * 2 = 8, length 2 + 2 = 4.
  const int64_t offset = base_length_ * index + step_length_ * index_.Rank1(zero);
  if (offset + element_length > static_cast<int64_t>(data_size_) || element_length > INT32_MAX) {
    return nullptr;
  }
  *length = static_cast<int>(element_length);
  return data_ + offset;
}

}  // namespace louds
}  // namespace storage
}  // namespace i18n_ikuro
