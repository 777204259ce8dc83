// Cyclic redundancy checks of degree 8 to 128.
//
// A CRC value is a pair of 64-bit words (lo, hi) holding a degree-d
// remainder: bits 0 to 63 in lo, bits 64 to d - 1 in hi. For d <= 64 only lo
// carries the value, for d <= 32 only its low 32 bits.
//
// Polynomials are given in reflected form without the x^d term: bit i of the
// value is the coefficient of x^(d-1-i), so bit d - 1 (the x^0 term) is set.
// The CRC of a string starts from the polynomial itself (the CRC of the empty
// string), takes each byte through the reflected table step and ends without
// a final inversion. A caller that wants a checksum with another start value
// or a final inversion (the usual CRC-32 of zip files, for example) sets the
// start value itself and inverts the result.
//
// Objects are immutable once built and may be used from any thread. The
// shared objects of Default and Standard live until the process ends;
// deleting one is a programming error (a fatal check).
#ifndef CRC_CRC_H_
#define CRC_CRC_H_

#include <cstddef>
#include <cstdint>
#include <memory>

class CRC {
 public:
  // A polynomial: its reflected form without x^d, and the degree d.
  struct Poly {
    uint64_t lo;
    uint64_t hi;
    int degree;
  };

  // The standard polynomials, named by degree and normal (unreflected) form.
  enum CRCName {
    CRC8_07 = 0,
    CRC8_8D = 1,
    CRC8_31 = 2,
    CRC8_D5 = 3,
    CRC8_1D = 4,
    CRC10_233 = 5,
    CRC11_385 = 6,
    CRC12_80F = 7,
    CRC15_4599 = 8,
    CRC16_1021 = 9,
    CRC16_3D65 = 10,
    CRC16_8005 = 11,
    CRC24_864CFB = 12,
    CRC30_2030B9C7 = 13,
    CRC32_04C11DB7 = 14,  // the CRC-32 of zip and PNG, reflected 0xedb88320
    CRC32_1EDC6F41 = 15,  // CRC-32C, reflected 0x82f63b78
    CRC32_741B8CD7 = 16,
    CRC64_1B = 17,
    CRC64_42F0E1EBA9EA3693 = 18,
  };

  struct CRCNamedPoly {
    CRCName name;
    Poly poly;
  };

  // Rows of the default table, indexed by degree (8 to 128 are used).
  static constexpr int N_POLYS = 129;
  static constexpr int N_STANDARD_POLYS = 19;

  virtual ~CRC();

  // Stores the CRC of the empty string.
  virtual void Empty(uint64_t* lo, uint64_t* hi) const = 0;
  // Given the CRC of a string A, stores the CRC of A followed by the bytes.
  virtual void Extend(uint64_t* lo, uint64_t* hi, const void* bytes, size_t length) const = 0;
  // The same as Extend over `length` zero bytes, in time that grows with the
  // number of hexadecimal digits of `length`.
  virtual void ExtendByZeroes(uint64_t* lo, uint64_t* hi, size_t length) const = 0;
  // Given the CRC of A and the CRC (b_lo, b_hi) of B of `b_length` bytes,
  // stores the CRC of A followed by B.
  virtual void Concat(uint64_t* lo, uint64_t* hi, uint64_t b_lo, uint64_t b_hi,
                      uint64_t b_length) const = 0;
  // A reversible mixing of a CRC value, and its inverse.
  virtual void Scramble(uint64_t* lo, uint64_t* hi) const = 0;
  virtual void Unscramble(uint64_t* lo, uint64_t* hi) const = 0;
  // Given the CRC of a window of the roll length that begins with
  // `outgoing`, stores the CRC of the window moved on by one byte, with
  // `incoming` appended.
  virtual void Roll(uint64_t* lo, uint64_t* hi, uint8_t outgoing, uint8_t incoming) const = 0;

  // The shared object for the default polynomial of `degree` (8 to 128) and
  // this roll length, made on first use.
  static const CRC* Default(int degree, size_t roll_length);
  // The shared object for a standard polynomial, made on first use.
  static const CRC* Standard(CRCName name, size_t roll_length);
  // A new object for any polynomial of degree 8 to 128 other than zero.
  static std::unique_ptr<CRC> New(uint64_t lo, uint64_t hi, int degree, size_t roll_length);

 protected:
  CRC() = default;
  CRC(const CRC&) = delete;
  CRC& operator=(const CRC&) = delete;
};

#endif  // CRC_CRC_H_
