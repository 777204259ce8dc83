/*
 * Stores a non-decreasing sequence of integers so that element i becomes a one bit at position
 * (value >> width) + i in the high bits, with its low `width` bits in a packed array. Encoder
 * fills a caller's span through Append, and Finalize then sets the end bit and builds the select
 * indexes from the finished high bits. Encoder2 buffers varint deltas and replays them through an
 * Encoder once count and maximum are known. Decoder::Make takes the region offsets from the same
 * ComputeLayout the encoder uses and verifies the image before a Select, Get or LowerBound can
 * run; ForwardDecoder walks on top of it.
 */
#include "util/coding/elias_fano/coding.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "absl/numeric/bits.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/coding/popcount.h"
#include "util/status/status_util.h"

namespace elias_fano {

using internal::Compared;
using internal::DenseEntry;
using internal::Layout;
using ::util::RetCheckFailure;

namespace {

// The source named in check failures.
constexpr char kCodingFile[] = "util/coding/elias_fano/coding.cc";

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// memcpy lets `p` have any alignment. It reads eight bytes wherever the wanted bits end, so a
// caller needs seven readable bytes after the last byte it cares about.
uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

void StoreLE64(uint64_t v, uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof(v));
}

uint32_t LoadLE32(const uint8_t* p) {
  // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLE32(uint32_t v, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

DenseEntry LoadDense(const uint8_t* p) {
  DenseEntry e;
  e.base = LoadLE32(p);
  for (int k = 0; k < 8; ++k) e.offsets[k] = static_cast<uint16_t>(p[4 + 2 * k] | p[5 + 2 * k] << 8);
  return e;
}

void StoreDense(const DenseEntry& e, uint8_t* p) {
  StoreLE32(e.base, p);
  for (int k = 0; k < 8; ++k) {
    p[4 + 2 * k] = static_cast<uint8_t>(e.offsets[k]);
    p[5 + 2 * k] = static_cast<uint8_t>(e.offsets[k] >> 8);
  }
}

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
size_t Round4(size_t v) { return (v + 3) & ~size_t{3}; }

// Position just past all ones and zeros of the sequence, where Finalize puts the closing one bit.
// The first operand is widened so that the sum is taken in 64 bits.
uint64_t EndBit(const Options& opts) { return uint64_t{opts.num_ones()} + opts.num_zeros(); }

bool HasIndex(const Options& opts, int kind) {
  return (opts.indexes() & (kind == 1 ? Options::ONES : Options::ZEROS)) != 0;
}

// Visits the level-1 blocks of the select index of one kind over the high
// bits `high` (end bit at `end`): fn(block, base, deltas) for every block,
// deltas[j] being the position of the block's element j minus `base`, the
// last block padded with the end position. `count` is the number of elements
// of the kind below the end bit.
template <typename Fn>
absl::Status ForEachIndexBlock(const uint8_t* high, uint64_t end, int kind, uint64_t count, Fn fn) {
  // Without this return the final call below would emit one block made only of padding, for which
  // the layout has no entry.
  if (count == 0) return absl::OkStatus();
  uint64_t deltas[Options::kD1];
  uint64_t block = 0, base = 0;
  int filled = 0;
  for (uint64_t word_start = 0; word_start < end; word_start += 64) {
    uint64_t w = LoadLE64(high + word_start / 8);
    // Zeros are found as the ones of the complemented word. This has to come before the mask,
    // because complementing turns the clear bits past `end` into ones.
    if (kind == 0) w = ~w;
    // Drops the end bit and whatever follows it. With end at 70, the second word keeps its low 6
    // bits, positions 64 to 69.
    if (end - word_start < 64) w &= (uint64_t{1} << (end - word_start)) - 1;
    while (w != 0) {
      const uint64_t pos = word_start + absl::countr_zero(w);
      w &= w - 1;
      // A full block goes out only when one more element turns up, so the last block is always
      // left to the call after the loop. Exactly 256 elements therefore give one block, not a
      // second empty one.
      if (filled == Options::kD1) {
        absl::Status status = fn(block, base, deltas);
        if (!status.ok()) return status;
        ++block;
        filled = 0;
      }
      if (filled == 0) base = pos;
      deltas[filled++] = pos - base;
    }
  }
  while (filled < Options::kD1) deltas[filled++] = end - base;
  // In a partly filled block the padding makes the last delta the distance to the end bit, so a
  // short last block can also count as sparse. The encoder and Verify both decide from this value
  // and must see the same padding.
  return fn(block, base, deltas);
}

constexpr std::array<uint64_t, 256> MakeBitOffset() {
  std::array<uint64_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint64_t entry = 0;
    int k = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // For b = 10 (bits 1 and 3) nibble 0 gets 1 and nibble 1 gets 3; the loop below fills the
      // other nibbles with 8, giving 0x8888888888888831.
      if (b & (1 << bit)) entry |= uint64_t(bit) << (4 * k++);
    }
    for (; k < 16; ++k) entry |= uint64_t{8} << (4 * k);
    table[b] = entry;
  }
  return table;
}

}  // namespace

