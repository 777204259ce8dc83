/*
 * Serializes in-memory images field by field into an ApproxWriter's byte string. Larger records
 * are composed of smaller ones: a table set writes tables, and a table writes its array and
 * hashes. Pad() calls between groups of fields are part of the format, so moving or dropping one
 * shifts everything after it. ValueTableImage and ArrayImage also hold the arithmetic for codes
 * and packed bits that is needed to fill an image before it is written.
 */
#include "tools/lm_image/approx_writer.h"

#include <glog/logging.h>

#include <algorithm>

namespace tools {
namespace lm_image {

// Pad() divides by the factor, so zero has to be refused here.
ApproxWriter::ApproxWriter(int padding_factor, int base_address_mod8)
    : padding_factor_(padding_factor), base_address_mod8_(base_address_mod8) {
  CHECK_GT(padding_factor, 0);
}

void ApproxWriter::Pad() {
  const uint64_t p = static_cast<uint64_t>(padding_factor_);
  // The outer modulo yields no filler at a multiple: with factor 8, 13 bytes get 3 more and 16
  // bytes get none.
  bytes_.append((p - bytes_.size() % p) % p, '\0');
}

void ApproxWriter::AlignCells() {
  // Works on the address in memory, not the position in the image: with base 4 and 10 bytes
  // written, the address is 14 and 2 bytes follow. Other factors add nothing here.
  if (padding_factor_ != 1) return;
  const uint64_t address = base_address_mod8_ + bytes_.size();
  if (address % 8 != 0) bytes_.append(8 - address % 8, '\0');
}

ValueTableImage ValueTableImage::Explicit(std::vector<uint64_t> values) {
  ValueTableImage table;
  table.type = 1;
  table.values = std::move(values);
  return table;
}

ValueTableImage ValueTableImage::Implicit(uint64_t min_value, uint64_t num_values) {
  ValueTableImage table;
  table.type = 2;
  table.min_value = min_value;
  table.num_values = num_values;
  return table;
}

bool ValueTableImage::Code(uint64_t value, uint64_t* code) const {
  if (type == 2) {
    // One unsigned comparison covers both ends. With minimum 10 and count 5, 12 gives code 2,
    // while 9 wraps to a huge number and is rejected.
    if (value - min_value >= num_values) return false;
    *code = value - min_value;
    return true;
  }
  // The binary search needs `values` in ascending order; the code is the position. In {3, 7, 9}, 7
  // has code 1 and 8 has none.
  const auto it = std::lower_bound(values.begin(), values.end(), value);
  if (it == values.end() || *it != value) return false;
  *code = static_cast<uint64_t>(it - values.begin());
  return true;
}

// Needs a table with at least one value, since the unsigned subtraction wraps at zero.
uint64_t ValueTableImage::max_code() const {
  return type == 2 ? num_values - 1 : values.size() - 1;
}

ArrayImage ArrayImage::Zeros(uint32_t type, uint64_t addresses, uint32_t width) {
  CHECK(width >= 1 && width <= 64);
  ArrayImage array;
  array.type = type;
  array.addresses = addresses;
  array.width = width;
  // Rounds up to whole cells: 10 entries of 7 bits take 70 bits, so 2 cells.
  array.cells.assign((addresses * width + 63) / 64, 0);
  // Shifting a 64-bit word by 64 is undefined, hence the separate case.
  array.mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  return array;
}

// Replaces an entry, clearing its old bits first. An entry may straddle two cells: with width 7,
// entry 9 starts at bit 63, so its lowest bit goes to the top of cell 0 and the other 6 to the
// bottom of cell 1.
void ArrayImage::Set(uint64_t i, uint64_t value) {
  value &= mask;
  const uint64_t bit = i * width;
  const uint64_t cell = bit / 64;
  const uint32_t offset = bit % 64;
  cells[cell] = (cells[cell] & ~(mask << offset)) | (value << offset);
  if (offset + width > 64) {
    const uint32_t low_bits = 64 - offset;
    const uint64_t high_mask = mask >> low_bits;
    cells[cell + 1] = (cells[cell + 1] & ~high_mask) | (value >> low_bits);
  }
}

uint64_t ArrayImage::Get(uint64_t i) const {
  const uint64_t bit = i * width;
  const uint64_t cell = bit / 64;
  const uint32_t offset = bit % 64;
  uint64_t raw = cells[cell] >> offset;
  // Offset 0 is excluded because it would shift by 64, and the last cell has no successor. Bits of
  // later entries that come along are removed by the mask.
  if (offset != 0 && cell + 1 < cells.size()) raw |= cells[cell + 1] << (64 - offset);
  return raw & mask;
}

// Here j counts single bits across all cells, regardless of `width`.
void ArrayImage::SetBit(uint64_t j) { cells[j / 64] |= uint64_t{1} << (j % 64); }

bool ArrayImage::GetBit(uint64_t j) const { return (cells[j / 64] >> (j % 64)) & 1; }

void WriteValueTable(const ValueTableImage& table, ApproxWriter* out) {
  out->Put<uint32_t>(table.type);
  if (table.type == 2) {
    out->Put<uint64_t>(table.num_values);
    out->Put<uint64_t>(table.min_value);
  } else {
    out->Put<int64_t>(static_cast<int64_t>(table.values.size()));
    for (uint64_t v : table.values) out->Put<uint64_t>(v);
  }
  out->Pad();
}

void WriteArray(const ArrayImage& array, ApproxWriter* out) {
  out->Put<uint32_t>(array.type);
  out->Pad();
  out->Put<uint64_t>(array.addresses);
  out->Put<uint32_t>(array.width);
  out->Put<uint64_t>(array.cells.size());
  out->Put<uint32_t>(array.cell_width);
  out->Put<uint32_t>(array.log_cell_width);
  out->Pad();
  // Has to stay directly before the cells, as the filler depends on all bytes written so far.
  out->AlignCells();
  for (uint64_t cell : array.cells) out->Put<uint64_t>(cell);
  out->Put<uint32_t>(array.padding);
  out->Put<uint64_t>(array.mask);
  out->Put<uint64_t>(array.ones);
  out->Pad();
}

void WriteHash(const HashImage& hash, ApproxWriter* out) {
  out->Put<uint64_t>(hash.multiplier);
  out->Put<uint64_t>(hash.offset);
  out->Put<uint64_t>(hash.range);
  out->Pad();
}

void WriteTable(const TableImage& table, ApproxWriter* out) {
  out->Put<uint32_t>(table.table_type);
  out->Put<uint32_t>(table.subtype);
  out->Pad();
  out->Put<int32_t>(table.false_positive_rate);
  out->Put<int32_t>(table.false_negative_rate);
  out->Put<int32_t>(table.misassignment_rate);
  out->Put<uint64_t>(table.num_keys);
  out->Put<uint64_t>(table.max_code);
  out->Pad();
  // A test table ends after its pairs and has no array or hashes. num_keys was written as stored,
  // not derived from the pairs.
  if (table.table_type == 4) {
    for (const auto& [key, code] : table.pairs) {
      out->Put<uint64_t>(key);
      out->Put<uint64_t>(code);
    }
    out->Pad();
    return;
  }
  WriteArray(table.array, out);
  out->Put<uint32_t>(static_cast<uint32_t>(table.hashes.size()));
  out->Pad();
  for (const HashImage& hash : table.hashes) WriteHash(hash, out);
  // Only type 0 goes on with a fingerprint, and only its subtype 4 adds the index bits.
  if (table.table_type != 0) return;
  WriteHash(table.fingerprint, out);
  out->Put<uint64_t>(table.fingerprint_mask);
  out->Pad();
  if (table.subtype == 4) {
    out->Put<uint32_t>(table.max_table_index_bits);
    out->Pad();
  }
}

void WriteTableSet(const TableSetImage& set, ApproxWriter* out) {
  out->Put<uint32_t>(static_cast<uint32_t>(set.tables.size()));
  out->Pad();
  for (const auto& [index, table] : set.tables) {
    out->Put<uint32_t>(index);
    out->Pad();
    WriteTable(table, out);
  }
}

// No filler separates the length from the message: with factor 8, a 5-byte message ends at 17 and
// is padded to 24.
void WriteContainerHeader(absl::string_view serialized_params, ApproxWriter* out) {
  out->PutBytes("APPROX00");
  out->Pad();
  out->Put<uint32_t>(static_cast<uint32_t>(serialized_params.size()));
  out->PutBytes(serialized_params);
  out->Pad();
}

}  // namespace lm_image
}  // namespace tools
