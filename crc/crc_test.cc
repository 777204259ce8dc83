/*
 * Checks the CRC objects against computations that use none of their tables. BitwiseCrc divides
 * one bit at a time and is the reference for Extend; the tests of pieces, zero runs, Concat and
 * Roll then compare those operations with a plain Extend over the same bytes. The wrappers Extend,
 * Empty and Join carry the (lo, hi) pair as one 128-bit value, so one test body serves every
 * register width. The polynomial tables are tested too, the standard rows against listed values
 * and the default rows by an irreducibility test in GF(2) arithmetic.
 */
#include "crc/crc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crc/checksummer.h"
#include "crc/crc_internal.h"

namespace {

using u128 = unsigned __int128;

// The cast comes before the shift because shifting a 64-bit word by 64 is undefined.
u128 Join(uint64_t lo, uint64_t hi) { return (static_cast<u128>(hi) << 64) | lo; }

// The CRC by its definition, one bit at a time, in a 128-bit register.
u128 BitwiseCrc(u128 poly, u128 start, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  u128 r = start;
  for (size_t i = 0; i < length; ++i) {
    // The byte enters at the low end, where the reflected form keeps the highest powers of x. With
    // degrees of 8 or more and a polynomial without bits at or above its degree, r stays below the
    // degree, so one 128-bit register serves them all.
    r ^= p[i];
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) != 0 ? (r >> 1) ^ poly : r >> 1;
  }
  return r;
}

u128 Extend(const CRC* crc, u128 start, const void* data, size_t length) {
  uint64_t lo = static_cast<uint64_t>(start), hi = static_cast<uint64_t>(start >> 64);
  crc->Extend(&lo, &hi, data, length);
  return Join(lo, hi);
}

u128 Empty(const CRC* crc) {
  // Both words start nonzero, so an Empty that left hi unwritten would show up as a wrong joined
  // value.
  uint64_t lo = 1, hi = 1;
  crc->Empty(&lo, &hi);
  return Join(lo, hi);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Keeps the low 8 bits of each 32-bit draw. The seed is fixed by the caller, so a failure
  // repeats with the same bytes.
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The degree is the row index and is not checked here; callers pass 8 to 128.
const CRC::Poly& DefaultPoly(int degree) { return crc_internal::poly_list[degree]; }

// Degrees that cover the three register widths and their edges.
const int kDegrees[] = {8, 12, 16, 24, 30, 32, 33, 48, 63, 64, 65, 96, 127, 128};

TEST(CrcTest, GivenValuesOfTheDefaultPolynomials) {
  struct Case {
    int degree;
    uint64_t empty;
    uint64_t abc;  // 0: not given
  };
  const Case cases[] = {
      {8, 0xaf, 0},
      {16, 0x9f18, 0x298b},
      {24, 0x880b67, 0},
      {32, 0xb9e50c1d, 0x546208aa},
      {64, 0xab0547580daac74e, 0xfb954136021648ab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degree);
    const CRC* crc = CRC::Default(c.degree, 0);
    EXPECT_EQ(Empty(crc), c.empty);
    // The CRC of the empty string is the polynomial itself, so one listed number checks both the
    // object and its table row.
    EXPECT_EQ(DefaultPoly(c.degree).lo, c.empty);
    if (c.abc != 0) {
      EXPECT_EQ(Extend(crc, Empty(crc), "abc", 3), c.abc);
    }
  }
}

TEST(CrcTest, StandardTable) {
  struct Row {
    CRC::CRCName name;
    int degree;
    uint64_t poly;
  };
  // The values are the names' hexadecimal digits with the bits reversed over the degree: 0x07 is
  // 00000111, reversed 11100000, which is 0xe0.
  const Row rows[] = {
      {CRC::CRC8_07, 8, 0xe0},
      {CRC::CRC8_8D, 8, 0xb1},
      {CRC::CRC8_31, 8, 0x8c},
      {CRC::CRC8_D5, 8, 0xab},
      {CRC::CRC8_1D, 8, 0xb8},
      {CRC::CRC10_233, 10, 0x331},
      {CRC::CRC11_385, 11, 0x50e},
      {CRC::CRC12_80F, 12, 0xf01},
      {CRC::CRC15_4599, 15, 0x4cd1},
      {CRC::CRC16_1021, 16, 0x8408},
      {CRC::CRC16_3D65, 16, 0xa6bc},
      {CRC::CRC16_8005, 16, 0xa001},
      {CRC::CRC24_864CFB, 24, 0xdf3261},
      {CRC::CRC30_2030B9C7, 30, 0x38e74301},
      {CRC::CRC32_04C11DB7, 32, 0xedb88320},
      {CRC::CRC32_1EDC6F41, 32, 0x82f63b78},
      {CRC::CRC32_741B8CD7, 32, 0xeb31d82e},
      {CRC::CRC64_1B, 64, 0xd800000000000000},
      {CRC::CRC64_42F0E1EBA9EA3693, 64, 0xc96c5795d7870f42},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(CRC::N_STANDARD_POLYS));
  for (int i = 0; i < CRC::N_STANDARD_POLYS; ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    const CRC::CRCNamedPoly& entry = crc_internal::standard_poly_list[i];
    // Standard's names double as row indexes, so the enum value, the position here and the
    // position in the table must agree.
    EXPECT_EQ(static_cast<int>(row.name), i);
    EXPECT_EQ(entry.name, row.name);
    EXPECT_EQ(entry.poly.degree, row.degree);
    EXPECT_EQ(entry.poly.lo, row.poly);
    EXPECT_EQ(entry.poly.hi, 0u);
    const CRC* crc = CRC::Standard(row.name, 0);
    EXPECT_EQ(Empty(crc), row.poly);
    const std::string data = RandomBytes(100, i);
    EXPECT_EQ(Extend(crc, row.poly, data.data(), data.size()),
              BitwiseCrc(row.poly, row.poly, data.data(), data.size()));
  }
}

// The usual CRC-32 starts from all ones and inverts its result; zlib's crc32
// is an implementation written independently of this one.
TEST(CrcTest, Crc32MatchesZlib) {
  const CRC* crc = CRC::Standard(CRC::CRC32_04C11DB7, 0);
  const std::string data = RandomBytes(70000, 7);
  // A block of the 32-bit register is 16 bytes, so 15, 16 and 17 fall on both sides of the first
  // whole block.
  for (size_t length : {0, 1, 3, 15, 16, 17, 31, 64, 255, 1000, 4097, 70000}) {
    for (size_t start : {0, 1, 2, 3}) {
      // Drops only the 70000-byte length at starts 1 to 3, which would run past the data.
      if (start + length > data.size()) continue;
      const char* p = data.data() + start;
      // zlib applies the all-ones start and the final inversion inside crc32, while Extend does
      // neither, so the line below supplies both. For length 0 the two inversions cancel and both
      // sides give 0.
      const uint32_t expected =
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(p), length));
      EXPECT_EQ(Extend(crc, 0xffffffffu, p, length) ^ 0xffffffffu, expected)
          << "length " << length << " start " << start;
    }
  }
  EXPECT_EQ(Extend(crc, 0xffffffffu, "123456789", 9) ^ 0xffffffffu, 0xcbf43926u);
}