const std::array<uint64_t, 256> kBitOffset = MakeBitOffset();

int Nthbit(uint64_t word, int n) {
  // Running bit counts per byte (byte k: the set bits of bytes 0..k); the
  // bytes whose running count is at most n lie before the n-th bit's byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kMsbs = 0x8080808080808080ull;
  // The usual sideways addition: counts per 2 bits, then per 4, then per byte. The multiplication
  // by kOnes then turns byte counts into running sums, which reach at most 64 and so do not carry
  // into the next byte.
  uint64_t sums = word - ((word >> 1) & 0x5555555555555555ull);
  sums = (sums & 0x3333333333333333ull) + ((sums >> 2) & 0x3333333333333333ull);
  sums = ((sums + (sums >> 4)) & 0x0F0F0F0F0F0F0F0Full) * kOnes;
  // Setting the top bit of each byte before subtracting keeps borrows inside the byte; the bit
  // survives exactly where the running sum is at most n. For word 0x0104 and n = 1 the sums are 1,
  // 2, 2, ..., so only byte 0 is flagged.
  const uint64_t at_most_n = ((static_cast<uint64_t>(n) * kOnes | kMsbs) - sums) & kMsbs;
  // Running sums never decrease, so the flagged bytes are the lowest ones and their number is the
  // index of the byte sought. The multiplication adds the flags up in the top byte.
  const int byte = static_cast<int>(((at_most_n >> 7) * kOnes) >> 56);
  if (byte >= 8) return 64;  // fewer than n + 1 set bits
  // Set bits in the bytes below. Byte 0 is handled apart because its shift would be negative. In
  // the example above byte is 1 and before is 1, so the table is asked for bit 0 of 0x01 and the
  // result is 8.
  const int before = byte == 0 ? 0 : static_cast<int>((sums >> (8 * byte - 8)) & 0xFF);
  return 8 * byte + static_cast<int>((kBitOffset[(word >> (8 * byte)) & 0xFF] >> (4 * (n - before))) & 0xF);
}

namespace internal {

// Only `num_sparse` and `total` depend on the number of sparse entries; every region's start is
// the same for any count. That lets the encoder work with the maximum and Verify start with 0
// without moving a region.
Layout ComputeLayout(const Options& opts, uint8_t version, uint64_t num_sparse) {
  Layout l;
  l.header = Options::EncodingLength(opts);
  // The extra 1 is the end bit. With the end at position 7 one byte is enough; with the end at 8
  // the bit needs a second byte.
  l.high_bytes = (EndBit(opts) + 1 + 7) / 8;
  l.low_bytes = (uint64_t{opts.size()} * opts.width() + 7) / 8;
  // Rounds up to whole blocks: 300 ones take (300 + 255) / 256 = 2 entries.
  l.num_dense_ones = HasIndex(opts, 1) ? (uint64_t{opts.num_ones()} + Options::kD1 - 1) / Options::kD1 : 0;
  l.num_dense_zeros = HasIndex(opts, 0) ? (uint64_t{opts.num_zeros()} + Options::kD1 - 1) / Options::kD1 : 0;
  l.num_sparse = num_sparse;
  const size_t dense_bytes = sizeof(DenseEntry) * (l.num_dense_ones + l.num_dense_zeros);
  size_t low_end;
  if (version >= Options::VERSION2) {
    l.high = l.header;
    l.low = l.high + l.high_bytes;
    low_end = l.low + l.low_bytes;
    l.dense_ones = low_end;
    l.sparse = low_end + dense_bytes;
  } else {
    l.dense_ones = Round4(l.header);
    l.high = l.dense_ones + dense_bytes;
    l.low = l.high + l.high_bytes;
    low_end = l.low + l.low_bytes;
    l.sparse = Round4(low_end);
  }
  l.dense_zeros = l.dense_ones + sizeof(DenseEntry) * l.num_dense_ones;
  // The sparse region follows the dense entries in the packed layout, so its start also covers
  // them when it is empty. With the low bits ending at 100, one dense entry and no sparse ones,
  // the total is max(107, 120) = 120.
  l.total = std::max(low_end + 7, l.sparse + 4 * num_sparse);
  return l;
}

}  // namespace internal

// ----------------------------------------------------------------- Encoder

size_t Encoder::MinEncodingBytes(const Options& opts) {
  const Layout l = internal::ComputeLayout(opts, Options::VERSION3, 0);
  VLOG(2) << "header " << l.header << " high " << l.high_bytes << " low " << l.low_bytes
          << " dense " << l.num_dense_ones << "+" << l.num_dense_zeros << " total " << l.total;
  return l.total;
}

// How many blocks turn out sparse is known only once the high bits are complete, so the encoder's
// buffer has to be sized for the worst case.
size_t Encoder::MaxEncodingBytes(const Options& opts) {
  const Layout l = internal::ComputeLayout(opts, Options::VERSION3, opts.max_sparse_size());
  VLOG(2) << "header " << l.header << " high " << l.high_bytes << " low " << l.low_bytes
          << " dense " << l.num_dense_ones << "+" << l.num_dense_zeros << " sparse "
          << l.num_sparse << " total " << l.total;
  return l.total;
}

