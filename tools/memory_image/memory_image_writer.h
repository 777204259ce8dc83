// Writes memory images of small models: a DataStoreProto of named entries
// whose bytes follow as aligned blobs. Besides well-formed images it writes
// the broken ones a reader must refuse (bad signature, big-endian or
// missing header fields, bad alignments, blobs running past the end), for
// tests and fuzz seeds.

#ifndef TOOLS_MEMORY_IMAGE_MEMORY_IMAGE_WRITER_H_
#define TOOLS_MEMORY_IMAGE_MEMORY_IMAGE_WRITER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace tools {
namespace memory_image {

struct MemoryImageOptions {
  std::string signature = "Memory image $5%1#o3-1x32";
  // Header fields; absent ones are not written (the reader's defaults then
  // apply: little-endian true, alignment 8).
  std::optional<int32_t> version = 1;
  std::optional<bool> is_little_endian = true;
  std::optional<int32_t> alignment = 16;
  // Extra bytes added to the size recorded for each blob (a positive value
  // makes the blobs run past what follows them).
  std::map<int, int64_t> blob_size_delta;
  char padding_byte = 0;
  // Padding is written up to the next multiple of this (the alignment
  // when absent); lets a test pad differently from the header.
  std::optional<int32_t> padding_alignment;
};

class MemoryImageWriter {
 public:
  // An entry served from a blob (blobs follow in the order added).
  MemoryImageWriter& AddBlobEntry(const std::string& key,
                                  absl::string_view bytes);
  // An entry carrying its bytes inline in the main message.
  MemoryImageWriter& AddInlineEntry(const std::string& key,
                                    absl::string_view bytes);
  // An entry naming a blob index that need not exist.
  MemoryImageWriter& AddBlobIndexEntry(const std::string& key, int32_t index);
  // A blob no entry names.
  MemoryImageWriter& AddBlob(absl::string_view bytes);

  std::string Write(const MemoryImageOptions& options = {}) const;

  // The serialized main message (entries in ascending key order).
  std::string MainMessage() const;

 private:
  struct Entry {
    bool inline_bytes = false;
    std::string bytes;
    int32_t blob_index = 0;
  };
  std::map<std::string, Entry> entries_;
  std::vector<std::string> blobs_;
};

}  // namespace memory_image
}  // namespace tools

#endif  // TOOLS_MEMORY_IMAGE_MEMORY_IMAGE_WRITER_H_