// CRC-32C may run on the processor's instruction; its values must be the
// table's and the definition's.
TEST(CrcTest, Crc32cMatchesBitwiseReference) {
  const CRC* crc = CRC::Standard(CRC::CRC32_1EDC6F41, 0);
  EXPECT_EQ(Extend(crc, 0xffffffffu, "123456789", 9) ^ 0xffffffffu, 0xe3069283u);
  // The same polynomial through New gives a separate object owned by the test, so the shared one
  // and the made one are both held to the reference.
  std::unique_ptr<CRC> made = CRC::New(0x82f63b78, 0, 32, 0);
  const std::string data = RandomBytes(5000, 11);
  for (size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 1000, 4999}) {
    for (size_t start : {0, 1, 5}) {
      const char* p = data.data() + start;
      // The start is neither the polynomial nor all ones: Extend must continue from whatever
      // register value it is given.
      const u128 expected = BitwiseCrc(0x82f63b78, 0x12345678, p, length);
      EXPECT_EQ(Extend(crc, 0x12345678, p, length), expected) << length << " " << start;
      EXPECT_EQ(Extend(made.get(), 0x12345678, p, length), expected) << length << " " << start;
    }
  }
}

// Every width and path (bytewise head, word streams, last block, tail) at
// every start alignment, against the definition.
TEST(CrcTest, ExtendMatchesBitwiseDefinitionAtEveryAlignment) {
  const std::string data = RandomBytes(320, 3);
  for (int degree : kDegrees) {
    SCOPED_TRACE(degree);
    const CRC* crc = CRC::Default(degree, 0);
    const u128 poly = Join(DefaultPoly(degree).lo, DefaultPoly(degree).hi);
    // Eight consecutive starts cover every address modulo 8, whatever the alignment of the
    // string's buffer. The largest block is 32 bytes, so lengths up to 300 reach past nine whole
    // blocks.
    for (size_t start = 0; start < 8; ++start) {
      for (size_t length = 1; length <= 300; ++length) {
        const char* p = data.data() + start;
        ASSERT_EQ(Extend(crc, poly, p, length), BitwiseCrc(poly, poly, p, length))
            << "start " << start << " length " << length;
      }
    }
  }
}