Encoder::Encoder(const Options& opts, absl::Span<uint8_t> span)
    : opts_(opts),
      low_mask_(opts.width() == 0 ? 0 : (uint64_t{1} << opts.width()) - 1),
      span_(span),
      layout_(internal::ComputeLayout(opts, Options::VERSION3, opts.max_sparse_size())) {
  CHECK_GE(span.size(), layout_.total)
      << "span must be at least MaxEncodingLength(opts) long";
  // SetBit only ORs bits in, so the zeros of the high bits, like the padding at the tail, come
  // from this fill. It must run before the header is written.
  std::fill(span.begin(), span.end(), 0);
  Options::Encode(opts_, span);
}

bool Encoder::GetBit(BitPos pos) const {
  // Bits are numbered from the low end of each byte: position 10 is bit 2 of byte 1.
  return (span_[layout_.high + pos.value() / 8] >> (pos.value() % 8)) & 1;
}

void Encoder::SetBit(BitPos pos) {
  span_[layout_.high + pos.value() / 8] |= static_cast<uint8_t>(1 << (pos.value() % 8));
}

void Encoder::UnsetBit(BitPos pos) {
  span_[layout_.high + pos.value() / 8] &= static_cast<uint8_t>(~(1 << (pos.value() % 8)));
}

// Replaces one field inside an 8-byte word and writes the neighbouring bits back as loaded, even
// where the word reaches past the low bits. Width plus a shift of up to 7 must fit in 64 bits.
// With width 5, element 3 starts at bit 15, that is byte 1 with shift 7.
void Encoder::Encode56(Index i, uint64_t low) {
  const uint64_t bit = i.value() * opts_.width();
  uint8_t* p = span_.data() + layout_.low + bit / 8;
  const int shift = bit % 8;
  uint64_t w = LoadLE64(p);
  w &= ~(low_mask_ << shift);
  w |= (low & low_mask_) << shift;
  StoreLE64(w, p);
}

void Encoder::Append(uint64_t value) {
  // Values past the count or above the maximum are not placed (they would lie
  // outside the regions); Finalize reports the mismatch.
  const uint64_t pos = (value >> opts_.width()) + size_;
  if (size_ < opts_.size() && pos < EndBit(opts_)) {
    SetBit(BitPos{pos});
    if (opts_.width() > 0) Encode56(Index{size_}, value);
  }
  // Counted even when the value was not placed; otherwise Finalize could not notice surplus
  // values.
  ++size_;
  last_value_ = value;
}

absl::Status Encoder::WriteDeltas(int kind, uint64_t block, BitPos base, const uint64_t* deltas,
                                  uint64_t* num_sparse) {
  DenseEntry entry{};
  const uint64_t block_rank = block * Options::kD1;
  // The last delta is the block's largest, so if it fits in 16 bits all the offsets do.
  if (deltas[Options::kD1 - 1] > 0xFFFF) {
    // The sparse region was reserved from max_sparse_size(); the process stops here rather than
    // write beyond it.
    CHECK_LE(*num_sparse + Options::kD1, layout_.num_sparse);
    uint8_t* sparse = span_.data() + layout_.sparse;
    // `num_sparse` runs on across blocks and across both kinds, so `base` indexes the one sparse
    // region they share.
    entry.base = static_cast<uint32_t>(*num_sparse);
    entry.offsets[0] = DenseEntry::kSparseMark;
    for (int j = 0; j < Options::kD1; ++j) {
      // Stores the position minus the rank, which Select adds back. In block 1 with base 1000,
      // element j = 3 at delta 10 is stored as 1000 - 256 + 10 - 3 = 751, and 751 + 259 gives 1010
      // again.
      const uint64_t value = base.value() - block_rank + deltas[j] - j;
      if (!(value <= kU32Max)) {
        return RetCheckFailure(
            kCodingFile, __LINE__,
            Compared("base.value() + deltas[i] - rank <= std::numeric_limits<uint32_t>::max()",
                     value, kU32Max),
            opts_.DebugString());
      }
      StoreLE32(static_cast<uint32_t>(value), sparse + 4 * (*num_sparse)++);
    }
  } else {
    // Cannot go below zero: the first element of the block has block_rank elements of its kind
    // before it, so its position is at least that.
    const uint64_t value = base.value() - block_rank;
    if (!(value <= kU32Max)) {
      return RetCheckFailure(
          kCodingFile, __LINE__,
          Compared("base.value() <= std::numeric_limits<uint32_t>::max()", value, kU32Max),
          opts_.DebugString());
    }
    entry.base = static_cast<uint32_t>(value);
    // deltas[0] is 0, so a dense entry always has offsets[0] equal to 0. Readers rely on this to
    // tell it from a sparse entry.
    for (int k = 0; k < 8; ++k) entry.offsets[k] = static_cast<uint16_t>(deltas[k * Options::kD2]);
  }
  StoreDense(entry, span_.data() + (kind == 1 ? layout_.dense_ones : layout_.dense_zeros) +
                        sizeof(DenseEntry) * block);
  return absl::OkStatus();
}

