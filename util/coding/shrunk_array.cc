/*
 * Packs an array of unsigned integers into bit fields plus two parameter words, and validates such
 * an image. Writer::DoIt runs Search, which prices the layouts that the complexity argument
 * allows, and then Emit, which writes lexicons, profile index and codes in that order. The layout
 * is passed between them in best_, and the value statistics come from Gather. Lexicons end at bit
 * offset_base, and the index, or the codes when there is none, starts there. PaddedSlots and
 * IndexBits fix the index shape for both Emit and CheckImage, so a format change must touch both
 * as well as Params::Decode.
 */
#include "util/coding/shrunk_array.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/numeric/bits.h"
#include "absl/strings/str_cat.h"

namespace shrunk_array_internal {

// Word 0 holds m[3] in bits 0-6, s[3] in bits 7-12 and offset_base above them. Word 1 holds a
// 7-bit m and a 7-bit x for each of profiles 0 to 2, then x[3], s[1], s[2] and, in bit 63, the
// index flag. Emit packs the same fields by hand at its end.
Params Params::Decode(uint64_t word0, uint64_t word1) {
  Params p;
  p.m[3] = static_cast<int>(word0 & 0x7F);
  // Stored minus one, so that widths 1 to 64 fit in six bits.
  p.s[3] = static_cast<int>((word0 >> 7) & 0x3F) + 1;
  p.offset_base = word0 >> 13;
  for (int k = 0; k < 3; ++k) {
    p.m[k] = static_cast<int>((word1 >> (14 * k)) & 0x7F);
    p.x[k] = static_cast<int>((word1 >> (14 * k + 7)) & 0x7F);
  }
  p.x[3] = static_cast<int>((word1 >> 42) & 0x7F);
  // s[0] has no field of its own; 0 here means that there is no last lexicon.
  p.s[0] = p.x[3];
  p.s[1] = static_cast<int>((word1 >> 49) & 0x3F) + 1;
  p.s[2] = static_cast<int>((word1 >> 55) & 0x3F) + 1;
  p.index = (word1 >> 63) != 0;
  return p;
}

}  // namespace shrunk_array_internal

namespace {

using shrunk_array_internal::Params;

constexpr int kProfileBits = 2;
// The largest bit position that fits above a 13-bit field in one word, as needed by parameter word
// 0 and by the block headers.
constexpr uint64_t kOffsetMax = (uint64_t{1} << 51) - 1;
constexpr int64_t kint64one = 1;

int Width(uint64_t v) { return v == 0 ? 0 : 64 - absl::countl_zero(v); }
// Bits needed to number m entries from 0: 5 entries take 3 bits, 4 take 2, and a single entry
// takes none.
int CeilLog2(uint64_t m) { return m < 2 ? 0 : Width(m - 1); }

// Slots covered by the profile index of n elements: n rounded up to the end
// of its 64-element half-block, or to a multiple of 32 in the third quarter
// of a block.
uint64_t PaddedSlots(uint64_t n) {
  // Needs n >= 1, as n - 1 would wrap. The rounding makes the last block reach slot 63 at least,
  // so its header can hold the position of slot 32. n = 1 gives 64, n = 70 gives 96 and n = 100
  // stays 100.
  const uint64_t r = (n - 1) % 128;
  if (r < 64) return (n - 1) / 64 * 64 + 64;
  if (r < 96) return (n + 31) / 32 * 32;
  return n;
}

// Bits of the profile index of n >= 1 elements.
uint64_t IndexBits(uint64_t n) { return 64 * ((n - 1) / 128 + 1) + 2 * PaddedSlots(n); }

using Histogram = std::array<int64_t, 65>;

struct ValueFreq {
  uint64_t value;
  int64_t count;
};

// The values are distinct, so the tie-break makes this a total order and the ranks, and with them
// the output, do not depend on how std::sort treats equal counts.
bool MoreFrequentThenSmaller(const ValueFreq& a, const ValueFreq& b) {
  return a.count > b.count || (a.count == b.count && a.value < b.value);
}

// A layout: per profile its code width, its lexicon entry width and the last
// lexicon's sub-lexicon widths, -1 where unused.
struct Layout {
  // When false, all elements use profile 3 and no profile bits are stored.
  bool index = false;
  int m[4] = {-1, -1, -1, -1};
  int x[4] = {-1, -1, -1, -1};
  int s[4] = {-1, -1, -1, -1};  // s[0] == x[3] when profile 3 is the last lexicon
  int64_t main_bits = 0;
  int64_t lex_bits = 0;
};

// Good for one DoIt call: the histograms and the bit buffer start at zero and are added to, never
// reset for a second array.
template <typename T>
class Writer {
 public:
  Writer(const T* values, size_t n, int complexity, uint64_t* params, std::vector<uint64_t>* out)
      : values_(values), n_(n), complexity_(complexity), params_(params), out_(out) {}