// The CRC value is the whole state between calls: no count of bytes or alignment is carried over,
// so any split must give the same result.
TEST(CrcTest, ExtendInPiecesEqualsExtendAtOnce) {
  const std::string data = RandomBytes(1000, 5);
  for (int degree : kDegrees) {
    SCOPED_TRACE(degree);
    const CRC* crc = CRC::Default(degree, 0);
    EXPECT_EQ(Extend(crc, Extend(crc, Empty(crc), "a", 1), "bc", 2),
              Extend(crc, Empty(crc), "abc", 3));
    for (size_t split : {1, 17, 333, 999}) {
      const u128 head = Extend(crc, Empty(crc), data.data(), split);
      EXPECT_EQ(Extend(crc, head, data.data() + split, data.size() - split),
                Extend(crc, Empty(crc), data.data(), data.size()))
          << split;
    }
  }
}

TEST(CrcTest, ExtendByZeroesEqualsExtendOverZeroBytes) {
  const std::vector<char> zeros(70000, 0);
  for (int degree : kDegrees) {
    SCOPED_TRACE(degree);
    const CRC* crc = CRC::Default(degree, 0);
    // By the layout of the zeroes table, the low 8 bits of a length are handled apart from the
    // hexadecimal digits above them. 255 has no such digit, 256 has one, and 70000 = 0x11170
    // leaves 0x70 bytes and a digit 1 in three positions.
    for (size_t length : {0, 1, 255, 256, 257, 1000, 4113, 65536, 70000}) {
      // Masking with the polynomial clears all bits at or above the degree, which a valid value
      // must not have. For degree 16, 0xcdef & 0x9f18 gives 0x8d08.
      uint64_t lo = 0x0123456789abcdefULL & DefaultPoly(degree).lo, hi = 0;
      const u128 start = Join(lo, hi);
      crc->ExtendByZeroes(&lo, &hi, length);
      EXPECT_EQ(Join(lo, hi), Extend(crc, start, zeros.data(), length)) << length;
    }
    // Lengths beyond any buffer: the digits of a sum are applied together.
    const uint64_t a = (1ULL << 40) + 12345, b = 0x0fedcba987654ULL;
    // Running over a zeroes and then b must equal running over a + b. In the fourth hexadecimal
    // digit a has 3 and b has 7, so the sum uses the table entry for 10 where the separate calls
    // use those for 3 and 7.
    uint64_t lo1 = DefaultPoly(degree).lo, hi1 = DefaultPoly(degree).hi;
    uint64_t lo2 = lo1, hi2 = hi1;
    crc->ExtendByZeroes(&lo1, &hi1, a);
    crc->ExtendByZeroes(&lo1, &hi1, b);
    crc->ExtendByZeroes(&lo2, &hi2, a + b);
    EXPECT_EQ(Join(lo1, hi1), Join(lo2, hi2));
  }
}

TEST(CrcTest, ConcatEqualsCrcOfBothStrings) {
  const std::string data = RandomBytes(3000, 9);
  for (int degree : kDegrees) {
    SCOPED_TRACE(degree);
    const CRC* crc = CRC::Default(degree, 0);
    for (size_t split : {0, 1, 100, 2999, 3000}) {
      const u128 a = Extend(crc, Empty(crc), data.data(), split);
      // B's CRC also starts from the polynomial, so Concat has to cancel that second start: the
      // result equals b xor (a xor empty) moved over the length of B in zero bytes. With an empty
      // B this reduces to a.
      const u128 b = Extend(crc, Empty(crc), data.data() + split, data.size() - split);
      uint64_t lo = static_cast<uint64_t>(a), hi = static_cast<uint64_t>(a >> 64);
      crc->Concat(&lo, &hi, static_cast<uint64_t>(b), static_cast<uint64_t>(b >> 64),
                  data.size() - split);
      EXPECT_EQ(Join(lo, hi), Extend(crc, Empty(crc), data.data(), data.size())) << split;
    }
  }
}