absl::Status Encoder::BuildIndex(int kind, uint64_t* num_sparse) {
  const uint64_t count = kind == 1 ? opts_.num_ones() : opts_.num_zeros();
  return ForEachIndexBlock(span_.data() + layout_.high, EndBit(opts_), kind, count,
                           [&](uint64_t block, uint64_t base, const uint64_t* deltas) {
                             return WriteDeltas(kind, block, BitPos{base}, deltas, num_sparse);
                           });
}

absl::StatusOr<size_t> Encoder::Finalize() {
  // `actual_bytes_` becomes nonzero only on success, since a layout's total is at least 7.
  if (!(actual_bytes_ == 0)) {
    return RetCheckFailure(kCodingFile, __LINE__, Compared("actual_bytes_ == 0", actual_bytes_, 0),
                           "Finalize() called more than once");
  }
  if (!(last_value_ == opts_.max_value())) {
    return RetCheckFailure(
        kCodingFile, __LINE__,
        Compared("last_value_ == opts_.max_value()", last_value_, opts_.max_value()));
  }
  if (!(size_ == opts_.size())) {
    return RetCheckFailure(kCodingFile, __LINE__,
                           Compared("size_ == opts_.size()", size_, opts_.size()));
  }
  // Verify demands this bit as the only one set from the end position up in its byte, and scans
  // for the next one stop at it.
  SetBit(BitPos{EndBit(opts_)});
  uint64_t num_sparse = 0;
  // Ones before zeros is part of the format: Verify walks the kinds in this order and expects each
  // sparse block to begin where the previous one stopped.
  for (int kind : {1, 0}) {
    if (!HasIndex(opts_, kind)) continue;
    absl::Status status = BuildIndex(kind, &num_sparse);
    if (!status.ok()) return status;
  }
  // The regions already sit at their final offsets, so recomputing with the real sparse count only
  // shortens the tail.
  actual_bytes_ = internal::ComputeLayout(opts_, Options::VERSION3, num_sparse).total;
  if (VLOG_IS_ON(1)) {
    absl::StatusOr<Info> info = GetInfo(span_.subspan(0, actual_bytes_));
    if (info.ok()) VLOG(1) << info->DebugString();
  }
  return actual_bytes_;
}

// ----------------------------------------------------------------- Encoder2

Encoder2::Encoder2(Options::Index index, Options::Version version)
    : index_(index), version_(version) {
  CHECK(version == Options::VERSION3) << "version == Options::VERSION3";
  CHECK(index >= Options::NONE) << "index >= Options::NONE";
  CHECK(index <= Options::ALL) << "index <= Options::ALL";
}

bool Encoder2::Append(absl::Span<const uint64_t> values) {
  for (uint64_t v : values) {
    // Equal values are accepted and give a delta of 0; only a decrease stops the loop.
    if (count_ > 0 && v < last_) return false;
    uint64_t delta = count_ == 0 ? v : v - last_;
    // Seven bits per byte, lowest group first, with the top bit meaning that more follow. A delta
    // of 300 becomes 0xAC, 0x02.
    while (delta >= 0x80) {
      deltas_.push_back(static_cast<char>(delta | 0x80));
      delta >>= 7;
    }
    deltas_.push_back(static_cast<char>(delta));
    ++count_;
    last_ = v;
  }
  return true;
}

// Values are in order, so the last one is also the maximum; an empty collection gives count 0 and
// maximum 0.
Options Encoder2::CurrentOptions() const {
  Options opts(count_, last_);
  opts.version(version_).indexes(index_);
  return opts;
}

absl::Span<const uint8_t> Encoder2::Finalize() {
  const Options opts = CurrentOptions();
  // The encoder writes straight into `output_`, so the string must keep its worst-case size until
  // the encoder has finalized and is cut to the real length only then.
  output_.assign(Encoder::MaxEncodingBytes(opts), '\0');
  Encoder encoder(opts, absl::Span<uint8_t>(reinterpret_cast<uint8_t*>(&output_[0]), output_.size()));
  uint64_t sum = 0;
  size_t pos = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    uint64_t delta = 0;
    int shift = 0;
    uint8_t byte;
    do {
      CHECK_LT(pos, deltas_.size()) << "dec.get_varint64(&delta)";
      byte = static_cast<uint8_t>(deltas_[pos++]);
      delta |= static_cast<uint64_t>(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    sum += delta;
    encoder.Append(sum);
  }
  // Swapping with an empty string gives the buffer back, which clear() need not do. A later
  // Finalize of a non-empty collection without Reset would therefore fail the check in the loop
  // above.
  std::string().swap(deltas_);
  const absl::StatusOr<size_t> size = encoder.Finalize();
  CHECK(size.ok()) << "size is OK: " << size.status();
  output_.resize(*size);
  return absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(output_.data()), output_.size());
}

// The three fields describe one collection and must be cleared together: a count left over empty
// deltas would make Finalize run out of bytes.
void Encoder2::Reset() {
  deltas_.clear();
  count_ = 0;
  last_ = 0;
}

