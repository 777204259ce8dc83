// Test helpers that edit package bytes in place: find segments, patch words
// and make the checksums hold again, so that a corruption reaches the check
// meant to catch it (tests only).
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_PACKAGE_BYTES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_PACKAGE_BYTES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {

inline uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

inline void Put32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// File offsets of the segments of a well-formed chain.
inline std::vector<size_t> SegmentOffsets(const std::string& file) {
  std::vector<size_t> out;
  for (size_t at = 48; at + 16 <= file.size() && out.size() < 200;) {
    out.push_back(at);
    const uint32_t length = Get32(file, at + 8);
    if (length == 0 || (Get32(file, at) & 0xFFFF) == 2) break;
    at += length;
  }
  return out;
}

// The offset of the first segment of `type`, or 0.
inline size_t FindSegment(const std::string& file, uint32_t type) {
  for (size_t at : SegmentOffsets(file)) {
    if ((Get32(file, at) & 0xFFFF) == type) return at;
  }
  return 0;
}

// Complements a block's checksum word (at +12) so that the block sums to
// 0xFFFFFFFF again.
inline void FixChecksum(std::string* bytes, size_t start, size_t length) {
  Put32(bytes, start + 12, 0);
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= length; i += 4) sum += Get32(*bytes, start + i);
  Put32(bytes, start + 12, ~sum);
}

// Makes every segment checksum and the file checksum hold. Dependencies that
// named a segment by its old checksum no longer find it.
inline void FixAllChecksums(std::string* file) {
  for (size_t at : SegmentOffsets(*file)) {
    const uint32_t length = Get32(*file, at + 8);
    if (length >= 16 && at + length <= file->size()) FixChecksum(file, at, length);
  }
  FixChecksum(file, 0, std::min<size_t>(Get32(*file, 8), file->size()) & ~size_t{3});
}

// Fixes the checksum of the segment at `at` and of the file, keeping every
// other segment as it is.
// Lengths that a mutation made point past the end are summed only as far
// as the bytes go.
inline void FixSegmentAndFile(std::string* file, size_t at) {
  FixChecksum(file, at, std::min<size_t>(Get32(*file, at + 8), file->size() - at) & ~size_t{3});
  FixChecksum(file, 0, std::min<size_t>(Get32(*file, 8), file->size()) & ~size_t{3});
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_PACKAGE_BYTES_H_