  void DoIt();

 private:
  int64_t positions() const { return static_cast<int64_t>(n_); }

  void Gather();
  const Histogram& RepeatedFrom(int64_t rank);
  int MaxWidthOfRanks(int64_t from, int64_t to);
  // Last-lexicon widths and cost of the values whose widths are in `h`.
  static int64_t QuarterCost(const Histogram& h, int s[4]);
  void BuildTables(const Histogram& h);
  // table_ and arg_ start uninitialized. BuildTables fills k = 1..3 for widths width_min_ to
  // width_max_, and a read outside that range is meaningless; the check guards the lower end.
  int64_t Table(int k, int w) const {
    CHECK(w >= width_min_) << "w >= width_min_";
    return table_[k][w];
  }
  int Arg(int k, int w) const {
    CHECK(w >= width_min_) << "w >= width_min_";
    return arg_[k][w];
  }
  bool FindBestLexicons(int a, int b, int64_t L, int64_t budget, Layout* out);
  void Search();
  void Emit();
  void Put(uint64_t v, int width);

  const T* values_;
  size_t n_;
  int complexity_;
  uint64_t* params_;
  // Appended to, so words already there stay, and offset_base counts bits from the start of this
  // vector.
  std::vector<uint64_t>* out_;

  // Gathered from the values.
  int width_min_ = 0, width_max_ = 0;
  std::vector<ValueFreq> repeated_;  // ranked by MoreFrequentThenSmaller
  int64_t values_repeated_ = 0;
  int64_t distinct_ = 0;
  int64_t singletons_ = 0;
  std::vector<uint64_t> singleton_values_;  // ascending
  Histogram singletons_by_width_{};  // S
  Histogram elements_by_width_{};    // O
  std::vector<int64_t> covered_;     // covered_[L]: count of ranks 0..L-1
  std::map<int64_t, Histogram> repeated_from_;  // H_L
  int64_t table_[4][65];
  int arg_[4][65];

  Layout best_;

  uint64_t bit_buffer_ = 0;
  int bits_buffered_ = 0;
};

template <typename T>
void Writer<T>::Gather() {
  // Sorting a widened copy puts equal values side by side for counting and yields
  // singleton_values_ in ascending order.
  std::vector<uint64_t> sorted(values_, values_ + n_);
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    const int64_t count = static_cast<int64_t>(j - i);
    const int w = Width(sorted[i]);
    elements_by_width_[w] += count;
    ++distinct_;
    if (count == 1) {
      singleton_values_.push_back(sorted[i]);
      ++singletons_;
      ++singletons_by_width_[w];
    } else {
      repeated_.push_back({sorted[i], count});
    }
    i = j;
  }
  std::sort(repeated_.begin(), repeated_.end(), MoreFrequentThenSmaller);
  int64_t i = 0;
  for (const ValueFreq& vf : repeated_) i += vf.count > 1;
  values_repeated_ = static_cast<int64_t>(repeated_.size());
  CHECK(i == values_repeated_) << "i == values_repeated_";
  // Prefix counts serve the power-of-two lexicons, which are searched at complexity 3. At
  // complexity 2 FindBestLexicons runs with L = 0 and reads just covered_[0] = 0.
  const int64_t ranks = complexity_ == 3 ? values_repeated_ : 0;
  covered_.assign(ranks + 1, 0);
  for (int64_t r = 0; r < ranks; ++r) covered_[r + 1] = covered_[r] + repeated_[r].count;
}

// H_L: the repeated values of rank L or more by width. L has at most three
// one bits; each histogram comes from the one of L without its lowest bit.
template <typename T>
const Histogram& Writer<T>::RepeatedFrom(int64_t L) {
  auto it = repeated_from_.find(L);
  if (it != repeated_from_.end()) return it->second;
  Histogram h{};
  if (L == 0) {
    for (const ValueFreq& vf : repeated_) ++h[Width(vf.value)];
  } else {
    // For L = 12 the base is 8, so ranks 8 to 11 are taken out of H_8.
    const int64_t base = L & (L - 1);
    h = RepeatedFrom(base);
    for (int64_t r = base; r < L; ++r) --h[Width(repeated_[r].value)];
  }
  return repeated_from_.emplace(L, h).first->second;
}

template <typename T>
int Writer<T>::MaxWidthOfRanks(int64_t from, int64_t to) {
  // Both references stay valid although the second call may insert, because std::map does not move
  // its nodes. A container that relocates entries would break this.
  const Histogram& a = RepeatedFrom(from);
  const Histogram& b = RepeatedFrom(to);
  for (int w = 64; w > 0; --w) {
    // H_from minus H_to counts the ranks from..to-1 by width, so the highest width where they
    // differ is that of the widest value in the range.
    if (a[w] > b[w]) return w;
  }
  return 0;
}

