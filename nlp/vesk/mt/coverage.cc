/*
 * Compares, copies and scans coverages through the words behind std::vector<bool>, reached by the
 * `_M_p` pointer of libstdc++'s iterator, with plain vector operations for other libraries. Bits
 * past the size in the last word may hold anything: equality masks them off, the scan clamps its
 * result, and the copy carries them along. Both branches have to give the same results.
 */
#include "nlp/vesk/mt/coverage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vesk_mt {

#if defined(__GLIBCXX__)
namespace {

using Word = std::_Bit_type;
constexpr int kWordBits = std::numeric_limits<Word>::digits;

// The words of a coverage; bits past its size are undefined.
const Word* Words(const std::vector<bool>& coverage) { return coverage.begin()._M_p; }

}  // namespace

bool CoverageEqual::operator()(const std::vector<bool>& a, const std::vector<bool>& b) const {
  const size_t n = a.size();
  if (b.size() != n) return false;
  const Word* x = Words(a);
  const Word* y = Words(b);
  const size_t full = n / kWordBits;
  for (size_t w = 0; w < full; ++w) {
    if (x[w] != y[w]) return false;
  }
  const size_t rest = n % kWordBits;
  // With no partial word, x[full] would lie past the words in use.
  if (rest == 0) return true;
  // For n = 70 and 64-bit words, full is 1 and rest is 6: the mask is 0x3f and keeps bits 0 to 5.
  const Word mask = ~(~Word{0} << rest);
  return ((x[full] ^ y[full]) & mask) == 0;
}

void CopyCoverage(const std::vector<bool>& from, std::vector<bool>* to) {
  to->resize(from.size());
  const size_t words = (from.size() + kWordBits - 1) / kWordBits;
  std::copy(Words(from), Words(from) + words, to->begin()._M_p);
}

int NextWithBit(const std::vector<bool>& coverage, int from, bool covered) {
  const int n = static_cast<int>(coverage.size());
  if (from >= n) return n;
  const Word* words = Words(coverage);
  // Set where the bit is `covered`.
  const Word flip = covered ? Word{0} : ~Word{0};
  size_t w = static_cast<size_t>(from) / kWordBits;
  // Drops the bits below `from`, or the scan could answer with an earlier position.
  Word word = (words[w] ^ flip) & (~Word{0} << (static_cast<size_t>(from) % kWordBits));
  while (word == 0) {
    if (static_cast<int64_t>(++w) * kWordBits >= n) return n;
    word = words[w] ^ flip;
  }
  const int at = static_cast<int>(w * kWordBits) + __builtin_ctzl(word);
  return at < n ? at : n;
}

#else

void CopyCoverage(const std::vector<bool>& from, std::vector<bool>* to) { *to = from; }

bool CoverageEqual::operator()(const std::vector<bool>& a, const std::vector<bool>& b) const {
  return a == b;
}

int NextWithBit(const std::vector<bool>& coverage, int from, bool covered) {
  const int n = static_cast<int>(coverage.size());
  while (from < n && coverage[from] != covered) ++from;
  return from < n ? from : n;
}

#endif

}  // namespace vesk_mt