TEST(CrcTest, ScrambleIsReversibleWithinTheDegree) {
  for (int degree : kDegrees) {
    SCOPED_TRACE(degree);
    const CRC* crc = CRC::Default(degree, 0);
    const u128 value = Extend(crc, Empty(crc), "scramble", 8);
    uint64_t lo = static_cast<uint64_t>(value), hi = static_cast<uint64_t>(value >> 64);
    crc->Scramble(&lo, &hi);
    const u128 scrambled = Join(lo, hi);
    // Without this check a Scramble that changed nothing would pass the round trip.
    EXPECT_NE(scrambled, value);
    // A shift by 128 is undefined for a 128-bit type, and at degree 128 no bits lie above the
    // value.
    if (degree < 128) {
      EXPECT_EQ(scrambled >> degree, 0u);
    }
    crc->Unscramble(&lo, &hi);
    EXPECT_EQ(Join(lo, hi), value);
  }
}

TEST(CrcTest, RollMovesTheWindowByOneByte) {
  const std::string data = RandomBytes(200, 13);
  for (int degree : {16, 32, 64, 128}) {
    for (size_t window : {1, 8, 37}) {
      SCOPED_TRACE(testing::Message() << degree << " " << window);
      // The window length is fixed when the object is made, so each window needs its own object.
      const CRC* crc = CRC::Default(degree, window);
      u128 rolled = Extend(crc, Empty(crc), data.data(), window);
      for (size_t i = 0; i + window < data.size(); ++i) {
        uint64_t lo = static_cast<uint64_t>(rolled), hi = static_cast<uint64_t>(rolled >> 64);
        // Before the call the value covers data[i] to data[i + window - 1]; afterwards it covers
        // the window starting at i + 1, which is recomputed from the empty CRC below.
        crc->Roll(&lo, &hi, static_cast<uint8_t>(data[i]), static_cast<uint8_t>(data[i + window]));
        rolled = Join(lo, hi);
        ASSERT_EQ(rolled, Extend(crc, Empty(crc), data.data() + i + 1, window)) << i;
      }
    }
  }
}

TEST(CrcTest, SharedObjectsAreMadeOncePerSlotAndRollLength) {
  EXPECT_EQ(CRC::Default(64, 0), CRC::Default(64, 0));
  EXPECT_NE(CRC::Default(64, 0), CRC::Default(64, 4));
  EXPECT_EQ(CRC::Default(64, 4), CRC::Default(64, 4));
  // These have the same degree but different polynomials, 0xb9e50c1d and 0xedb88320, so they
  // cannot share an object.
  EXPECT_NE(CRC::Default(32, 0), CRC::Standard(CRC::CRC32_04C11DB7, 0));
  EXPECT_EQ(CRC::Standard(CRC::CRC32_04C11DB7, 0), CRC::Standard(CRC::CRC32_04C11DB7, 0));
}

TEST(CrcTest, ChecksummerRunsTheDefaultPolynomial) {
  i18n_input::engine::Checksummer sum(32);
  EXPECT_EQ(sum.lo, 0xb9e50c1du);
  EXPECT_EQ(sum.hi, 0u);
  sum.Extend("a", 1);
  sum.Extend("bc", 2);
  // The value for "abc" listed in the first test, reached here in two pieces.
  EXPECT_EQ(sum.lo, 0x546208aau);
}

// ---------------------------------------------------------------------------
// Every default row from 8 to 128 is an irreducible polynomial with its x^0
// term set (Rabin's test over GF(2)). Polynomials below the degree are held
// in normal form: bit k is the coefficient of x^k.

struct Gf2Poly {
  int degree;
  u128 low;  // the terms below x^degree

  // Multiplies by x, replacing an overflowing x^degree by the low terms. With degree 8 and low
  // 0x1b, 0x80 becomes 0x1b.
  u128 MulX(u128 a) const {
    const bool carry = ((a >> (degree - 1)) & 1) != 0;
    // At degree 128 the shift itself drops the top bit, and the mask could not be formed because
    // it would need a shift by 128.
    a = degree == 128 ? a << 1 : (a << 1) & ((static_cast<u128>(1) << degree) - 1);
    return carry ? a ^ low : a;
  }
  // Horner's scheme from the top bit of b: r is multiplied by x, then a is added where the bit is
  // set. For b = 3 the result is a times x, plus a. Both factors must be below the degree.
  u128 MulMod(u128 a, u128 b) const {
    u128 r = 0;
    for (int i = degree - 1; i >= 0; --i) {
      r = MulX(r);
      if (((b >> i) & 1) != 0) r ^= a;
    }
    return r;
  }
};

// The position of the highest set bit, or -1 for zero, which is what ends the loop in Mod when
// nothing remains.
int Degree(u128 a) {
  int d = -1;
  for (int i = 0; i < 128; ++i) {
    if (((a >> i) & 1) != 0) d = i;
  }
  return d;
}