template <typename T>
int64_t Writer<T>::QuarterCost(const Histogram& h, int s[4]) {
  int64_t m = 0;
  for (int64_t c : h) m += c;
  // The m values in ascending order are cut into four runs of nearly equal length, each stored at
  // the width of its largest value. Five values of widths 1, 1, 2, 3, 7 form runs of 2, 1, 1, 1
  // with s = 1, 2, 3, 7 and cost 2 + 2 + 3 + 7 = 14 bits, against 35 at a single width.
  const int64_t q[4] = {(m + 3) / 4, (m + 2) / 4, (m + 1) / 4, m / 4};
  int64_t need = 0, cum = h[0], cost = 0;
  int w = 0;
  for (int j = 0; j < 4; ++j) {
    if (q[j] == 0) {
      // With fewer than four values some runs are empty. They still need a width of 1 or more,
      // which Emit checks, but add no cost.
      s[j] = j == 0 ? 1 : s[j - 1];
      continue;
    }
    need += q[j];
    while (cum < need) cum += h[++w];
    // Even a run holding just the value 0 gets one bit: the widths are stored minus one, and a
    // positive s[0] is what marks a last lexicon.
    s[j] = std::max(1, w);
    cost += q[j] * s[j];
  }
  return cost;
}

// T_k[w]: the least cost of coding every element of width up to w with at
// most k widths, the largest being w; arg_k[w] the next lower width chosen.
template <typename T>
void Writer<T>::BuildTables(const Histogram& h) {
  int64_t cum = 0;
  for (int w = width_min_; w <= width_max_; ++w) {
    cum += h[w];
    table_[1][w] = w * cum;
    arg_[1][w] = w;
  }
  for (int k = 1; k < 3; ++k) {
    for (int w = width_min_; w <= width_max_; ++w) {
      // Using fewer than k + 1 widths is allowed: if no split is cheaper, arg stays w and two
      // profiles end up with the same width.
      int64_t best = table_[k][w];
      int arg = w;
      int64_t tail = 0;
      for (int v = w - 1; v >= width_min_; --v) {
        tail += h[v + 1];
        // tail counts the elements wider than v, which are coded at w bits. With 10 elements of
        // width 3 and 2 of width 8, one width costs 8 * 12 = 96, while v = 3 costs 30 + 16 = 46.
        const int64_t candidate = table_[k][v] + w * tail;
        if (candidate < best) {
          best = candidate;
          arg = v;
        }
      }
      table_[k + 1][w] = best;
      arg_[k + 1][w] = arg;
    }
  }
}

