/*
 * Derives the numbers that fix an image's layout from its size and maximum, and converts them to
 * and from the varint header. The constructor picks a width, from which the count of zeros and the
 * permitted indexes follow; each path that changes the width must recompute both. Encode and
 * Decode handle the five fields in the same order. Bad arguments from a caller end the process
 * through CHECK, while bad header bytes come back from Decode as a status.
 */
#include "util/coding/elias_fano/options.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>

#include "absl/numeric/bits.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/status/status_util.h"

namespace elias_fano {
namespace internal {

std::string Compared(absl::string_view condition, uint64_t left, uint64_t right) {
  return absl::StrCat(condition, " (", left, " vs. ", right, ")");
}

}  // namespace internal

namespace {

// The source named in check failures.
constexpr char kOptionsFile[] = "util/coding/elias_fano/options.cc";

using internal::Compared;
using ::util::RetCheckFailure;

// Each byte carries 7 bits and zero still takes one byte: 127 needs 1, 300 needs 2, and the
// largest 64-bit value 10.
size_t VarintLength(uint64_t v) {
  size_t length = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++length;
  }
  return length;
}

// Writes the low 7 bits first and does no bounds check, so the caller must have made room. 300
// becomes 0xAC 0x02.
uint8_t* PutVarint(uint64_t v, uint8_t* out) {
  while (v >= 0x80) {
    *out++ = static_cast<uint8_t>(v | 0x80);
    // The marker bit written above hides bit 7 of v, but the shift keeps that bit for the next
    // byte.
    v >>= 7;
  }
  *out++ = static_cast<uint8_t>(v);
  return out;
}

// Reads LEB128 varints from a span; a varint is malformed when the span ends
// inside it or when it is longer than its type allows.
class VarintReader {
 public:
  explicit VarintReader(absl::Span<const uint8_t> span) : span_(span) {}

  // Five bytes can carry 35 bits, so a larger value is refused, not cut. After a failure the read
  // position may already have moved, so the reader should not be used further.
  bool get_varint32(uint32_t* value) {
    uint64_t v;
    // The fifth byte of a 32-bit varint carries its top 4 bits.
    if (!Get(5, &v) || v > std::numeric_limits<uint32_t>::max()) return false;
    *value = static_cast<uint32_t>(v);
    return true;
  }
  bool get_varint64(uint64_t* value) { return Get(10, value); }

 private:
  bool Get(int max_bytes, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < max_bytes; ++i) {
      // Running out of bytes inside a varint is a failure; the position is tested before each
      // access.
      if (pos_ >= span_.size()) return false;
      const uint8_t byte = span_[pos_++];
      const int shift = 7 * i;
      // The tenth byte of a 64-bit varint carries only the top bit.
      if (shift == 63 && byte > 1) return false;
      v |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) {
        *value = v;
        return true;
      }
    }
    return false;
  }

  absl::Span<const uint8_t> span_;
  size_t pos_ = 0;
};

}  // namespace

// Takes the floor of log2(max_value / size): for 4 values up to 20 the quotient is 5 and the width
// 2. The early return also avoids a division by zero and a zero quotient, which would give a width
// of -1.
int Options::DefaultWidth(uint32_t size, uint64_t max_value) {
  if (size == 0 || size > max_value) return 0;
  int e = absl::bit_width(max_value / size) - 1;
  // One extra bit is enough, because max_value < size * 2^(e + 1). For size 3000000000 and maximum
  // 5000000000, e is 0 and the high part is too large; at width 1 it is 2500000000 and fits.
  if ((max_value >> e) > std::numeric_limits<uint32_t>::max()) ++e;
  return std::min(e, kMaxWidth);
}

absl::Status Options::CheckInvariants(int width, uint64_t max_value) {
  // The width is tested before the shift below, since shifting a 64-bit value by 64 or more is
  // undefined.
  if (!(width <= kMaxWidth)) {
    return RetCheckFailure(kOptionsFile, __LINE__, Compared("width <= kMaxWidth", width, kMaxWidth));
  }
  if (!((max_value >> width) <= std::numeric_limits<uint32_t>::max())) {
    return RetCheckFailure(kOptionsFile, __LINE__,
                           Compared("max_value >> width <= std::numeric_limits<uint32_t>::max()",
                                    max_value >> width, std::numeric_limits<uint32_t>::max()));
  }
  return absl::OkStatus();
}

Options::Options(uint32_t size, uint64_t max_value)
    : max_value_(max_value), size_(size), num_ones_(size) {
  width_ = static_cast<uint8_t>(DefaultWidth(size, max_value));
  const absl::Status status = CheckInvariants(width_, max_value_);
  CHECK(status.ok()) << "CheckInvariants(width(), this->max_value()) is OK: " << status;
  num_zeros_ = static_cast<uint32_t>(max_value_ >> width_);
  // The sum is taken in 64 bits because two 32-bit counts can overflow 32.
  indexes_ = uint64_t{num_ones_} + num_zeros_ > kMaxBitsNoIndex ? ALL : NONE;
}

Options& Options::version(Version v) {
  CHECK_GE(v, 3);
  CHECK_LE(v, 3);
  version_ = v;
  return *this;
}