size_t Encoder2::MaxEncodingBytes(uint32_t size, uint64_t max_value, Options::Index index,
                                  Options::Version version) {
  Options opts(size, max_value);
  opts.version(version).indexes(index);
  return Encoder::MaxEncodingBytes(opts);
}

std::string Encoder2::DebugString() const { return CurrentOptions().DebugString(); }

// ----------------------------------------------------------------- Decoder

absl::StatusOr<Decoder> Decoder::Make(absl::Span<const uint8_t> span) {
  absl::StatusOr<Options> opts = Options::Decode(span);
  if (!opts.ok()) return opts.status();
  if (opts->version() == Options::VERSION1 && !span.empty()) {
    // The required alignment is capped by the span's length: 5 bytes ask for 4, while 20 bytes ask
    // for 8.
    size_t align = 1;
    while (align < 8 && align * 2 <= span.size()) align *= 2;
    if (reinterpret_cast<uintptr_t>(span.data()) % align != 0) {
      return absl::InvalidArgumentError("span is not properly aligned");
    }
  }
  Decoder decoder(*opts);
  // Verify reads through `image_`, so it has to be set first.
  decoder.image_ = span.data();
  absl::Status status = decoder.Verify(span.size());
  if (!status.ok()) return status;
  return decoder;
}

DenseEntry Decoder::DenseAt(int kind, uint64_t block) const {
  return LoadDense(image_ + (kind == 1 ? layout_.dense_ones : layout_.dense_zeros) +
                   sizeof(DenseEntry) * block);
}

uint64_t Decoder::SparseEntry(uint64_t i) const { return LoadLE32(image_ + layout_.sparse + 4 * i); }

absl::Status Decoder::Verify(size_t span_size) {
  // The regions before the sparse entries must lie in the span before the
  // dense entries say how many sparse entries follow.
  layout_ = internal::ComputeLayout(opts_, opts_.version(), 0);
  if (span_size < layout_.total) {
    return absl::InvalidArgumentError(absl::StrCat("Elias-Fano image of ", span_size,
                                                   " bytes is shorter than its layout (",
                                                   layout_.total, " bytes)"));
  }
  uint64_t num_sparse = 0;
  for (int kind : {1, 0}) {
    const uint64_t blocks = kind == 1 ? layout_.num_dense_ones : layout_.num_dense_zeros;
    for (uint64_t b = 0; b < blocks; ++b) {
      const DenseEntry e = DenseAt(kind, b);
      // A nonzero first offset marks a sparse block, whose entries end at base + 256. The sum is
      // taken in 64 bits because a base near the 32-bit limit would wrap.
      if (e.offsets[0] != 0) num_sparse = std::max<uint64_t>(num_sparse, uint64_t{e.base} + Options::kD1);
    }
  }
  // Bounds the count, which comes from the image itself, before it enters the layout arithmetic.
  if (num_sparse > opts_.max_sparse_size()) {
    return absl::InvalidArgumentError("Elias-Fano image has more sparse entries than it can need");
  }
  layout_ = internal::ComputeLayout(opts_, opts_.version(), num_sparse);
  if (span_size < layout_.total) {
    return absl::InvalidArgumentError(absl::StrCat("Elias-Fano image of ", span_size,
                                                   " bytes is shorter than its layout (",
                                                   layout_.total, " bytes)"));
  }
  // The high bits hold exactly num_ones ones before the end bit, the end bit,
  // and nothing after it; the values they give with the low bits do not
  // decrease, and the last one is the maximum.
  const uint64_t end = EndBit(opts_);
  const uint8_t* high = image_ + layout_.high;
  const auto disagree = [] {
    return absl::InvalidArgumentError("Elias-Fano high bits disagree with the header");
  };
  uint64_t previous = 0, i = 0;
  for (uint64_t word_start = 0; word_start < end; word_start += 64) {
    uint64_t w = LoadLE64(high + word_start / 8);
    if (end - word_start < 64) w &= (uint64_t{1} << (end - word_start)) - 1;
    for (; w != 0; w &= w - 1, ++i) {
      // Stops at the first surplus one, before LowField is asked for an element the low bits do
      // not have.
      if (i == opts_.num_ones()) return disagree();
      // Exactly i ones lie before this bit, so the difference is the number of zeros before it,
      // which is the high part.
      const uint64_t high_part = word_start + absl::countr_zero(w) - i;
      const uint64_t value = (high_part << opts_.width()) | LowField(i);
      if (value < previous) return absl::InvalidArgumentError("Elias-Fano values decrease");
      previous = value;
    }
  }
  // Checks two things at once: the end bit is set and the rest of its byte is clear. With end at
  // 10, byte 1 shifted right by 2 must be 1, so bits 11 to 15 are zero.
  if (i != opts_.num_ones() || (high[end / 8] >> (end % 8)) != 1) return disagree();
  if (opts_.size() > 0 && previous != opts_.max_value()) {
    return absl::InvalidArgumentError("Elias-Fano last value is not the maximum");
  }
  // Every index entry is what the encoder writes for these high bits.
  uint64_t sparse_seen = 0;
  for (int kind : {1, 0}) {
    if (!HasIndex(opts_, kind)) continue;
    const uint64_t count = kind == 1 ? opts_.num_ones() : opts_.num_zeros();
    absl::Status status = ForEachIndexBlock(
        high, end, kind, count,
        [&](uint64_t block, uint64_t base, const uint64_t* deltas) -> absl::Status {
          const DenseEntry e = DenseAt(kind, block);
          const uint64_t block_rank = block * Options::kD1;
          bool good;
          // Has to stay the same threshold as in WriteDeltas, or images from the encoder would be
          // refused.
          if (deltas[Options::kD1 - 1] > 0xFFFF) {
            good = e.base == sparse_seen && e.offsets[0] == DenseEntry::kSparseMark &&
                   sparse_seen + Options::kD1 <= num_sparse;
            for (int k = 1; k < 8; ++k) good = good && e.offsets[k] == 0;
            // `good` is tested first, so sparse entries are loaded only after the range check
            // above has put them inside the region.
            for (int j = 0; good && j < Options::kD1; ++j) {
              const uint64_t pos = base + deltas[j];
              // Version 3 stores the position minus the rank, earlier versions the plain position;
              // Select makes the same distinction.
              const uint64_t expected =
                  opts_.version() == Options::VERSION3 ? pos - block_rank - j : pos;
              good = SparseEntry(sparse_seen + j) == expected;
            }
            sparse_seen += Options::kD1;
          } else {
            good = uint64_t{e.base} == base - block_rank;
            for (int k = 0; good && k < 8; ++k) good = e.offsets[k] == deltas[k * Options::kD2];
          }
          return good ? absl::OkStatus()
                      : absl::InvalidArgumentError("Elias-Fano index disagrees with the high bits");
        });
    if (!status.ok()) return status;
  }
  if (sparse_seen != num_sparse) {
    return absl::InvalidArgumentError("Elias-Fano index disagrees with the high bits");
  }
  return absl::OkStatus();
}