// The cheapest layout of profiles 4-a..3 below `budget` bits, where the L
// most frequent repeated values already sit in power-of-two lexicons and the
// next one may not be narrower than 2^b entries.
template <typename T>
bool Writer<T>::FindBestLexicons(int a, int b, int64_t L, int64_t budget, Layout* out) {
  // o is the number of distinct values still without a lexicon, and f the number of elements that
  // the first L ranks already cover.
  const int64_t o = distinct_ - L;
  const int64_t f = covered_[L];
  if (a == 1) {
    // Profile 3 alone: a last lexicon of everything not yet in a lexicon.
    Histogram h = RepeatedFrom(L);
    for (int w = 0; w <= 64; ++w) h[w] += singletons_by_width_[w];
    int s[4];
    const int m3 = CeilLog2(static_cast<uint64_t>(o));
    const int64_t main = (positions() - f) * m3;
    const int64_t lex = QuarterCost(h, s);
    // Only a strict gain counts, so on a tie the caller keeps the layout it had.
    if (main + lex >= budget) return false;
    out->m[3] = m3;
    out->x[3] = s[0];
    for (int j = 0; j < 4; ++j) out->s[j] = s[j];
    out->main_bits = main;
    out->lex_bits = lex;
    return true;
  }
  int64_t best = budget;
  const int64_t d0 = values_repeated_ - L;
  // (a) A last lexicon, with a - 1 direct profiles for the singletons up to
  // a threshold width j.
  {
    int64_t d = d0;
    // d counts the entries of the last lexicon and e the elements coded through it. Both start
    // with the repeated values alone; as j falls, the singletons of width j move from the direct
    // profiles into the lexicon, which is why d, e and h are updated after j has been tried.
    int64_t e = positions() - singletons_ - f;
    Histogram h = RepeatedFrom(L);
    for (int j = width_max_; j >= width_min_; --j) {
      if (d >= (kint64one << b)) {
        const int m3 = CeilLog2(static_cast<uint64_t>(d));
        // e and m3 can only grow as j falls, so no lower threshold could get below best again.
        if (e * m3 >= best) break;
        const int64_t g = e * m3 + Table(a - 1, j);
        if (g < best) {
          int s[4];
          const int64_t cost = QuarterCost(h, s);
          if (g + cost < best) {
            best = g + cost;
            out->m[3] = m3;
            out->x[3] = s[0];
            for (int k = 0; k < 4; ++k) out->s[k] = s[k];
            for (int p = 4 - a; p < 3; ++p) out->x[p] = -1;
            out->m[2] = j;
            if (a - 1 >= 2) out->m[1] = Arg(a - 1, j);
            // Follows the choices back: the width under j comes from the table for a - 1 widths,
            // and the one under that from the table for two.
            if (a - 1 == 3) out->m[0] = Arg(2, out->m[1]);
            out->main_bits = g;
            out->lex_bits = cost;
          }
        }
      }
      d += singletons_by_width_[j];
      e += singletons_by_width_[j];
      h[j] += singletons_by_width_[j];
    }
  }
  // (b) A power-of-two lexicon of the next 2^g most frequent values in
  // profile 4 - a, the rest of the profiles found recursively.
  if ((kint64one << b) <= d0) {
    for (int g = b; (kint64one << g) <= d0; ++g) {
      const int64_t j = kint64one << g;
      // The lexicon must leave more than j / 2 values behind, so a last lexicon taking all the
      // rest has codes of at least g bits. With o = 13 and j = 8, 5 values remain and need 3 bits,
      // the same as g; with o = 12 the loop stops at 8.
      if (j + j / 2 >= o) break;
      const int64_t main = (covered_[L + j] - f) * g;
      if (main >= best) continue;
      const int x = MaxWidthOfRanks(L, L + j);
      const int64_t lex = j * x;
      // The recursion gets what is left of the best cost as its budget, so its success alone means
      // that the whole layout is cheaper. Passing g as its lower bound keeps later lexicons from
      // being smaller than this one.
      const int64_t rest = best - main - lex;
      Layout sub;
      if (rest >= 1 && FindBestLexicons(a - 1, g, L + j, rest, &sub)) {
        best = main + lex + sub.main_bits + sub.lex_bits;
        for (int p = 5 - a; p < 4; ++p) out->m[p] = sub.m[p], out->x[p] = sub.x[p];
        for (int k = 0; k < 4; ++k) out->s[k] = sub.s[k];
        out->m[4 - a] = g;
        out->x[4 - a] = x;
        out->main_bits = main + sub.main_bits;
        out->lex_bits = lex + sub.lex_bits;
      }
    }
  }
  // *out is written only on a gain, so a false result leaves it untouched.
  return best < budget;
}

template <typename T>
void Writer<T>::Search() {
  const int64_t n = positions();
  // The plain array.
  best_.m[3] = width_max_;
  best_.main_bits = n * width_max_;
  // At complexity 1 nothing has been gathered, so Emit finds no repeated values and stores the
  // elements directly in profile 3.
  if (complexity_ < 2) return;
  Gather();
  // The single lexicon.
  Layout single;
  if (FindBestLexicons(1, 0, 0, n * width_max_, &single)) best_ = single;
  // Four direct profiles, charged the index's bits and a margin against an
  // unindexed layout.
  BuildTables(elements_by_width_);
  // Table(3, v) prices the three lower profiles with v as their widest, and the elements wider
  // than v cost width_max_ bits in profile 3. The start value covers the case where three widths
  // are enough.
  int64_t cost = Table(3, width_max_);
  int v3 = width_max_;
  int64_t tail = 0;
  for (int v = width_max_ - 1; v >= width_min_; --v) {
    tail += elements_by_width_[v + 1];
    const int64_t candidate = Table(3, v) + width_max_ * tail;
    if (candidate < cost) {
      cost = candidate;
      v3 = v;
    }
  }
  // 63 is also the most padding that Emit can put before the lexicons to align the index.
  int64_t budget = best_.main_bits + best_.lex_bits - static_cast<int64_t>(IndexBits(n)) - 63;
  if (cost < budget) {
    best_ = Layout();
    best_.index = true;
    best_.m[3] = width_max_;
    best_.m[2] = v3;
    best_.m[1] = Arg(3, v3);
    best_.m[0] = Arg(2, best_.m[1]);
    best_.main_bits = cost;
    // The lexicon search below yields indexed layouts too, so against this one the index bits
    // cancel out and the plain cost is the budget.
    budget = cost;
  }
  if (complexity_ < 3) return;
  // Lexicons per profile.
  BuildTables(singletons_by_width_);
  Layout lexicons;
  if (FindBestLexicons(4, 0, 0, budget, &lexicons)) {
    best_ = lexicons;
    best_.index = true;
  }
}

