// A static non-decreasing array of unsigned integers in Elias-Fano coding,
// kept as one image that is read in place (from a memory mapping or a copy),
// written and read as a section of a compact FST file:
//
//   u64 magic 0x16D557F502EE3699, u8 version 1, u64 image length,
//   zero bytes up to a stream position that is a multiple of 16, the image.
//
// Copies share the image; the array never changes once built or read, and
// may be read from several threads.
#ifndef SPEECH_PORTABLE_FST_COMPACT_ELIAS_FANO_ARRAY_H_
#define SPEECH_PORTABLE_FST_COMPACT_ELIAS_FANO_ARRAY_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "util/coding/elias_fano/coding.h"

namespace speech {

class EliasFanoArray {
 public:
  static constexpr uint64_t kMagic = 0x16D557F502EE3699ull;

  // An array of no elements.
  EliasFanoArray();
  // `values` in non-decreasing order; a value smaller than its predecessor
  // is left out. `all_indexes` adds the select index over the zeros to the
  // one over the ones.
  EliasFanoArray(absl::Span<const uint64_t> values, bool all_indexes);

  uint32_t Size() const;
  // Element i < Size().
  uint64_t Get(uint32_t i) const;
  // Elements i and i + 1 < Size(), from one search.
  std::pair<uint64_t, uint64_t> GetPair(uint32_t i) const;
  // Elements i .. i + n - 1 (i + n <= Size()) into out[0 .. n - 1], from one
  // search.
  void GetRange(uint32_t i, uint32_t n, uint64_t* out) const { decoder_->GetRange(i, n, out); }
  // Index of the first element not less than `value`, Size() when none.
  uint32_t LowerBound(uint64_t value) const;
  // Length of the image in bytes.
  uint64_t StorageBytes() const;

  // Writes the section; false when the alignment padding cannot be written
  // (a failure while writing the image shows in the stream's state).
  bool Write(std::ostream& out) const;
  // Reads a section; nothing on another magic or version, a stored length
  // beyond the end of the stream, a failed read, or an image the decoder
  // refuses. `memory_map` and `file_name` (the file the stream reads) let the
  // image be mapped instead of copied.
  static absl::optional<EliasFanoArray> Read(std::istream& in, bool memory_map,
                                             const std::string& file_name);

 private:
  struct Impl;
  explicit EliasFanoArray(std::shared_ptr<const Impl> impl);

  std::shared_ptr<const Impl> impl_;
  const elias_fano::Decoder* decoder_ = nullptr;  // impl_'s
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_ELIAS_FANO_ARRAY_H_
