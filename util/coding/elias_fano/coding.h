// Elias-Fano images: encoders that write them, decoders that read them in
// place, and a size report.
//
// Image layout, versions 2 and 3 (only version 3 is written), regions packed
// without padding: header (see options.h), high bits, low bits, the dense
// entries of the ones' index, those of the zeros' index, the sparse entries,
// then zero bytes up to max(end of the low bits + 7, end of the sparse
// entries), so that an unaligned 8-byte load starting at any byte of the high
// or low bits stays inside the image. Version 1 (read only) puts the dense
// entries right after the header (aligned to 4), then the high and low bits,
// then the sparse entries (aligned to 4).
//
// A select index cuts the positions of one kind (ones or zeros) into blocks of
// 256 ranks. A dense block keeps the position of its first element and the
// offsets of every 32nd; a block spread over more than 65535 positions is
// sparse and keeps the position of each of its elements (minus its rank in
// version 3) in the sparse entries.
//
// Decoders keep pointers into the caller's bytes, which must outlive them.
// Decoder::Make checks an image completely before it is read (header, length
// against the layout, the high bits against the header's counts, and every
// index entry against the high bits), so that any image it accepts is read
// without leaving its bytes.
#ifndef UTIL_CODING_ELIAS_FANO_CODING_H_
#define UTIL_CODING_ELIAS_FANO_CODING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "util/coding/elias_fano/options.h"

namespace elias_fano {

namespace internal {

// One level-1 block of a select index, 20 bytes little-endian in the image.
// Dense: `base` is the position of the block's first element minus 256 times
// the block number, offsets[k] the position of element 32k minus that of the
// first. Sparse: `base` is the block's first sparse entry and offsets[0] is
// kSparseMark.
struct DenseEntry {
  static constexpr uint16_t kSparseMark = 0xFFFF;
  uint32_t base;
  uint16_t offsets[8];
};
static_assert(sizeof(DenseEntry) == 20, "dense entries are 20 bytes");

// Byte offsets of the regions of an image (see the file comment).
struct Layout {
  size_t header = 0;  // header length
  size_t high = 0, high_bytes = 0;
  size_t low = 0, low_bytes = 0;
  size_t dense_ones = 0, num_dense_ones = 0;
  size_t dense_zeros = 0, num_dense_zeros = 0;
  size_t sparse = 0, num_sparse = 0;
  size_t total = 0;
};
Layout ComputeLayout(const Options& opts, uint8_t version, uint64_t num_sparse);

}  // namespace internal

// A bit position in the high bits, and an element index.
struct BitPos {
  uint64_t v;
  uint64_t value() const { return v; }
};
struct Index {
  uint64_t v;
  uint64_t value() const { return v; }
};

// Select-in-byte table: nibble k of entry b is the position (0..7) of the
// k-th set bit of byte b, 8 where there is none.
extern const std::array<uint64_t, 256> kBitOffset;
// Position (0..63) of the n-th set bit (0-based) of `word`; the word has more
// than n set bits.
int Nthbit(uint64_t word, int n);

// Writes one image into a buffer the caller owns.
class Encoder {
 public:
  // Version-3 image length without sparse entries, and with the most the
  // options allow.
  static size_t MinEncodingBytes(const Options& opts);
  static size_t MaxEncodingBytes(const Options& opts);

  // `span` must hold MaxEncodingBytes(opts) bytes; it is zero-filled and the
  // header written at its start.
  Encoder(const Options& opts, absl::Span<uint8_t> span);

  // Appends the next value; values come in non-decreasing order and the last
  // one equals max_value. Finalize reports a count or a last value that
  // differs from the options.
  void Append(uint64_t value);
  // Sets the end bit and builds the indexes; returns the image length (the
  // image is that prefix of the span). A second call fails.
  absl::StatusOr<size_t> Finalize();

  bool GetBit(BitPos pos) const;
  void SetBit(BitPos pos);
  void UnsetBit(BitPos pos);
  // Overwrites the low bits of element `i`.
  void Encode56(Index i, uint64_t low);

 private:
  absl::Status BuildIndex(int kind, uint64_t* num_sparse);
  absl::Status WriteDeltas(int kind, uint64_t block, BitPos base, const uint64_t* deltas,
                           uint64_t* num_sparse);

  Options opts_;
  uint64_t low_mask_;
  uint64_t last_value_ = 0;
  uint64_t actual_bytes_ = 0;
  uint32_t size_ = 0;
  absl::Span<uint8_t> span_;
  internal::Layout layout_;
};

// Collects values first, so that neither their count nor their maximum has
// to be known in advance.
class Encoder2 {
 public:
  // Only VERSION3 and indexes NONE..ALL.
  Encoder2(Options::Index index, Options::Version version);

