// Options of an Elias-Fano image: the sizes that fix its layout, and the
// varint header that stores five of them at the start of every image.
//
// An image stores a non-decreasing sequence of N unsigned integers. Each value
// v is split into `width` low bits, kept verbatim in a packed array, and its
// high part v >> width, kept in unary in a bit vector of
// num_ones + num_zeros + 1 bits: element i sets bit (v >> width) + i, and the
// last bit (the end bit) is always set. Optional select indexes over the ones
// and over the zeros of that vector make Get and LowerBound fast.
#ifndef UTIL_CODING_ELIAS_FANO_OPTIONS_H_
#define UTIL_CODING_ELIAS_FANO_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace elias_fano {

class Options {
 public:
  enum Version : uint8_t { VERSION1 = 1, VERSION2 = 2, VERSION3 = 3 };
  // Flags of the select indexes an image carries.
  enum Index : uint8_t { NONE = 0, ONES = 1, ZEROS = 2, ALL = 3 };

  static constexpr int kMinWidth = 0;
  // With at most 56 low bits, the low field of any element lies inside one
  // unaligned 64-bit word.
  static constexpr int kMaxWidth = 56;
  // Elements of one kind per level-1 block (one dense entry).
  static constexpr int kD1 = 256;
  // Elements per level-2 sub-block (one offset inside a dense entry).
  static constexpr int kD2 = 32;
  // A level-1 block spanning this many bit positions or more is sparse.
  static constexpr int kR = 65536;
  // High-bit vectors of at most this many bits never carry an index.
  static constexpr int kMaxBitsNoIndex = 64;

  // Version 3, the default width for (size, max_value), and both indexes when
  // the high bits are longer than kMaxBitsNoIndex. The invariants hold for
  // every (size, max_value); a failure ends the process.
  Options(uint32_t size, uint64_t max_value);

  // Setters for chaining. Only version 3 is written.
  Options& version(Version v);
  // Kept only when num_ones + num_zeros > kMaxBitsNoIndex.
  Options& indexes(Index i);
  Options& override_width(int w);

  uint64_t max_value() const { return max_value_; }
  uint32_t size() const { return size_; }
  uint8_t version() const { return version_; }
  uint8_t width() const { return width_; }
  uint8_t indexes() const { return indexes_; }
  uint32_t num_ones() const { return num_ones_; }
  uint32_t num_zeros() const { return num_zeros_; }

  // The width chosen for (size, max_value): 0 when size is 0 or exceeds
  // max_value, otherwise about log2(max_value / size), at most kMaxWidth.
  static int DefaultWidth(uint32_t size, uint64_t max_value);
  // width <= kMaxWidth and max_value >> width fits 32 bits.
  static absl::Status CheckInvariants(int width, uint64_t max_value);
  // Bound on the number of sparse entries of an image with these options.
  uint64_t max_sparse_size() const;
  std::string DebugString() const;

  // Header: five LEB128 varints (version, indexes, size, max_value, width).
  static size_t EncodingLength(const Options& opts);
  // Writes the header at the start of `span`, which must hold it; returns the
  // written prefix.
  static absl::Span<uint8_t> Encode(const Options& opts, absl::Span<uint8_t> span);
  static absl::StatusOr<Options> Decode(absl::Span<const uint8_t> span);

 private:
  uint64_t max_value_ = 0;
  uint32_t size_ = 0;
  uint8_t version_ = VERSION3;
  uint8_t width_ = 0;
  uint8_t indexes_ = NONE;
  uint32_t num_ones_ = 0;
  uint32_t num_zeros_ = 0;
};

namespace internal {

// "condition (left vs. right)".
std::string Compared(absl::string_view condition, uint64_t left, uint64_t right);

}  // namespace internal
}  // namespace elias_fano

#endif  // UTIL_CODING_ELIAS_FANO_OPTIONS_H_
