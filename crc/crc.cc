#include "crc/crc.h"

#include <glog/logging.h>

#include <cstring>
#include <memory>

#include "crc/crc_internal.h"

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace crc_internal {

const uint8_t zeroes[256] = {};

ABSL_CONST_INIT absl::Mutex crc_mu(absl::kConstInit);

namespace {

// Added before the rotation of Scramble (taken modulo 2^degree).
constexpr unsigned __int128 kScrambleConstant =
    (static_cast<unsigned __int128>(0x9e3779b97f4a7c15ULL) << 64) | 0xf39cc0605cedc835ULL;

unsigned __int128 DegreeMask(int degree) {
  return degree == 128 ? ~static_cast<unsigned __int128>(0)
                       : (static_cast<unsigned __int128>(1) << degree) - 1;
}

template <typename Word>
Word Load(const uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof(w));  // little-endian hosts only (static_assert below)
  return w;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word loads assume little-endian");

}  // namespace

CRCImpl::~CRCImpl() { CHECK(!is_default) << "a shared CRC object must not be deleted"; }

template <typename Reg>
Reg CRCWithRegister<Reg>::Poly() const {
  return Join(poly_lo, poly_hi);
}

template <typename Reg>
Reg CRCWithRegister<Reg>::Join(uint64_t lo, uint64_t hi) {
  if constexpr (sizeof(Reg) == 16) {
    return (static_cast<Reg>(hi) << 64) | lo;
  } else {
    (void)hi;
    return static_cast<Reg>(lo);
  }
}

template <typename Reg>
void CRCWithRegister<Reg>::Split(Reg value, uint64_t* lo, uint64_t* hi) {
  *lo = static_cast<uint64_t>(value);
  if constexpr (sizeof(Reg) == 16) {
    *hi = static_cast<uint64_t>(value >> 64);
  } else {
    *hi = 0;
  }
}

template <typename Reg>
Reg CRCWithRegister<Reg>::MultiplyByX(Reg value) const {
  return (value & 1) != 0 ? (value >> 1) ^ Poly() : value >> 1;
}

template <typename Reg>
Reg CRCWithRegister<Reg>::Multiply(Reg a, Reg b) const {
  // Horner's rule from the highest power of x in a (bit 0) down to x^0.
  Reg result = 0;
  for (int i = 0; i < degree; ++i) {
    result = MultiplyByX(result);
    if (((a >> i) & 1) != 0) result ^= b;
  }
  return result;
}

template <typename Reg>
Reg CRCWithRegister<Reg>::ExtendBytewise(Reg crc, const uint8_t* p, size_t length) const {
  for (; length > 0; --length) crc = Step(crc, *p++);
  return crc;
}

template <typename Reg>
Reg CRCWithRegister<Reg>::ExtendZeroes(Reg crc, uint64_t length) const {
  crc = ExtendBytewise(crc, zeroes, length & 0xff);
  length >>= 8;
  for (int j = 0; length != 0; ++j, length >>= 4) {
    const int k = static_cast<int>(length & 15);
    if (k != 0) crc = Multiply(crc, crc_zeroes_[j][k - 1]);
  }
  return crc;
}

template <typename Reg>
void CRCWithRegister<Reg>::InitTables() {
  const Reg poly = Poly();
  for (int i = 0; i < 256; ++i) {
    Reg r = static_cast<Reg>(i);
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) != 0 ? (r >> 1) ^ poly : r >> 1;
    crc_byte_[i] = r;
  }
  // Word tables: byte i at position j of a word, moved over the bytes that
  // one step of the multi-word loop consumes.
  const int advance = sizeof(Reg) == 16 ? kWordBytes : kBlockBytes;
  for (int j = 0; j < kWordBytes; ++j) {
    for (int i = 0; i < 256; ++i) {
      Reg r = static_cast<Reg>(i) << (8 * j);
      for (int s = 0; s < advance; ++s) r = Step(r, 0);
      crc_word_[j][i] = r;
    }
  }
  // Zeroes table: x^(8 * 256 * k * 16^j) modulo the polynomial.
  Reg power = static_cast<Reg>(1) << (degree - 1);  // the polynomial 1
  for (int s = 0; s < 8 * 256; ++s) power = MultiplyByX(power);
  for (int j = 0; j < kZeroesDigits; ++j) {
    Reg acc = power;
    for (int k = 1; k <= 15; ++k) {
      crc_zeroes_[j][k - 1] = acc;
      acc = Multiply(acc, power);
    }
    power = acc;
  }
  // Roll table. For a window of n bytes w0..w(n-1) from the start value e,
  // with L one byte step: moving on by one byte adds L^(n+1)(w0) and
  // L^(n+1)(e) + L^n(e) to the step over the incoming byte.
  const Reg empty = Poly();
  const Reg start_terms = ExtendZeroes(empty, roll_length + 1) ^ ExtendZeroes(empty, roll_length);
  for (int b = 0; b < 256; ++b) {
    crc_roll_[b] = ExtendZeroes(crc_byte_[b], roll_length) ^ start_terms;
  }
}

