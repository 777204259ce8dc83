// Packed arrays of fixed-width entries, the payload of the approximate
// tables. Entry i is the `width` bits starting at bit i * width of the bit
// string formed by the 64-bit cells (bit k is bit k mod 64 of cell k / 64);
// an entry may straddle two cells.
//
// Stored form (pad(n) skips to the next multiple of the padding factor p):
//   u32 array type (1, 2 or 3), pad(4)
//   u64 addresses, u32 width, u64 cells, u32 cell_width (64),
//   u32 log_cell_width (6), pad(28)
//   only when read in place with p == 1: filler up to the next address that
//   is a multiple of 8 in memory
//   cells x u64
//   u32 padding, u64 mask, u64 ones, pad(8 * cells + 20)
//
// The loader refuses (returns false) every header that would make an entry
// read leave the cells: a width outside 1..64, cells other than 64-bit,
// more entries than the cells hold, more cells than bytes left.

#ifndef NLP_APPROX_MAP_VAR_WIDTH_ARRAY_H_
#define NLP_APPROX_MAP_VAR_WIDTH_ARRAY_H_

#include <glog/logging.h>

#include <cstdint>
#include <memory>

#include "absl/flags/declare.h"
#include "nlp/approx_map/input_reader.h"

// Whether loaded arrays are locked into memory. Off by default: container
// limits on locked memory are small, and the pages of an array read in place
// are shared with its neighbours.
ABSL_DECLARE_FLAG(bool, approx_map_mlock_varwidtharray);

namespace nlp {

class VarWidthArray {
 public:
  VarWidthArray() = default;
  VarWidthArray(const VarWidthArray&) = delete;
  VarWidthArray& operator=(const VarWidthArray&) = delete;
  virtual ~VarWidthArray();

  virtual bool Load(approx_map::InputReader* reader, int padding_factor);

  // Entry i; i must be below addresses().
  uint64_t Get(uint64_t i) const {
    DCHECK_LT(i, addresses_);
    const uint64_t bit = i * width_;
    const uint64_t cell = bit >> log_cell_width_;
    const uint32_t offset = static_cast<uint32_t>(bit & cell_mask_);
    uint64_t raw = Cell(cell) >> offset;
    if (offset != 0 && cell + 1 < cells_) raw |= Cell(cell + 1) << (cell_width_ - offset);
    return raw & mask_;
  }

  // Bit j of the cells; j must be below 64 * cells().
  bool GetBit(uint64_t j) const {
    DCHECK_LT(j >> 6, cells_);
    return (Cell(j >> 6) >> (j & 63)) & 1;
  }

  uint64_t addresses() const { return addresses_; }
  uint32_t width() const { return width_; }
  uint64_t cells() const { return cells_; }
  uint64_t mask() const { return mask_; }
  uint32_t padding() const { return padding_; }
  uint64_t ones() const { return ones_; }
  bool borrowed() const { return borrowed_; }
  bool locked() const { return locked_; }
  const uint8_t* data() const { return data_; }

 private:
  uint64_t Cell(uint64_t c) const { return approx_map::LoadWord(data_ + 8 * c); }
  void Release();

  uint64_t addresses_ = 0;
  uint32_t width_ = 0;
  uint64_t cells_ = 0;
  uint32_t cell_width_ = 0;
  uint64_t cell_mask_ = 0;
  uint32_t log_cell_width_ = 0;
  // The cells: in the reader's memory (borrowed_) or in owned_.
  const uint8_t* data_ = nullptr;
  bool borrowed_ = false;
  bool locked_ = false;
  std::unique_ptr<uint64_t[]> owned_;
  uint32_t padding_ = 0;
  uint64_t mask_ = 0;
  uint64_t ones_ = 0;
};

// An array that carries its stored type code.
class ApproxArray : public VarWidthArray {
 public:
  enum Type : uint32_t { kVarWidth = 1, kFastVarWidth = 2, kBitArray = 3 };
  virtual uint32_t GetType() const = 0;
};

class ApproxVarWidthArray final : public ApproxArray {
 public:
  uint32_t GetType() const override { return kVarWidth; }
};

// The array kind of the fast Bloomier filters: entries of at most 56 bits.
// Entries are read from the cells like every other kind.
class FastApproxVarWidthArray final : public ApproxArray {
 public:
  uint32_t GetType() const override { return kFastVarWidth; }
  bool Load(approx_map::InputReader* reader, int padding_factor) override;
};

class ApproxBitArray final : public ApproxArray {
 public:
  uint32_t GetType() const override { return kBitArray; }
};

// Reads an array type code, its padding and the array of that kind; null
// (with a warning) when the data is short, the type unknown or the array
// refused.
std::unique_ptr<ApproxArray> LoadApproxArray(approx_map::InputReader* reader,
                                             int padding_factor);

}  // namespace nlp

#endif  // NLP_APPROX_MAP_VAR_WIDTH_ARRAY_H_