// Appends the low `width` bits of v, lowest bit first. bits_buffered_ stays below 64 between
// calls. With 60 bits buffered and width 10, four bits complete the word and the other six, v >>
// 4, start the next.
template <typename T>
void Writer<T>::Put(uint64_t v, int width) {
  if (width == 0) return;
  if (width < 64) v &= (uint64_t{1} << width) - 1;
  bit_buffer_ |= v << bits_buffered_;
  if (bits_buffered_ + width >= 64) {
    out_->push_back(bit_buffer_);
    const int rest = bits_buffered_ + width - 64;
    // The zero case is separate because a full 64-bit field would otherwise be shifted by 64,
    // which is undefined.
    bit_buffer_ = rest == 0 ? 0 : v >> (width - rest);
    bits_buffered_ = rest;
  } else {
    bits_buffered_ += width;
  }
}

template <typename T>
void Writer<T>::Emit() {
  const int64_t n = positions();
  const bool last_lexicon = best_.x[3] > 0;
  // Power-of-two lexicons: the first k profiles, holding ranks in order.
  int k = 0;
  while (best_.index && k < 3 && best_.x[k] >= 0) ++k;
  int64_t values_lex_nonlast = 0;
  int64_t first_rank[3] = {0, 0, 0};
  for (int p = 0; p < k; ++p) {
    first_rank[p] = values_lex_nonlast;
    values_lex_nonlast += kint64one << best_.m[p];
  }
  CHECK(values_lex_nonlast <= values_repeated_) << "values_lex_nonlast <= values_repeated_";
  // Profile and code of every value held in a lexicon.
  absl::flat_hash_map<uint64_t, std::pair<int, uint64_t>> lexicon_code;
  for (int p = 0; p < k; ++p) {
    for (int64_t e = 0; e < (kint64one << best_.m[p]); ++e) {
      lexicon_code[repeated_[first_rank[p] + e].value] = {p, static_cast<uint64_t>(e)};
    }
  }
  std::vector<uint64_t> last_values;
  if (last_lexicon) {
    // With a direct profile 2, the last lexicon takes just the singletons too wide for it; without
    // one, the threshold falls below width_min_ and all singletons go in. This must match the
    // threshold j in FindBestLexicons, or best_.lex_bits would not equal the bits written.
    const bool profile2_direct = best_.index && k < 3;
    const int width_direct_max = profile2_direct ? best_.m[2] : width_min_ - 1;
    CHECK(width_direct_max + 1 >= width_min_) << "width_direct_max + 1 >= width_min_";
    for (int64_t r = values_lex_nonlast; r < values_repeated_; ++r) {
      last_values.push_back(repeated_[r].value);
    }
    for (uint64_t v : singleton_values_) {
      if (Width(v) > width_direct_max) last_values.push_back(v);
    }
    std::sort(last_values.begin(), last_values.end());
    const int64_t values_lex_last = static_cast<int64_t>(last_values.size());
    CHECK(values_lex_last <= kint64one << best_.m[3])
        << "values_lex_last <= kint64one << best_width_main_[profile]";
    // Run j of the ascending values is sub-lexicon j; its t-th value has
    // code 4t + j.
    int64_t i = 0;
    // Five ascending values form runs of 2, 1, 1, 1 and get codes 0, 4, 1, 2, 3. The codes thus
    // fill 0 to size - 1 without gaps and fit in m[3] bits.
    for (int j = 0; j < 4; ++j) {
      const int64_t run = (values_lex_last + 3 - j) / 4;
      for (int64_t t = 0; t < run; ++t) lexicon_code[last_values[i++]] = {3, 4 * t + j};
    }
    CHECK(i == values_lex_last) << "i == values_lex_last";
  }
  // Direct profiles take the other values, the first whose width holds them.
  std::vector<int> direct;
  if (!best_.index) {
    if (!last_lexicon) direct.push_back(3);
  } else {
    for (int p = k; p <= (last_lexicon ? 2 : 3); ++p) direct.push_back(p);
  }
  std::vector<uint8_t> profile(n_);
  std::vector<uint64_t> code(n_);
  for (size_t i = 0; i < n_; ++i) {
    const uint64_t v = values_[i];
    auto it = lexicon_code.find(v);
    if (it != lexicon_code.end()) {
      profile[i] = static_cast<uint8_t>(it->second.first);
      code[i] = it->second.second;
      continue;
    }
    CHECK(!direct.empty()) << "a value outside every lexicon needs a direct profile";
    int chosen = direct.back();
    for (int p : direct) {
      // Width 64 is tested first because shifting by 64 is undefined. The direct widths do not
      // decrease with p, so the first fit is also the narrowest.
      if (best_.m[p] >= 64 || v <= (uint64_t{1} << best_.m[p]) - 1) {
        chosen = p;
        break;
      }
    }
    profile[i] = static_cast<uint8_t>(chosen);
    code[i] = v;
  }
  for (int p = 0; p < 4; ++p) {
    const bool has_lexicon = p < k || (p == 3 && last_lexicon);
    if (has_lexicon) CHECK(best_.m[p] <= 64 - kProfileBits) << "best_width_main_[p] <= 64 - kProfileBits";
  }

  // Lexicons, ending at offset_base_, a word boundary when an index follows.
  const int64_t lex_bits = best_.lex_bits;
  // Padding goes in front of the lexicons so that their end is aligned: 70 lexicon bits get 58
  // bits of padding and end at bit 128.
  if (best_.index) Put(0, static_cast<int>((64 - lex_bits % 64) % 64));
  // The first test must come first: it keeps the unsigned subtraction in the second from wrapping.
  CHECK(lex_bits <= static_cast<int64_t>(kOffsetMax) - bits_buffered_ &&
        out_->size() <= (kOffsetMax - bits_buffered_ - lex_bits) >> 6)
      << "out_->size() <= (kOffsetMax - bits_buffered_ - best_bits_lex_) >> 6: ShrunkArray capacity exceeded";
  const uint64_t offset_base = 64 * out_->size() + bits_buffered_ + lex_bits;
  // Entries are written from the highest code down, so code 0 ends at the lexicon's top and an
  // entry's place follows from its code alone, whatever the size. Code c is value c / 4 of run c %
  // 4, and run_start adds up the lengths of the runs before it.
  for (int64_t c = static_cast<int64_t>(last_values.size()) - 1; c >= 0; --c) {
    const int j = static_cast<int>(c % 4);
    const int64_t run_start = (j > 0 ? (static_cast<int64_t>(last_values.size()) + 3) / 4 : 0) +
                              (j > 1 ? (static_cast<int64_t>(last_values.size()) + 2) / 4 : 0) +
                              (j > 2 ? (static_cast<int64_t>(last_values.size()) + 1) / 4 : 0);
    Put(last_values[run_start + c / 4], best_.s[j]);
  }
  // Profile 0 is written last and so ends exactly at offset_base, with the later profiles'
  // lexicons stacked below it.
  for (int p = k - 1; p >= 0; --p) {
    for (int64_t e = (kint64one << best_.m[p]) - 1; e >= 0; --e) {
      Put(repeated_[first_rank[p] + e].value, best_.x[p]);
    }
  }
  // The profile index.
  if (best_.index) {
    CHECK(n >= 1) << "positions() >= 1";
    CHECK(bits_buffered_ == 0) << "bits_buffered_ == 0";
    CHECK(bit_buffer_ == 0) << "bit_buffer_ == 0";
    const uint64_t padded = PaddedSlots(n);
    uint64_t running = offset_base + IndexBits(n);
    uint64_t p32 = 0, word = 0;
    for (uint64_t s = 0; s < padded; ++s) {
      // Padding slots past the last element repeat the profile of element 0. They advance
      // `running` although no code is written for them.
      const int p = profile[s < n_ ? s : 0];
      word |= uint64_t(p) << (2 * (s % 32));
      running += best_.m[p];
      // After slot 31, `running` is the position of the code of slot 32, which the block header
      // records.
      if (s % 128 == 31) {
        p32 = running;
        CHECK(p32 <= kOffsetMax) << "offset <= kOffsetMax: ShrunkArray capacity exceeded";
      }
      if (s % 32 == 31) {
        // The header goes before the words of slots 64 to 127, making a full block two profile
        // words, the header and two more profile words. Its low 13 bits hold the distance from
        // slot 32 to slot 96, at most 64 * 64 = 4096 bits.
        if (s % 128 == 95) Put((p32 << 13) | (running - p32), 64);
        Put(word, 64);
        word = 0;
      }
    }
    // A last block of 64 slots never reaches slot 95, so its header is written here with distance
    // 0.
    if (padded % 128 == 64) Put(p32 << 13, 64);
    if (padded % 32 != 0) Put(word, static_cast<int>(2 * (padded % 32)));
  }
  // The codes.
  for (size_t i = 0; i < n_; ++i) Put(code[i], best_.m[profile[i]]);
  // The tail is filled up to a whole word, so another array appended to the same vector starts on
  // a word boundary.
  if (bits_buffered_ > 0) {
    out_->push_back(bit_buffer_);
    bit_buffer_ = 0;
    bits_buffered_ = 0;
  }

  // Parameter words; unused fields are 0.
  for (int p = 0; p < 4; ++p) {
    CHECK(best_.m[p] >= -1) << "best_width_main_[p] >= -1";
    CHECK(best_.m[p] <= 64) << "best_width_main_[p] <= 64";
    CHECK(best_.x[p] >= -1) << "best_width_lex_[p] >= -1";
    CHECK(best_.x[p] <= 64) << "best_width_lex_[p] <= 64";
  }
  if (last_lexicon) {
    for (int j = 0; j < 4; ++j) {
      CHECK(best_.s[j] != 0) << "best_width_lex_[j] != 0";
      CHECK(best_.s[j] <= 64) << "best_width_lex_[j] <= 64";
      CHECK(best_.s[j] >= 1) << "best_width_lex_[j] >= 1";
    }
  } else {
    for (int j = 1; j < 4; ++j) CHECK(best_.s[j] == -1) << "best_width_lex_[j] == -1";
  }
  CHECK(offset_base << 13 >> 13 == offset_base) << "offset_base_ << 13 >> 13 == offset_base_";
  // Both -1 and 0 are stored as 0. A power-of-two lexicon has entry width 0 only when it holds the
  // single value 0, and its m is then 0 as well.
  const auto field = [](int v) { return static_cast<uint64_t>(v < 0 ? 0 : v); };
  const auto minus_one = [](int v) { return static_cast<uint64_t>((v < 1 ? 1 : v) - 1); };
  params_[0] = field(best_.m[3]) | minus_one(best_.s[3]) << 7 | offset_base << 13;
  params_[1] = field(best_.m[0]) | field(best_.x[0]) << 7 | field(best_.m[1]) << 14 |
               field(best_.x[1]) << 21 | field(best_.m[2]) << 28 | field(best_.x[2]) << 35 |
               field(best_.x[3]) << 42 | minus_one(best_.s[1]) << 49 |
               minus_one(best_.s[2]) << 55 | uint64_t{best_.index} << 63;
}