  // Appends values in order; at the first value smaller than its predecessor
  // it stops and returns false, keeping the values before it.
  bool Append(absl::Span<const uint64_t> values);
  // The image of the values collected, held in this encoder until the next
  // Finalize or its destruction. Called once per collection.
  absl::Span<const uint8_t> Finalize();
  // Starts a new collection; the last image stays.
  void Reset();

  static size_t MaxEncodingBytes(uint32_t size, uint64_t max_value, Options::Index index,
                                 Options::Version version);
  std::string DebugString() const;

 private:
  Options CurrentOptions() const;

  Options::Index index_;
  Options::Version version_;
  std::string deltas_;  // varint deltas of the values
  uint32_t count_ = 0;
  uint64_t last_ = 0;
  std::string output_;
};

// Reads an image in place.
class Decoder {
 public:
  // Checks the whole image (see the file comment); version-1 images must start
  // at an address aligned to min(8, the largest power of two not above the
  // span's length).
  static absl::StatusOr<Decoder> Make(absl::Span<const uint8_t> span);

  // Position of the element of rank `rank` of a kind (1: ones, 0: zeros) in
  // the high bits, and with `with_next` the position of the next element of
  // the same kind (the end bit after the last one). `rank` is below the count
  // of the kind.
  std::pair<uint64_t, uint64_t> Select(int kind, uint64_t rank, bool with_next = false) const;
  // Value of element i < size().
  uint64_t Get(uint32_t i) const;
  // Values of elements i and i + 1 < size(), from one select.
  std::pair<uint64_t, uint64_t> GetPair(uint32_t i) const;
  // Where a reader of consecutive pairs stands: the first index of the last
  // pair read and the high-bit positions of its two elements.
  struct PairCursor {
    uint64_t index = uint64_t{1} << 63;  // no pair read yet
    uint64_t one = 0, next_one = 0;
  };
  // GetPair(i), and `cursor` moves to i. When i is the cursor's index or the
  // one after it, the positions come from the cursor (the second one by a
  // scan to the next one bit) instead of a select.
  std::pair<uint64_t, uint64_t> GetPair(uint32_t i, PairCursor* cursor) const;
  // Values of elements i .. i + n - 1 (i + n <= size()) into out[0 .. n - 1],
  // from one select and a scan of the high bits after it.
  void GetRange(uint32_t i, uint32_t n, uint64_t* out) const;
  // Index of the first element not less than `value`; size() when value
  // exceeds max_value().
  uint32_t LowerBound(uint64_t value) const;
  // The image's bytes, from the options and the dense entries.
  absl::Span<const uint8_t> RawBytes() const;

  const Options& options() const { return opts_; }
  uint32_t size() const { return opts_.size(); }
  uint64_t max_value() const { return opts_.max_value(); }
  uint8_t width() const { return opts_.width(); }
  uint8_t version() const { return opts_.version(); }

 private:
  friend class ForwardDecoder;
  explicit Decoder(const Options& opts) : opts_(opts) {}
  absl::Status Verify(size_t span_size);
  uint64_t Word(int kind, uint64_t byte) const;
  uint64_t SearchFrom(int kind, uint64_t start, uint64_t k, bool with_next,
                      uint64_t* next) const;
  uint64_t NextAfter(int kind, uint64_t pos) const;
  uint64_t LowField(uint64_t i) const;
  uint64_t SparseEntry(uint64_t i) const;
  internal::DenseEntry DenseAt(int kind, uint64_t block) const;

  Options opts_;
  internal::Layout layout_;
  const uint8_t* image_ = nullptr;
};

// Reads an image in increasing order, from the first element on.
class ForwardDecoder {
 public:
  static absl::StatusOr<ForwardDecoder> Make(absl::Span<const uint8_t> span);

  bool Done() const { return index_ >= decoder_.size(); }
  // The current element; requires !Done().
  uint64_t Value() const;
  void Next();
  absl::Span<const uint8_t> RawBytes() const { return decoder_.RawBytes(); }

 private:
  explicit ForwardDecoder(const Decoder& decoder) : decoder_(decoder) {}

  Decoder decoder_;
  uint32_t index_ = 0;
  uint64_t high_pos_ = 0;  // position of the current element's one
};

// Region sizes of an image, in bytes.
struct Info {
  explicit Info(const Options& o) : opts(o) {}
  std::string DebugString() const;

  Options opts;
  size_t max = 0;  // the largest image these options can need
  size_t bytes = 0;
  size_t meta = 0;  // header
  size_t high = 0;
  size_t low = 0;
  size_t dense = 0;
  size_t sparse = 0;
};

absl::StatusOr<Info> GetInfo(absl::Span<const uint8_t> span);
// The image length GetInfo reports, 0 on error.
size_t EncodedSize(absl::Span<const uint8_t> span);

}  // namespace elias_fano

#endif  // UTIL_CODING_ELIAS_FANO_CODING_H_
