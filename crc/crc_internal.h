// The table-driven CRC objects behind CRC (crc/crc.h): one class per
// register width (32 bits for degrees 8 to 32, 64 bits for 33 to 64, 128 bits
// for 65 to 128), their tables, and the polynomial tables.
#ifndef CRC_CRC_INTERNAL_H_
#define CRC_CRC_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "absl/synchronization/mutex.h"
#include "crc/crc.h"

namespace crc_internal {

// The default polynomial of each degree, indexed by degree.
extern const CRC::Poly poly_list[CRC::N_POLYS];
// The standard polynomials, in the order of CRC::CRCName.
extern const CRC::CRCNamedPoly standard_poly_list[CRC::N_STANDARD_POLYS];
// 256 zero bytes, for extending by short runs of zeroes.
extern const uint8_t zeroes[256];
// Guards the lists of shared objects of CRC::Default and CRC::Standard.
extern absl::Mutex crc_mu;

class CRCImpl : public CRC {
 public:
  // A shared default must never be deleted: fatal check.
  ~CRCImpl() override;

  // Builds the tables; called once, before the object is used.
  virtual void InitTables() = 0;

  bool is_default = false;  // a shared object of Default or Standard
  CRCImpl* next = nullptr;  // the next shared object of the same slot
  uint64_t roll_length = 0;
  int degree = 0;
  int rotate = 0;  // degree / 2 + 1, used by Scramble
  uint64_t poly_lo = 0;
  uint64_t poly_hi = 0;
};

// The table-driven object for register type `Reg` (uint32_t, uint64_t or
// unsigned __int128).
//
// Extend takes bytes one at a time up to 4-byte alignment, then whole blocks
// of four words: for 32- and 64-bit registers, four independent streams (one
// per word of a block) advance through word tables that move a register
// over a whole block at once, and the streams are folded together in the
// last block; the 128-bit register reads one 32-bit word at a time through
// tables that move it over four bytes. The rest goes one byte at a time.
template <typename Reg>
class CRCWithRegister : public CRCImpl {
 public:
  // Bytes per word of the multi-word path: the register's width for 32 and 64
  // bits, 4 for the 128-bit register.
  static constexpr int kWordBytes = sizeof(Reg) == 16 ? 4 : static_cast<int>(sizeof(Reg));
  static constexpr int kStreams = 4;
  static constexpr int kBlockBytes = kStreams * kWordBytes;
  // Digit positions of the zeroes table: the bits of a 64-bit length above
  // its low 8, four at a time.
  static constexpr int kZeroesDigits = (64 - 8) / 4;

  void Empty(uint64_t* lo, uint64_t* hi) const override;
  void Extend(uint64_t* lo, uint64_t* hi, const void* bytes, size_t length) const override;
  void ExtendByZeroes(uint64_t* lo, uint64_t* hi, size_t length) const override;
  void Concat(uint64_t* lo, uint64_t* hi, uint64_t b_lo, uint64_t b_hi,
              uint64_t b_length) const override;
  void Scramble(uint64_t* lo, uint64_t* hi) const override;
  void Unscramble(uint64_t* lo, uint64_t* hi) const override;
  void Roll(uint64_t* lo, uint64_t* hi, uint8_t outgoing, uint8_t incoming) const override;
  void InitTables() override;

 protected:
  Reg Poly() const;
  static Reg Join(uint64_t lo, uint64_t hi);
  static void Split(Reg value, uint64_t* lo, uint64_t* hi);
  // One byte through the byte table.
  Reg Step(Reg crc, uint8_t byte) const {
    return crc_byte_[static_cast<uint8_t>(crc) ^ byte] ^ (crc >> 8);
  }
  // The register times x, and a times b, modulo the polynomial.
  Reg MultiplyByX(Reg value) const;
  Reg Multiply(Reg a, Reg b) const;
  Reg ExtendBytewise(Reg crc, const uint8_t* p, size_t length) const;
  // A word through the word tables, one table per byte (unrolled).
  template <size_t... J>
  Reg Fold(Reg word, std::index_sequence<J...>) const {
    return (crc_word_[J][static_cast<uint8_t>(word >> (8 * J))] ^ ...);
  }
  Reg ExtendZeroes(Reg crc, uint64_t length) const;

  Reg crc_byte_[256];
  Reg crc_word_[kWordBytes][256];
  // [digit position j][digit k - 1]: the effect of k * 16^j * 256 zero bytes.
  Reg crc_zeroes_[kZeroesDigits][15];
  // The effect of the outgoing byte on a rolled window.
  Reg crc_roll_[256];
};

using CRC32 = CRCWithRegister<uint32_t>;
using CRC64 = CRCWithRegister<uint64_t>;
using CRC128 = CRCWithRegister<unsigned __int128>;

extern template class CRCWithRegister<uint32_t>;
extern template class CRCWithRegister<uint64_t>;
extern template class CRCWithRegister<unsigned __int128>;

}  // namespace crc_internal

#endif  // CRC_CRC_INTERNAL_H_