template <typename T>
void Writer<T>::DoIt() {
  CHECK(complexity_ >= 1) << "complexity_ >= 1";
  CHECK(complexity_ <= 3) << "complexity_ <= 3";
  CHECK(positions() >= 0) << "positions() >= 0";
  // An empty array appends nothing, and there is no minimum or maximum to take below.
  if (n_ == 0) {
    params_[0] = params_[1] = 0;
    return;
  }
  const auto [min, max] = std::minmax_element(values_, values_ + n_);
  width_min_ = Width(*min);
  width_max_ = Width(*max);
  if (width_max_ > 0) {
    // Keeps n * width_max_, the plain array's cost in Search, within int64_t.
    CHECK(positions() <= std::numeric_limits<int64_t>::max() / width_max_)
        << "positions() <= std::numeric_limits<int64_t>::max() / width_max_: ShrunkArray raw "
           "input too big";
  }
  Search();
  Emit();
}

template <typename T>
void WriteImpl(const T* values, size_t n, int complexity, uint64_t* params,
               std::vector<uint64_t>* out) {
  Writer<T>(values, n, complexity, params, out).DoIt();
}

template <typename T>
class ReaderImpl : public T {};

absl::Status Invalid(absl::string_view what) {
  return absl::InvalidArgumentError(absl::StrCat("shrunk array image ", what));
}

}  // namespace