// The request is silently dropped for a short vector, so the width should be settled first.
Options& Options::indexes(Index i) {
  if (uint64_t{num_ones_} + num_zeros_ > kMaxBitsNoIndex) indexes_ = i;
  return *this;
}

Options& Options::override_width(int w) {
  const absl::Status status = CheckInvariants(w, max_value_);
  CHECK(status.ok()) << status;
  width_ = static_cast<uint8_t>(w);
  num_zeros_ = static_cast<uint32_t>(max_value_ >> width_);
  // Indexes are only ever cleared here. If a smaller width later makes the vector long enough,
  // they stay off until indexes() is called again.
  if (uint64_t{num_ones_} + num_zeros_ <= kMaxBitsNoIndex) indexes_ = NONE;
  return *this;
}

uint64_t Options::max_sparse_size() const {
  // A sparse block of one kind spans at least kR - kD1 elements of the other.
  constexpr uint64_t kSpan = kR - kD1;
  const uint64_t total = (uint64_t{num_ones_} + num_zeros_) / kSpan;
  const uint64_t by_kind = ((indexes_ & ONES) ? num_zeros_ / kSpan : 0) +
                           ((indexes_ & ZEROS) ? num_ones_ / kSpan : 0);
  // Each sparse block is charged a full 256 entries. With 70000 ones, 95000 zeros and both
  // indexes, each kind allows one block of span 65280, so the bound is 512.
  return uint64_t{kD1} * std::min(total, by_kind);
}

std::string Options::DebugString() const {
  return absl::StrFormat("V=%u N=%u M=%u #ones=%u #zeros=%u width=%u indexes=%x", version_, size_,
                         max_value_, num_ones_, num_zeros_, width_, indexes_);
}

size_t Options::EncodingLength(const Options& opts) {
  return VarintLength(opts.version_) + VarintLength(opts.indexes_) + VarintLength(opts.size_) +
         VarintLength(opts.max_value_) + VarintLength(opts.width_);
}

absl::Span<uint8_t> Options::Encode(const Options& opts, absl::Span<uint8_t> span) {
  // This single check covers the five unchecked writes below.
  CHECK_GE(span.size(), EncodingLength(opts)) << "span.size() >= EncodingLength(opts)";
  uint8_t* p = span.data();
  p = PutVarint(opts.version_, p);
  p = PutVarint(opts.indexes_, p);
  p = PutVarint(opts.size_, p);
  p = PutVarint(opts.max_value_, p);
  p = PutVarint(opts.width_, p);
  return span.subspan(0, p - span.data());
}

absl::StatusOr<Options> Options::Decode(absl::Span<const uint8_t> span) {
  VarintReader dec(span);
  uint32_t version, indexes, size, width;
  uint64_t max_value;
  if (!dec.get_varint32(&version)) {
    return RetCheckFailure(kOptionsFile, __LINE__, "dec.get_varint32(&version)");
  }
  if (!(version >= 1 && version <= 3)) {
    return RetCheckFailure(kOptionsFile, __LINE__, "version >= 1 && version <= 3",
                           absl::StrCat("Unsupported version: ", version));
  }
  if (!dec.get_varint32(&indexes)) {
    return RetCheckFailure(kOptionsFile, __LINE__, "dec.get_varint32(&indexes)");
  }
  if (!dec.get_varint32(&size)) {
    return RetCheckFailure(kOptionsFile, __LINE__, "dec.get_varint32(&size)");
  }
  if (!dec.get_varint64(&max_value)) {
    return RetCheckFailure(kOptionsFile, __LINE__, "dec.get_varint64(&max_value)");
  }
  if (!dec.get_varint32(&width)) {
    return RetCheckFailure(kOptionsFile, __LINE__, "dec.get_varint32(&width)");
  }
  // This has to come before the narrowing to uint8_t and the shift by width further down.
  if (!(width <= kMaxWidth)) {
    return RetCheckFailure(kOptionsFile, __LINE__, Compared("width <= kMaxWidth", width, kMaxWidth));
  }
  // The constructor ends the process if its default width breaks the invariants, as with size 0
  // and maximum 2^32. Testing that first turns such a header into an error.
  absl::Status status = CheckInvariants(DefaultWidth(size, max_value), max_value);
  if (!status.ok()) return status;
  Options opts(size, max_value);
  opts.width_ = static_cast<uint8_t>(width);
  opts.num_zeros_ = static_cast<uint32_t>(max_value >> width);
  // Flags in the header are ignored when the vector is too short for an index, matching what the
  // setters allow.
  opts.indexes_ = uint64_t{opts.num_ones_} + opts.num_zeros_ <= kMaxBitsNoIndex
                      ? 0
                      : static_cast<uint8_t>(indexes & 0xFF);
  // Set directly, as the version() setter accepts only 3.
  opts.version_ = static_cast<uint8_t>(version);
  // With the stored width the high part may exceed 32 bits, and the cast above would have cut it;
  // this check keeps such options from being returned.
  status = CheckInvariants(width, max_value);
  if (!status.ok()) return status;
  VLOG(1) << opts.DebugString();
  return opts;
}

}  // namespace elias_fano
