/*
 * Measures what is left in a stream and turns its next bytes into a region. MapBounded asks
 * BytesLeft first: a known length settles the size at once, and an unknown one leads to a chunked
 * copy. BytesLeft therefore has to leave a stream that cannot seek readable.
 */
#include "speech/portable/fst/compact/section_io.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace speech {

absl::optional<uint64_t> BytesLeft(std::istream& in) {
  // A stream that has already failed counts as empty, not as one of unknown length.
  if (!in) return uint64_t{0};
  const std::streampos pos = in.tellg();
  if (pos < 0) {
    in.clear();
    return absl::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  // Seeking does nothing on a failed stream, so the state is cleared before going back.
  in.clear();
  in.seekg(pos);
  if (end < 0 || !in) {
    in.clear();
    return absl::nullopt;
  }
  return end >= pos ? static_cast<uint64_t>(end - pos) : 0;
}

std::unique_ptr<fst::MappedFile> MapBounded(std::istream& in, bool memory_map,
                                            const std::string& source, uint64_t size) {
  const absl::optional<uint64_t> left = BytesLeft(in);
  if (left.has_value()) {
    if (size > *left) return nullptr;
    return std::unique_ptr<fst::MappedFile>(fst::MappedFile::Map(&in, memory_map, source, size));
  }
  // The stream cannot tell its length: read what arrives, in chunks, and
  // allocate the region only once all of it is there.
  constexpr uint64_t kChunk = 1 << 20;
  std::string bytes;
  while (bytes.size() < size) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, size - bytes.size()));
    const size_t old_size = bytes.size();
    bytes.resize(old_size + chunk);
    if (!in.read(&bytes[old_size], chunk)) return nullptr;
  }
  std::unique_ptr<fst::MappedFile> region(
      fst::MappedFile::Allocate(size, fst::MappedFile::kArchAlignment));
  if (size > 0) std::memcpy(region->mutable_data(), bytes.data(), size);
  return region;
}

}  // namespace speech