uint64_t Decoder::Word(int kind, uint64_t byte) const {
  const uint64_t w = LoadLE64(image_ + layout_.high + byte);
  // For zeros, bits past the end may also show up as set, and for ones the load can take in bytes
  // of the next region. Callers therefore clamp to the end bit or search only for elements that
  // exist.
  return kind == 1 ? w : ~w;
}

uint64_t Decoder::NextAfter(int kind, uint64_t pos) const {
  const uint64_t end = EndBit(opts_);
  uint64_t p = pos + 1;
  if (p > end) return end;
  uint64_t byte = p / 8;
  uint64_t w = Word(kind, byte) >> (p % 8);
  // The load begins at the byte holding p, so it covers everything up to the start of the next
  // load. For p = 13 it sees positions 13 to 71, and the loop goes on at byte 9, position 72. A
  // hit past the end is cut back to the end.
  if (w != 0) return std::min(end, p + absl::countr_zero(w));
  for (byte += 8; byte < layout_.high_bytes; byte += 8) {
    w = Word(kind, byte);
    if (w != 0) return std::min(end, 8 * byte + absl::countr_zero(w));
  }
  return end;
}

// Finds the k-th element of the kind, counted from 0, at or after `start`, skipping whole words by
// their bit counts. Bit 0 of `w` always stands for position `first`, which is why the first word
// is shifted and later ones are not.
uint64_t Decoder::SearchFrom(int kind, uint64_t start, uint64_t k, bool with_next,
                             uint64_t* next) const {
  uint64_t byte = start / 8;
  uint64_t w = Word(kind, byte) >> (start % 8);
  uint64_t first = start;
  for (;;) {
    const uint64_t count = coding::PopCount64(w);
    if (k < count) break;
    k -= count;
    byte += 8;
    first = 8 * byte;
    // A checked image always has the element; the bound keeps a broken
    // caller inside the high bits.
    if (byte >= layout_.high_bytes) {
      if (with_next) *next = EndBit(opts_);
      return EndBit(opts_);
    }
    w = Word(kind, byte);
  }
  // The loop ends with k below the word's bit count, as Nthbit requires.
  const uint64_t pos = first + Nthbit(w, static_cast<int>(k));
  if (with_next) *next = NextAfter(kind, pos);
  return pos;
}