template <typename Reg>
void CRCWithRegister<Reg>::Empty(uint64_t* lo, uint64_t* hi) const {
  *lo = poly_lo;
  *hi = poly_hi;
}

template <typename Reg>
void CRCWithRegister<Reg>::Extend(uint64_t* lo, uint64_t* hi, const void* bytes,
                                  size_t length) const {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  Reg crc = Join(*lo, *hi);
  while (length > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
    crc = Step(crc, *p++);
    --length;
  }
  if constexpr (sizeof(Reg) == 16) {
    for (; length >= kBlockBytes; length -= kBlockBytes) {
      for (int w = 0; w < kStreams; ++w, p += 4) {
        const Reg x = crc ^ Load<uint32_t>(p);
        crc = Fold(x, std::make_index_sequence<kWordBytes>()) ^ (x >> 32);
      }
    }
  } else if (length >= kBlockBytes) {
    // Stream k holds the CRC of the words k, k + 4, ... read so far (stream 0
    // also the start value), each as it stands at word k of the next block.
    auto fold = [this](Reg w) { return Fold(w, std::make_index_sequence<kWordBytes>()); };
    Reg c0 = crc, c1 = 0, c2 = 0, c3 = 0;
    const size_t blocks = length / kBlockBytes;
    length -= blocks * kBlockBytes;
    for (size_t b = 1; b < blocks; ++b) {
      if ((blocks - b) * kBlockBytes > 256) __builtin_prefetch(p + 256);
      const Reg w0 = c0 ^ Load<Reg>(p);
      const Reg w1 = c1 ^ Load<Reg>(p + kWordBytes);
      const Reg w2 = c2 ^ Load<Reg>(p + 2 * kWordBytes);
      const Reg w3 = c3 ^ Load<Reg>(p + 3 * kWordBytes);
      c0 = fold(w0);
      c1 = fold(w1);
      c2 = fold(w2);
      c3 = fold(w3);
      p += kBlockBytes;
    }
    // The last block joins the streams one word at a time.
    auto word_step = [this](Reg r) {
      for (int j = 0; j < kWordBytes; ++j) r = Step(r, 0);
      return r;
    };
    crc = word_step(c0 ^ Load<Reg>(p));
    crc = word_step(crc ^ c1 ^ Load<Reg>(p + kWordBytes));
    crc = word_step(crc ^ c2 ^ Load<Reg>(p + 2 * kWordBytes));
    crc = word_step(crc ^ c3 ^ Load<Reg>(p + 3 * kWordBytes));
    p += kBlockBytes;
  }
  Split(ExtendBytewise(crc, p, length), lo, hi);
}

template <typename Reg>
void CRCWithRegister<Reg>::ExtendByZeroes(uint64_t* lo, uint64_t* hi, size_t length) const {
  // The low 8 bits of the length through Extend (so that an accelerated
  // Extend serves them), the rest by multiplication.
  Extend(lo, hi, zeroes, length & 0xff);
  Reg crc = Join(*lo, *hi);
  uint64_t rest = static_cast<uint64_t>(length) >> 8;
  for (int j = 0; rest != 0; ++j, rest >>= 4) {
    const int k = static_cast<int>(rest & 15);
    if (k != 0) crc = Multiply(crc, crc_zeroes_[j][k - 1]);
  }
  Split(crc, lo, hi);
}

template <typename Reg>
void CRCWithRegister<Reg>::Concat(uint64_t* lo, uint64_t* hi, uint64_t b_lo, uint64_t b_hi,
                                  uint64_t b_length) const {
  // CRC(A B) = CRC(B) + (CRC(A) - CRC(empty)) moved over |B| zero bytes.
  *lo ^= poly_lo;
  *hi ^= poly_hi;
  ExtendByZeroes(lo, hi, b_length);
  *lo ^= b_lo;
  *hi ^= b_hi;
}

template <typename Reg>
void CRCWithRegister<Reg>::Scramble(uint64_t* lo, uint64_t* hi) const {
  const unsigned __int128 mask = DegreeMask(degree);
  unsigned __int128 v = ((static_cast<unsigned __int128>(*hi) << 64) | *lo);
  v = (v + kScrambleConstant) & mask;
  v = ((v >> rotate) | (v << (degree - rotate))) & mask;
  *lo = static_cast<uint64_t>(v);
  *hi = static_cast<uint64_t>(v >> 64);
}

