// Writes the stored forms that the approximate-map readers load: padded
// little-endian fields, value tables, packed arrays, approximate tables and
// table sets. The image structs below are written exactly as they are,
// without validation, so tests can also write malformed images.

#ifndef TOOLS_LM_IMAGE_APPROX_WRITER_H_
#define TOOLS_LM_IMAGE_APPROX_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"

namespace tools {
namespace lm_image {

// Appends fields to a byte string. Padding counts from the writer's start,
// which is where the reader starts; `base_address_mod8` is that start's
// address modulo 8 once the image sits in memory (0 for images that are
// loaded from 8-aligned buffers), needed by arrays read in place with
// padding factor 1.
class ApproxWriter {
 public:
  explicit ApproxWriter(int padding_factor, int base_address_mod8 = 0);

  template <typename T>
  void Put(T value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  void PutBytes(absl::string_view bytes) { bytes_.append(bytes.data(), bytes.size()); }
  // Filler up to the next multiple of the padding factor.
  void Pad();
  // The filler a reader skips before in-place cells with padding factor 1:
  // up to the next address that is a multiple of 8.
  void AlignCells();

  int padding_factor() const { return padding_factor_; }
  uint64_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }
  std::string Release() { return std::move(bytes_); }

 private:
  int padding_factor_;
  int base_address_mod8_;
  std::string bytes_;
};

// A value table. Explicit tables list their values (as raw 64-bit words);
// implicit ones give a minimum and a count.
struct ValueTableImage {
  uint32_t type = 1;  // 1 explicit, 2 implicit
  std::vector<uint64_t> values;
  uint64_t num_values = 0;  // implicit only
  uint64_t min_value = 0;   // implicit only

  static ValueTableImage Explicit(std::vector<uint64_t> values);
  static ValueTableImage Implicit(uint64_t min_value, uint64_t num_values);
  // The code of `value`, or false.
  bool Code(uint64_t value, uint64_t* code) const;
  // The largest code.
  uint64_t max_code() const;
};

// A packed array of `addresses` entries of `width` bits in 64-bit cells.
struct ArrayImage {
  uint32_t type = 1;  // 1 var-width, 2 fast var-width, 3 bit array
  uint64_t addresses = 0;
  uint32_t width = 0;
  uint32_t cell_width = 64;
  uint32_t log_cell_width = 6;
  std::vector<uint64_t> cells;
  uint32_t padding = 0;
  uint64_t mask = 0;
  uint64_t ones = 0;

  // An array of `addresses` zero entries of `width` (1..64) bits.
  static ArrayImage Zeros(uint32_t type, uint64_t addresses, uint32_t width);
  void Set(uint64_t i, uint64_t value);
  uint64_t Get(uint64_t i) const;
  void SetBit(uint64_t j);
  bool GetBit(uint64_t j) const;
};

struct HashImage {
  uint64_t multiplier = 0;
  uint64_t offset = 0;
  uint64_t range = 0;

  uint64_t operator()(uint64_t x) const {
    const uint64_t v = multiplier * x + offset;
    return range == 0 ? v : v % range;
  }
};

// One approximate table record.
struct TableImage {
  uint32_t table_type = 4;  // 0 Bloomier, 2 unary Bloom, 4 test
  uint32_t subtype = 0;     // Bloomier kind 1..4
  int32_t false_positive_rate = 0;
  int32_t false_negative_rate = 0;
  int32_t misassignment_rate = 0;
  uint64_t num_keys = 0;
  uint64_t max_code = 0;
  ArrayImage array;                // Bloomier and unary Bloom
  std::vector<HashImage> hashes;   // Bloomier and unary Bloom
  HashImage fingerprint;           // Bloomier
  uint64_t fingerprint_mask = 0;   // Bloomier
  uint32_t max_table_index_bits = 0;               // Bloomier kind 4
  std::vector<std::pair<uint64_t, uint64_t>> pairs;  // test table
};

// A table set: tables with their indexes, written in this order.
struct TableSetImage {
  std::vector<std::pair<uint32_t, TableImage>> tables;
};

void WriteValueTable(const ValueTableImage& table, ApproxWriter* out);
void WriteArray(const ArrayImage& array, ApproxWriter* out);
void WriteHash(const HashImage& hash, ApproxWriter* out);
void WriteTable(const TableImage& table, ApproxWriter* out);
void WriteTableSet(const TableSetImage& set, ApproxWriter* out);
// "APPROX00" and the length-prefixed parameter message.
void WriteContainerHeader(absl::string_view serialized_params, ApproxWriter* out);

}  // namespace lm_image
}  // namespace tools

#endif  // TOOLS_LM_IMAGE_APPROX_WRITER_H_