std::pair<uint64_t, uint64_t> Decoder::Select(int kind, uint64_t rank, bool with_next) const {
  uint64_t next = 0;
  // Without an index the search begins at bit 0, so the cost grows with the rank.
  if (!HasIndex(opts_, kind)) {
    const uint64_t pos = SearchFrom(kind, 0, rank, with_next, &next);
    return {pos, next};
  }
  const DenseEntry e = DenseAt(kind, rank / Options::kD1);
  if (e.offsets[0] != 0) {
    const uint64_t i = e.base + rank % Options::kD1;
    const bool v3 = opts_.version() == Options::VERSION3;
    const uint64_t pos = SparseEntry(i) + (v3 ? rank : 0);
    if (with_next) {
      // The entry after a block's last one belongs to another block, or to
      // none: the next element is then selected by itself.
      const uint64_t count = kind == 1 ? opts_.num_ones() : opts_.num_zeros();
      if (rank % Options::kD1 != Options::kD1 - 1) {
        // After the last element of a partly filled block this reads a padding entry, which holds
        // the end position minus its rank, so `next` comes out as the end bit.
        next = SparseEntry(i + 1) + (v3 ? rank + 1 : 0);
      } else {
        // The inner call does not ask for a next element, so the recursion is one level deep.
        next = rank + 1 < count ? Select(kind, rank + 1).first : EndBit(opts_);
      }
    }
    return {pos, next};
  }
  // Jumps to the nearest indexed element at or below the rank. Rank 300 is in block 1 and uses
  // offset 9 % 8 = 1, which is element 288; the search then skips 300 % 32 = 12 more.
  const uint64_t start = e.base + Options::kD1 * (rank / Options::kD1) +
                         e.offsets[(rank / Options::kD2) % 8];
  const uint64_t pos = SearchFrom(kind, start, rank % Options::kD2, with_next, &next);
  return {pos, next};
}

uint64_t Decoder::LowField(uint64_t i) const {
  // Without low bits there is no field to load (and the load could pass the
  // image's end).
  if (opts_.width() == 0) return 0;
  const uint64_t bit = i * opts_.width();
  return (LoadLE64(image_ + layout_.low + bit / 8) >> (bit % 8)) &
         ((uint64_t{1} << opts_.width()) - 1);
}

uint64_t Decoder::Get(uint32_t i) const {
  const uint64_t high = Select(1, i).first - i;
  if (opts_.width() == 0) return high;
  return (high << opts_.width()) | LowField(i);
}

std::pair<uint64_t, uint64_t> Decoder::GetPair(uint32_t i) const {
  const auto [position, next] = Select(1, i, /*with_next=*/true);
  const uint64_t high = position - i, next_high = next - (i + 1);
  if (opts_.width() == 0) return {high, next_high};
  return {(high << opts_.width()) | LowField(i), (next_high << opts_.width()) | LowField(i + 1)};
}

std::pair<uint64_t, uint64_t> Decoder::GetPair(uint32_t i, PairCursor* cursor) const {
  // The initial index of 2^63 matches no 32-bit i, nor does its successor, so the first call takes
  // the select branch.
  if (i != cursor->index) {
    if (i == cursor->index + 1) {
      // `one` must take over the old `next_one` before that is advanced, because the scan starts
      // from the new `one`.
      cursor->one = cursor->next_one;
      cursor->next_one = NextAfter(1, cursor->one);
    } else {
      std::tie(cursor->one, cursor->next_one) = Select(1, i, /*with_next=*/true);
    }
    cursor->index = i;
  }
  const uint64_t high = cursor->one - i, next_high = cursor->next_one - (i + 1);
  if (opts_.width() == 0) return {high, next_high};
  return {(high << opts_.width()) | LowField(i), (next_high << opts_.width()) | LowField(i + 1)};
}

void Decoder::GetRange(uint32_t i, uint32_t n, uint64_t* out) const {
  // Returns before the select because an empty range may start at size(), where there is no
  // element to select.
  if (n == 0) return;
  const uint64_t pos = Select(1, i).first;
  // The ones still to visit in the 8 bytes from `byte` on.
  uint64_t byte = pos / 8;
  // Clears the ones before element i but does not shift, so bit numbers stay relative to `byte`.
  uint64_t w = Word(1, byte) & (~uint64_t{0} << (pos % 8));
  for (uint32_t j = 0; j < n; ++j) {
    while (w == 0) {
      byte += 8;
      // A checked image has every element; the bound keeps a broken caller
      // inside the high bits.
      if (byte >= layout_.high_bytes) {
        for (; j < n; ++j) out[j] = opts_.max_value();
        return;
      }
      w = Word(1, byte);
    }
    const uint64_t high = 8 * byte + absl::countr_zero(w) - (i + j);
    // Removes the one just used, so that the next round finds the following element.
    w &= w - 1;
    out[j] = opts_.width() == 0 ? high : (high << opts_.width()) | LowField(i + j);
  }
}

