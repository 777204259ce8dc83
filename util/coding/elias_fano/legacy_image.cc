/*
 * Turns a version-3 image into an older one by computing the layout of both versions from the same
 * options and moving each region from its old offset to its new one. Header, high bits, low bits
 * and dense tables are copied as they are, apart from the version byte. Sparse entries are
 * rewritten one at a time, found through the dense entries that point to them.
 */
#include "util/coding/elias_fano/legacy_image.h"

#include <cstring>

#include "util/coding/elias_fano/coding.h"
#include "util/coding/elias_fano/options.h"

namespace elias_fano {
namespace testing {

std::vector<uint8_t> RewriteAsVersion(absl::Span<const uint8_t> image, int version) {
  const Options opts = Options::Decode(image).value();
  const uint64_t num_sparse = EncodedSize(image) > 0 ? GetInfo(image)->sparse / 4 : 0;
  const internal::Layout from = internal::ComputeLayout(opts, Options::VERSION3, num_sparse);
  const internal::Layout to = internal::ComputeLayout(opts, static_cast<uint8_t>(version), num_sparse);
  // Zero filling gives bytes that no copy below reaches a fixed value.
  std::vector<uint8_t> out(to.total, 0);
  // The version is the first varint of the header and 3 fits one byte, as do
  // 1 and 2: the header keeps its length.
  std::memcpy(out.data(), image.data(), from.header);
  out[0] = static_cast<uint8_t>(version);
  std::memcpy(out.data() + to.high, image.data() + from.high, from.high_bytes);
  std::memcpy(out.data() + to.low, image.data() + from.low, from.low_bytes);
  // One copy covers both tables, which relies on the zeros' table directly following the ones' in
  // both layouts.
  const size_t dense_bytes = sizeof(internal::DenseEntry) * (from.num_dense_ones + from.num_dense_zeros);
  std::memcpy(out.data() + to.dense_ones, image.data() + from.dense_ones, dense_bytes);
  // Sparse entries hold position - rank in version 3 and the position before.
  const auto load32 = [](const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  };
  for (int kind : {1, 0}) {
    const uint64_t blocks = kind == 1 ? from.num_dense_ones : from.num_dense_zeros;
    const size_t dense = kind == 1 ? from.dense_ones : from.dense_zeros;
    for (uint64_t b = 0; b < blocks; ++b) {
      const uint8_t* entry = image.data() + dense + sizeof(internal::DenseEntry) * b;
      // A nonzero 16-bit field here marks a sparse block, whose first four bytes then hold the
      // index of its first sparse entry.
      if ((entry[4] | entry[5] << 8) == 0) continue;
      const uint32_t first = load32(entry);
      for (uint32_t j = 0; j < 256; ++j) {
        // Adding the rank undoes the subtraction: entry j = 3 of block 1 has rank 259, so a stored
        // 5000 becomes position 5259.
        const uint32_t position = load32(image.data() + from.sparse + 4 * (first + j)) +
                                  static_cast<uint32_t>(256 * b + j);
        uint8_t* dst = out.data() + to.sparse + 4 * (first + j);
        for (int k = 0; k < 4; ++k) dst[k] = static_cast<uint8_t>(position >> (8 * k));
      }
    }
  }
  return out;
}

}  // namespace testing
}  // namespace elias_fano