// The four overloads differ in element type only. Values are widened to 64 bits before use, so
// equal values give equal images.
void ShrunkArray::Write(const uint64_t* values, size_t n, int complexity, uint64_t* params,
                        std::vector<uint64_t>* out) {
  WriteImpl(values, n, complexity, params, out);
}
void ShrunkArray::Write(const uint32_t* values, size_t n, int complexity, uint64_t* params,
                        std::vector<uint64_t>* out) {
  WriteImpl(values, n, complexity, params, out);
}
void ShrunkArray::Write(const uint16_t* values, size_t n, int complexity, uint64_t* params,
                        std::vector<uint64_t>* out) {
  WriteImpl(values, n, complexity, params, out);
}
void ShrunkArray::Write(const uint8_t* values, size_t n, int complexity, uint64_t* params,
                        std::vector<uint64_t>* out) {
  WriteImpl(values, n, complexity, params, out);
}

// The caller owns the copy and must release it with delete[].
uint64_t* ShrunkArray::Copy(absl::Span<const uint64_t> words) {
  uint64_t* copy = new uint64_t[words.size()];
  std::copy(words.begin(), words.end(), copy);
  return copy;
}

// The caller owns the returned object.
ShrunkArray::Reader* ShrunkArray::Reader::New() { return new ReaderImpl<Reader>(); }

ShrunkArray::UnalignedLittleEndianReader* ShrunkArray::UnalignedLittleEndianReader::New() {
  return new ReaderImpl<UnalignedLittleEndianReader>();
}

