/*
 * Reads a serialized table where it lies and finds keys in it by bucket and binary search. The
 * constructor decodes the header, checks it, then checks the index, aborting at the first
 * mismatch. GetValueByteAligned() relies on those checks and makes none of its own: two
 * neighbouring index entries bound the records it searches.
 */
#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/sorted_array_bt.h"

#include <cstring>

#include "i18n/cjk/c2c/char_bigram/c2c_021606_production/c2c_assert.h"

namespace c2c_021606_production {
namespace {

// Assembles the number byte by byte, so neither the host's byte order nor the alignment of p
// matters.
uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::unique_ptr<SortedArrayBT> SortedArrayBT::CreateSortedArray(
    const char* data, size_t data_size) {
  return std::unique_ptr<SortedArrayBT>(new SortedArrayBT(data, data_size));
}

SortedArrayBT::SortedArrayBT(const char* data, size_t data_size) {
  C2C_ASSERT(data != nullptr && data_size > kHeaderSize,
             "data_size > (sizeof(uint32) * 7)");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  num_keys_ = ReadU32(bytes);
  ceil_log2_num_keys_ = ReadU32(bytes + 4);
  ka_bits_ = ReadU32(bytes + 8);
  kb_bits_ = ReadU32(bytes + 12);
  value_bits_ = ReadU32(bytes + 16);
  a_size_ = ReadU32(bytes + 20);
  b_size_ = ReadU32(bytes + 24);
  C2C_ASSERT(kHeaderSize + uint64_t{a_size_} + b_size_ == data_size,
             "(data - orig_data) == data_size");
  // A width of 0 leaves no room for the last entry (num_keys).
  C2C_ASSERT(ceil_log2_num_keys_ >= 1 && ceil_log2_num_keys_ <= 64 &&
                 (uint64_t{1} << (ceil_log2_num_keys_ - 1)) < num_keys_,
             "(1u << (ceil_log2_num_keys_ - 1)) < num_keys_");
  // Here ceil_log2_num_keys_ <= 32, since 2^(w-1) < num_keys_ < 2^32.
  C2C_ASSERT(num_keys_ <= (uint64_t{1} << ceil_log2_num_keys_),
             "num_keys_ <= (1u << (ceil_log2_num_keys_))");
  C2C_ASSERT(ka_bits_ < 32, "ka_bits_ < 32");
  C2C_ASSERT(ceil_log2_num_keys_ < 32, "ceil_log2_num_keys_ < 32");
  const uint64_t range_index_a = uint64_t{1} << ka_bits_;
  // With 8 prefix bits and 3-bit entries, 257 * 3 = 771 bits take 97 bytes, and the 4 padding
  // bytes make 101.
  C2C_ASSERT(((range_index_a + 1) * ceil_log2_num_keys_ + 7) / 8 + 4 == a_size_,
             "((range_index_a + 1) * ceil_log2_num_keys_ + 7) / 8 + 4 == "
             "a_size");
  ka_bytes_ = ka_bits_ / 8;
  kb_bytes_ = kb_bits_ / 8;
  value_bytes_ = value_bits_ / 8;
  b_bytes_ = kb_bytes_ + value_bytes_;
  C2C_ASSERT(uint64_t{num_keys_} * b_bytes_ == b_size_,
             "(num_keys_ * b_bytes_) == b_size");
  index_ = bytes + kHeaderSize;
  records_ = index_ + a_size_;
  // The index pointer, the entry width and this mask must be set before the first IndexEntry()
  // call below.
  entry_mask_ = (uint64_t{1} << ceil_log2_num_keys_) - 1;
  // Lookups use the entries as record bounds, so an entry above num_keys_ would send them past the
  // records.
  for (uint64_t p = 0; p < range_index_a; ++p) {
    const uint32_t index_to_table_b = IndexEntry(p);
    C2C_ASSERT(index_to_table_b <= num_keys_, "index_to_table_b <= num_keys_");
  }
  const uint32_t index_to_table_b = IndexEntry(range_index_a);
  C2C_ASSERT(index_to_table_b == num_keys_, "index_to_table_b == num_keys_");
}

uint32_t SortedArrayBT::IndexEntry(uint64_t i) const {
  // Bits [i * w, i * w + w) of the little-endian bit stream; only the bytes
  // the entry occupies are read, all inside the index (a_size was checked).
  const uint64_t first_bit = i * ceil_log2_num_keys_;
  // With 3-bit entries, entry 5 covers bits 15 to 17: bytes 2 and 1 are read, and the result is
  // shifted right by 7.
  const uint64_t last_bit = first_bit + ceil_log2_num_keys_ - 1;
  uint64_t bits = 0;
  // Runs from the highest byte down. Comparing before the decrement lets the loop end correctly
  // when the first byte is byte 0.
  for (uint64_t b = last_bit / 8 + 1; b-- > first_bit / 8;) {
    bits = bits << 8 | index_[b];
  }
  return static_cast<uint32_t>((bits >> (first_bit % 8)) & entry_mask_);
}

bool SortedArrayBT::GetValueByteAligned(const unsigned char* key,
                                        unsigned char* value) const {
  uint64_t prefix = 0;
  for (size_t b = ka_bytes_; b-- > 0;) prefix = prefix << 8 | key[b];
  uint32_t lo = IndexEntry(prefix);
  // The extra closing entry makes prefix + 1 valid even for the largest prefix. A one-byte prefix
  // 0xE4 searches from entry 228 up to, but not including, the record in entry 229.
  uint32_t hi = IndexEntry(prefix + 1);
  const unsigned char* remainder = key + ka_bytes_;
  while (lo < hi) {
    const uint32_t middle = lo + (hi - lo) / 2;
    const unsigned char* record = records_ + size_t{middle} * b_bytes_;
    // The bucket already fixes the prefix, so only the remainder is compared; memcmp orders by
    // unsigned bytes, as the records are sorted.
    const int order = std::memcmp(remainder, record, kb_bytes_);
    if (order < 0) {
      hi = middle;
    } else if (order > 0) {
      lo = middle + 1;
    } else {
      // The only write to value: a miss leaves the caller's buffer untouched, which the converter
      // relies on.
      std::memcpy(value, record + kb_bytes_, value_bytes_);
      return true;
    }
  }
  return false;
}

}  // namespace c2c_021606_production