// Long division that cancels the leading term each round: 0b101 modulo 0b11 goes to 0b011, then 0.
// The divisor m must not be zero, or the loop would not end.
u128 Mod(u128 a, u128 m) {
  const int dm = Degree(m);
  for (int d = Degree(a); d >= dm; d = Degree(a)) a ^= m << (d - dm);
  return a;
}

// gcd(P, a) for a below the degree of P.
u128 GcdWithPoly(const Gf2Poly& p, u128 a) {
  if (a == 0) return 0;  // the gcd is P itself: not 1
  // P mod a, from x^degree mod a and the low terms.
  u128 x_power = Mod(1, a);
  // P needs degree + 1 bits, too many for u128 at degree 128, so x^degree is built by repeated
  // doubling, reduced each time.
  for (int i = 0; i < p.degree; ++i) x_power = Mod(x_power << 1, a);
  // This is the first step of Euclid's algorithm done by hand, from (P, a) to (a, P mod a).
  u128 x = a, y = x_power ^ Mod(p.low, a);
  while (y != 0) {
    const u128 t = Mod(x, y);
    x = y;
    y = t;
  }
  return x;
}

// Turns a reflected row into normal form, where bit k belongs to x^k: 0xe0 over width 8 becomes
// 0x07.
u128 Reverse(u128 v, int width) {
  u128 r = 0;
  for (int i = 0; i < width; ++i) {
    if (((v >> i) & 1) != 0) r |= static_cast<u128>(1) << (width - 1 - i);
  }
  return r;
}

bool Irreducible(const Gf2Poly& p) {
  auto x_power_2k = [&p](int k) {
    // The value 2 is the polynomial x; squaring it k times gives x^(2^k) mod P.
    u128 r = 2;
    for (int i = 0; i < k; ++i) r = p.MulMod(r, r);
    return r;
  };
  // An irreducible P of degree n divides x^(2^n) - x. This alone would also pass a product of
  // distinct factors whose degrees divide n, which the gcd loop below rules out.
  if (x_power_2k(p.degree) != 2) return false;
  for (int q = 2; q <= p.degree; ++q) {
    if (p.degree % q != 0) continue;
    bool prime = true;
    for (int f = 2; f * f <= q; ++f) prime = prime && q % f != 0;
    // Xor with 2 subtracts x. A gcd other than 1 reveals a factor whose degree divides degree / q.
    // For degree 16 the only prime q is 2, so one gcd is taken, at k = 8.
    if (prime && GcdWithPoly(p, x_power_2k(p.degree / q) ^ 2) != 1) return false;
  }
  return true;
}

TEST(CrcTest, DefaultRowsAreIrreducible) {
  // The test itself: x^8 + x^4 + x^3 + x + 1 is irreducible; x^16 + 1 and
  // x^5 + x^4 + 1 = (x^2 + x + 1)(x^3 + x + 1) are not.
  EXPECT_TRUE(Irreducible(Gf2Poly{8, 0x1b}));
  EXPECT_FALSE(Irreducible(Gf2Poly{16, 0x1}));
  EXPECT_FALSE(Irreducible(Gf2Poly{5, 0x11}));
  for (int degree = 8; degree < CRC::N_POLYS; ++degree) {
    const CRC::Poly& row = DefaultPoly(degree);
    ASSERT_EQ(row.degree, degree);
    const u128 stored = Join(row.lo, row.hi);
    // Equality with 1 checks two things: bit degree - 1 is set, and no bit lies above it.
    ASSERT_EQ(stored >> (degree - 1), 1u) << degree;
    EXPECT_TRUE(Irreducible(Gf2Poly{degree, Reverse(stored, degree)})) << degree;
  }
}

// Each statement runs in a child process, so the fatal check does not end the test run. The
// messages are regular expressions, hence the escaped bars. The degrees 7 and 129 and the name 19
// are the first values outside their ranges.
TEST(CrcDeathTest, ProgrammingErrorsAreFatal) {
  EXPECT_DEATH(CRC::Default(7, 0), "8 <= degree && degree <= 128");
  EXPECT_DEATH(CRC::New(0x1, 0, 129, 0), "8 <= degree && degree <= 128");
  EXPECT_DEATH(CRC::New(0, 0, 32, 0), "lo != 0 \\|\\| hi != 0");
  EXPECT_DEATH(CRC::Standard(static_cast<CRC::CRCName>(19), 0),
               "CRC implementation doesn't know CRC name");
  EXPECT_DEATH(delete CRC::Default(16, 0), "must not be deleted");
}

}  // namespace