// Checks that the lexicons, index and codes described by params lie inside num_words words. n
// comes from the caller because the parameter words do not hold it. Bounds are tested before the
// reads and subtractions that rely on them, so the order of the checks matters.
absl::Status ShrunkArray::CheckImage(const uint64_t* data, size_t num_words,
                                     const uint64_t* params, uint64_t n) {
  const Params p = Params::Decode(params[0], params[1]);
  for (int k = 0; k < 4; ++k) {
    if (p.m[k] > 64 || p.x[k] > 64) return Invalid("has a width above 64");
  }
  if (n == 0) return absl::OkStatus();
  // Keeps the bit count below at 2^63 or less, so the multiplication by 64 cannot overflow.
  if (num_words > (std::numeric_limits<uint64_t>::max() >> 7)) return Invalid("is too long");
  const uint64_t bits = 64 * uint64_t{num_words};
  if (p.offset_base > bits) return Invalid("has lexicons beyond its end");
  // The power-of-two lexicons lie below offset_base and above position 0.
  uint64_t top[4];
  top[0] = p.offset_base;
  for (int k = 0; k < 3; ++k) {
    uint64_t size = 0;
    if (p.x[k] > 0) {
      // An entry width of at most 64 shifted by at most 51 is at most 2^57, so the size cannot
      // overflow.
      if (p.m[k] > 51) return Invalid("has a lexicon larger than its capacity");
      size = uint64_t(p.x[k]) << p.m[k];
    }
    if (size > top[k]) return Invalid("has lexicons beyond its start");
    top[k + 1] = top[k] - size;
  }
  const uint64_t record = uint64_t(p.s[0]) + p.s[1] + p.s[2] + p.s[3];
  // cum[j] is the distance from the lexicon's top down to the start of entry j in a record. With
  // widths 3, 4, 4, 5 a record is 16 bits, and code 6, record 1 and entry 2, starts 11 + 16 = 27
  // bits below the top.
  const uint64_t cum[4] = {uint64_t(p.s[0]), uint64_t(p.s[0]) + p.s[1],
                           uint64_t(p.s[0]) + p.s[1] + p.s[2], record};
  // Every code of the last lexicon names an entry inside the image.
  const auto last_entry_inside = [&](uint64_t code) {
    // top[3] < 2^51 and record <= 256: the product cannot overflow.
    return (code >> 2) <= top[3] && cum[code & 3] + (code >> 2) * record <= top[3];
  };
  const auto field = [data](uint64_t q, int width) -> uint64_t {
    if (width == 0) return 0;
    const uint64_t w = q >> 6;
    const int shift = static_cast<int>(q & 63);
    uint64_t v = data[w] >> shift;
    // The next word is read only if the field crosses into it, which also rules out a shift by 64.
    if (shift + width > 64) v |= data[w + 1] << (64 - shift);
    return width == 64 ? v : v & ((uint64_t{1} << width) - 1);
  };

  if (!p.index) {
    // Codes of profile 3 follow the lexicons.
    const uint64_t m3 = p.m[3];
    // Dividing the room left by m3 avoids the product n * m3, which could overflow.
    if (m3 > 0 && n > (bits - top[3]) / m3) return Invalid("is shorter than its codes");
    if (p.x[3] > 0) {
      for (uint64_t i = 0; i < n; ++i) {
        if (!last_entry_inside(field(top[3] + i * m3, p.m[3]))) {
          return Invalid("has a code outside its lexicon");
        }
      }
    }
    return absl::OkStatus();
  }

  if (p.offset_base % 64 != 0) return Invalid("has a misaligned profile index");
  const uint64_t padded = PaddedSlots(n);
  const uint64_t index_bits = IndexBits(n);
  if (index_bits > bits - p.offset_base) return Invalid("is shorter than its profile index");
  // Walk the slots as the writer does; the block headers must give the
  // positions it computes, and the codes must end inside the image.
  const uint64_t first_word = p.offset_base / 64;
  uint64_t running = p.offset_base + index_bits;
  uint64_t p32 = 0;
  uint64_t profiles = 0;
  uint64_t codes_end = running;
  for (uint64_t s = 0; s < padded; ++s) {
    const uint64_t b = s / 128, e = s % 128;
    // Word 2 of each five-word block is the header, so slots from 64 on skip one word.
    if (s % 32 == 0) profiles = data[first_word + 5 * b + e / 32 + (e >= 64 ? 1 : 0)];
    const int profile = static_cast<int>((profiles >> (2 * (s % 32))) & 3);
    if (s < n) {
      if (profile == 3 && p.x[3] > 0) {
        // The code must lie within the image before field() reads it.
        if (p.m[3] > 0 && running > bits - p.m[3]) return Invalid("is shorter than its codes");
        if (!last_entry_inside(field(running, p.m[3]))) {
          return Invalid("has a code outside its lexicon");
        }
      }
      // Taken for real elements only, since padding slots advance `running` without having codes.
      codes_end = running + p.m[profile];
    }
    running += p.m[profile];
    if (e == 31) p32 = running;
    const bool block_ends_at_64 = e == 63 && s + 1 == padded;
    if (e == 95 || block_ends_at_64) {
      const uint64_t header = data[first_word + 5 * b + 2];
      const uint64_t d = block_ends_at_64 ? 0 : running - p32;
      // The position is range-checked first, because the shift by 13 would drop its high bits and
      // could let a wrong header match.
      if (p32 > kOffsetMax || d > 0x1FFF || header != ((p32 << 13) | d)) {
        return Invalid("has a block header that disagrees with its profiles");
      }
    }
  }
  if (codes_end > bits) return Invalid("is shorter than its codes");
  return absl::OkStatus();
}