uint32_t Decoder::LowerBound(uint64_t value) const {
  const uint32_t size = opts_.size();
  if (value > opts_.max_value()) return size;
  // Zero number r has as many ones before it as there are elements with high part at most r, so
  // its position minus r is that count. Elements with high part h thus run from the count for zero
  // h - 1 to the count for zero h. For high bits 1 0 0 1 1 and h = 2, zero 1 is at position 2 and
  // the run starts at element 1.
  const uint64_t h = value >> opts_.width();
  const uint64_t zeros = opts_.num_zeros();
  uint64_t lo, hi;
  // Here zeros h - 1 and h are in the same index block, so the first one's select also yields the
  // second cheaply. When h is a multiple of 256 they are in different blocks, or h is 0 and has no
  // zero before it.
  if (h % Options::kD1 != 0) {
    // Both ends of the run of elements whose high part is h, from one select.
    if (h > zeros) {
      lo = hi = size;
    } else if (h == zeros) {
      // There is no zero number h, so the run reaches to the last element.
      lo = Select(0, h - 1).first - (h - 1);
      hi = size;
    } else {
      const auto [p, next] = Select(0, h - 1, /*with_next=*/true);
      lo = p - (h - 1);
      hi = next - h;
    }
  } else {
    lo = h == 0 ? 0 : (h - 1 >= zeros ? size : Select(0, h - 1).first - (h - 1));
    hi = h >= zeros ? size : Select(0, h).first - h;
  }
  // No element has this high part, so the answer is the first one with a larger high part, or
  // size(). Returning here also keeps LowField from being called at size().
  if (lo == hi) return static_cast<uint32_t>(lo);
  const uint64_t t = opts_.width() == 0 ? 0 : value & ((uint64_t{1} << opts_.width()) - 1);
  uint64_t count = hi - lo;
  // Within the run only the low bits differ, and they are in order. The answer stays in lo .. lo +
  // count; five candidates shrink to 3, 2 and 1. The strict comparison leads to the first of
  // several equal values.
  while (count > 1) {
    const uint64_t half = count / 2;
    if (t > LowField(lo + half)) lo += half;
    count -= half;
  }
  // If even the last candidate is smaller, the answer is one past it, which can be the start of
  // the next run or size().
  return static_cast<uint32_t>(t > LowField(lo) ? lo + 1 : lo);
}

absl::Span<const uint8_t> Decoder::RawBytes() const { return {image_, layout_.total}; }

// ----------------------------------------------------------- ForwardDecoder

absl::StatusOr<ForwardDecoder> ForwardDecoder::Make(absl::Span<const uint8_t> span) {
  absl::StatusOr<Decoder> decoder = Decoder::Make(span);
  if (!decoder.ok()) return decoder.status();
  ForwardDecoder forward(*decoder);
  // An empty image has no one bit to stand on. Value depends on this first position being set.
  if (!forward.Done()) forward.high_pos_ = forward.decoder_.SearchFrom(1, 0, 0, false, nullptr);
  return forward;
}

uint64_t ForwardDecoder::Value() const {
  const uint64_t high = high_pos_ - index_;
  if (decoder_.width() == 0) return high;
  return (high << decoder_.width()) | decoder_.LowField(index_);
}

void ForwardDecoder::Next() {
  ++index_;
  // Moves by scanning to the next one bit, without a select. After the last element the position
  // stays where it was, and Done() turns true through the index alone.
  if (!Done()) high_pos_ = decoder_.NextAfter(1, high_pos_);
}

// ----------------------------------------------------------------- Info

std::string Info::DebugString() const {
  // The zero test avoids a division by zero for an Info whose sizes have not been filled in.
  const auto share = [this](size_t part) { return bytes == 0 ? 0.0 : 100.0 * part / bytes; };
  return absl::StrFormat(
      "%s [bytes:%d (meta:%d(%.1f%%) dense:%d(%.1f%%) sparse:%d(%.1f%%) high:%d(%.1f%%) "
      "low:%d(%.1f%%) max:%d(%.1f%%))]",
      opts.DebugString(), bytes, meta, share(meta), dense, share(dense), sparse, share(sparse),
      high, share(high), low, share(low), max, share(max));
}

// Works from the header and the dense entries alone, without the checks Decoder::Make performs, so
// it also accepts a span shorter than the length it reports.
absl::StatusOr<Info> GetInfo(absl::Span<const uint8_t> span) {
  absl::StatusOr<Options> opts = Options::Decode(span);
  if (!opts.ok()) return opts.status();
  Layout layout = internal::ComputeLayout(*opts, opts->version(), 0);
  uint64_t num_sparse = 0;
  // The dense entries end at or before this offset in every version. If the span is shorter they
  // are not read, and the sizes are those of an image without sparse entries.
  if (span.size() >= layout.sparse) {
    for (int kind : {1, 0}) {
      const uint64_t blocks = kind == 1 ? layout.num_dense_ones : layout.num_dense_zeros;
      const size_t start = kind == 1 ? layout.dense_ones : layout.dense_zeros;
      for (uint64_t b = 0; b < blocks; ++b) {
        const DenseEntry e = LoadDense(span.data() + start + sizeof(DenseEntry) * b);
        if (e.offsets[0] != 0) num_sparse = std::max<uint64_t>(num_sparse, uint64_t{e.base} + Options::kD1);
      }
    }
  }
  layout = internal::ComputeLayout(*opts, opts->version(), num_sparse);
  Info info(*opts);
  info.max = internal::ComputeLayout(*opts, opts->version(), opts->max_sparse_size()).total;
  info.bytes = layout.total;
  info.meta = layout.header;
  info.high = layout.high_bytes;
  info.low = layout.low_bytes;
  info.dense = sizeof(DenseEntry) * (layout.num_dense_ones + layout.num_dense_zeros);
  info.sparse = 4 * num_sparse;
  return info;
}

size_t EncodedSize(absl::Span<const uint8_t> span) {
  absl::StatusOr<Info> info = GetInfo(span);
  return info.ok() ? info->bytes : 0;
}

}  // namespace elias_fano