template <typename Reg>
void CRCWithRegister<Reg>::Unscramble(uint64_t* lo, uint64_t* hi) const {
  const unsigned __int128 mask = DegreeMask(degree);
  unsigned __int128 v = ((static_cast<unsigned __int128>(*hi) << 64) | *lo);
  v = ((v << rotate) | (v >> (degree - rotate))) & mask;
  v = (v - kScrambleConstant) & mask;
  *lo = static_cast<uint64_t>(v);
  *hi = static_cast<uint64_t>(v >> 64);
}

template <typename Reg>
void CRCWithRegister<Reg>::Roll(uint64_t* lo, uint64_t* hi, uint8_t outgoing,
                                uint8_t incoming) const {
  Split(Step(Join(*lo, *hi), incoming) ^ crc_roll_[outgoing], lo, hi);
}

template class CRCWithRegister<uint32_t>;
template class CRCWithRegister<uint64_t>;
template class CRCWithRegister<unsigned __int128>;

namespace {

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t ExtendCrc32cSse42(uint32_t crc, const uint8_t* p,
                                                             size_t length) {
  uint64_t c = crc;
  for (; length >= 8; length -= 8, p += 8) c = _mm_crc32_u64(c, Load<uint64_t>(p));
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; length > 0; --length) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}

// CRC-32C through the processor's instruction, where it has one. The
// instruction takes the same reflected step as the table, without
// inversions, so the values are the table's.
class CRC32CAccelerated : public CRC32 {
 public:
  void Extend(uint64_t* lo, uint64_t* hi, const void* bytes, size_t length) const override {
    if (!HasSse42()) {
      CRC32::Extend(lo, hi, bytes, length);
      return;
    }
    *lo = ExtendCrc32cSse42(static_cast<uint32_t>(*lo), static_cast<const uint8_t*>(bytes), length);
    *hi = 0;
  }

 private:
  static bool HasSse42() {
    static const bool has = [] {
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
  }
};
#endif

constexpr uint64_t kCrc32cPoly = 0x82f63b78;

std::unique_ptr<CRCImpl> NewImpl(uint64_t lo, uint64_t hi, int degree, size_t roll_length) {
  CHECK(8 <= degree && degree <= 128);
  CHECK(lo != 0 || hi != 0);
  std::unique_ptr<CRCImpl> impl;
#if defined(__x86_64__)
  if (degree == 32 && lo == kCrc32cPoly && hi == 0) impl = std::make_unique<CRC32CAccelerated>();
#endif
  if (impl == nullptr) {
    if (degree <= 32) {
      impl = std::make_unique<CRC32>();
    } else if (degree <= 64) {
      impl = std::make_unique<CRC64>();
    } else {
      impl = std::make_unique<CRC128>();
    }
  }
  impl->roll_length = roll_length;
  impl->degree = degree;
  impl->rotate = degree / 2 + 1;
  impl->poly_lo = lo;
  impl->poly_hi = hi;
  impl->InitTables();
  return impl;
}

CRCImpl* default_lists[CRC::N_POLYS] ABSL_GUARDED_BY(crc_mu) = {};
CRCImpl* standard_lists[CRC::N_STANDARD_POLYS] ABSL_GUARDED_BY(crc_mu) = {};

// The shared object of `slot` for this roll length, made on the first call.
const CRC* Shared(CRCImpl** slot, const CRC::Poly& poly, size_t roll_length) {
  {
    absl::ReaderMutexLock lock(&crc_mu);
    for (CRCImpl* p = *slot; p != nullptr; p = p->next) {
      if (p->roll_length == roll_length) return p;
    }
  }
  absl::MutexLock lock(&crc_mu);
  for (CRCImpl* p = *slot; p != nullptr; p = p->next) {
    if (p->roll_length == roll_length) return p;
  }
  CRCImpl* impl = NewImpl(poly.lo, poly.hi, poly.degree, roll_length).release();
  impl->is_default = true;
  impl->next = *slot;
  *slot = impl;
  return impl;
}

}  // namespace
}  // namespace crc_internal

CRC::~CRC() = default;

const CRC* CRC::Default(int degree, size_t roll_length) {
  CHECK(8 <= degree && degree <= 128);
  return crc_internal::Shared(&crc_internal::default_lists[degree], crc_internal::poly_list[degree],
                              roll_length);
}

const CRC* CRC::Standard(CRCName name, size_t roll_length) {
  for (int i = 0; i < N_STANDARD_POLYS; ++i) {
    const CRCNamedPoly& entry = crc_internal::standard_poly_list[i];
    if (entry.name == name) {
      return crc_internal::Shared(&crc_internal::standard_lists[i], entry.poly, roll_length);
    }
  }
  LOG(FATAL) << "CRC implementation doesn't know CRC name " << static_cast<int>(name);
  return nullptr;
}

std::unique_ptr<CRC> CRC::New(uint64_t lo, uint64_t hi, int degree, size_t roll_length) {
  return crc_internal::NewImpl(lo, hi, degree, roll_length);
}
