// A read-only sorted table of fixed-size byte keys and values, used in place
// over its serialized bytes (nothing is copied).
//
// Layout, integers little-endian:
//   0   u32 num_keys            number of records
//   4   u32 ceil_log2_num_keys  bits of one index entry: the smallest w with
//                               num_keys <= 2^w
//   8   u32 ka_bits             bits of the key prefix that selects a bucket
//   12  u32 kb_bits             bits of the key remainder in each record
//   16  u32 value_bits          bits of the value in each record
//   20  u32 a_size              bytes of the bucket index
//   24  u32 b_size              bytes of the records
//   28  bucket index: 2^ka_bits + 1 entries of ceil_log2_num_keys bits,
//       packed from bit 0 of little-endian 32-bit words; entry p is the
//       first record whose prefix is p or larger, the last is num_keys;
//       4 padding bytes follow
//   28 + a_size  records: num_keys times (kb_bits/8 remainder bytes,
//       value_bits/8 value bytes), sorted by prefix, then by remainder
//       bytes compared as unsigned bytes.
//
// A key is ka_bits/8 prefix bytes (read as a little-endian number) followed
// by the remainder bytes.
//
// Loading checks the header against the data and the index against the
// record count; a table that fails a check is corrupt compiled-in data: the
// process prints "FATAL ERROR: assertion error in <file> line <n>: <check>"
// to the standard error stream and aborts. The checks are made in 64-bit
// arithmetic, so no header value can make them overflow, and a loaded
// table never reads outside its data.
#ifndef I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_SORTED_ARRAY_BT_H_
#define I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_SORTED_ARRAY_BT_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace c2c_021606_production {

class SortedArrayBT {
 public:
  static constexpr size_t kHeaderSize = 28;

  // A table over `data`, which must outlive it.
  static std::unique_ptr<SortedArrayBT> CreateSortedArray(const char* data,
                                                          size_t data_size);

  SortedArrayBT(const SortedArrayBT&) = delete;
  SortedArrayBT& operator=(const SortedArrayBT&) = delete;

  // Looks up a key of key_bytes() bytes; when found, copies its
  // value_bytes() value bytes into `value` and returns true.
  bool GetValueByteAligned(const unsigned char* key,
                           unsigned char* value) const;

  uint32_t num_keys() const { return num_keys_; }
  // Prefix and remainder bytes.
  size_t key_bytes() const { return ka_bytes_ + kb_bytes_; }
  size_t value_bytes() const { return value_bytes_; }

 private:
  SortedArrayBT(const char* data, size_t data_size);
  // Index entry i (0 .. 2^ka_bits).
  uint32_t IndexEntry(uint64_t i) const;

  uint32_t num_keys_ = 0;
  uint32_t ceil_log2_num_keys_ = 0;
  uint32_t ka_bits_ = 0;
  uint32_t kb_bits_ = 0;
  uint32_t value_bits_ = 0;
  uint32_t a_size_ = 0;
  uint32_t b_size_ = 0;
  const unsigned char* index_ = nullptr;
  const unsigned char* records_ = nullptr;
  size_t ka_bytes_ = 0;
  size_t kb_bytes_ = 0;
  size_t value_bytes_ = 0;
  // Record length: remainder plus value bytes.
  size_t b_bytes_ = 0;
  uint64_t entry_mask_ = 0;
};

}  // namespace c2c_021606_production

#endif  // I18N_CJK_C2C_CHAR_BIGRAM_C2C_021606_PRODUCTION_SORTED_ARRAY_BT_H_
