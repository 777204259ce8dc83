// A shrunk array image (util/coding/shrunk_array.h) with its parameter words
// and a bound reader: the unit in which the split compact FST keeps each of
// its integer arrays. It does not store its element count; its users know it.
//
// Section (little-endian): u32 magic 0x7EAF929D, u32 version 1, u64 byte
// length (8 x words), the two parameter words, zero bytes up to a stream
// position that is a multiple of 16, the words. An older layout without the
// magic is read too: [padding] byte length [padding] parameter words
// [padding] words, with the paddings only when the caller says the file is
// aligned.
//
// Copies share the words and each has its own reader; Get updates the
// reader's last-position cache, so one section is read by one thread at a
// time.
#ifndef SPEECH_PORTABLE_FST_COMPACT_SHRUNK_DATA_AND_READER_H_
#define SPEECH_PORTABLE_FST_COMPACT_SHRUNK_DATA_AND_READER_H_

#include <fst/mapped-file.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/types/optional.h"
#include "util/coding/shrunk_array.h"

namespace fst {

class ShrunkDataAndReader {
 public:
  static constexpr uint32_t kMagic = 0x7EAF929D;

  // Encodes `values` with the given complexity (1 to 3). An empty vector
  // leaves no words, no reader and no region.
  ShrunkDataAndReader(const std::vector<uint64_t>& values, int complexity);
  ShrunkDataAndReader(const ShrunkDataAndReader& other);
  ShrunkDataAndReader& operator=(const ShrunkDataAndReader& other);
  ShrunkDataAndReader(ShrunkDataAndReader&& other) noexcept;
  ShrunkDataAndReader& operator=(ShrunkDataAndReader&& other) noexcept;
  ~ShrunkDataAndReader();

  // Element i; requires 0 <= i < the element count, which CheckElements has
  // accepted for a section read from a file.
  uint64_t Get(int64_t i) { return reader_->Get(i); }
  // Elements i .. i + n - 1 into out[0 .. n - 1], on the same terms.
  void GetRange(int64_t i, int n, uint64_t* out) { reader_->GetRange(i, n, out); }
  // Whether elements 0..n-1 can be read without leaving the words (widths,
  // lexicons, codes and block headers); logs the reason otherwise.
  bool CheckElements(uint64_t n, const std::string& source) const;
  // Number of image words.
  uint64_t size() const { return size_; }

  // Writes the section; false after logging an error.
  bool Write(std::ostream& out) const;
  // Reads one section; nothing after logging an error. `memorymap` maps the
  // words from the file `source` when possible; `aligned` matters only for
  // the older layout.
  static absl::optional<ShrunkDataAndReader> Read(std::istream& in, bool memorymap,
                                                  const std::string& source, bool aligned);
  // "shrunk".
  static const std::string& Type();

 private:
  ShrunkDataAndReader(const uint64_t params[2], std::shared_ptr<MappedFile> region, uint64_t size);
  void BindNewReader();

  uint64_t params_[2] = {0, 0};
  const uint64_t* data_ = nullptr;
  uint64_t size_ = 0;
  std::unique_ptr<ShrunkArray::Reader> reader_;
  std::shared_ptr<MappedFile> region_;
};

}  // namespace fst

#endif  // SPEECH_PORTABLE_FST_COMPACT_SHRUNK_DATA_AND_READER_H_
