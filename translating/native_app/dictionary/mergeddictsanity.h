// Structural checks of loaded merged-dictionary package files, run before any
// reader touches them: each file on its own, the files against each other,
// the chain of segments of each file, each segment on its own (its header
// and the layout inside it) and each segment against the segments it depends
// on. Every function returns true when everything passed; the list-level
// functions walk their whole list, log one error line per failing element,
// and return true for an empty list.
//
// The per-segment check goes beyond the headers: it also validates what the
// readers address inside a segment (side tables and their runs, data
// offsets, bit-array bit counts, packed widths, n-gram entries, payload
// sizes), so that no lookup over a segment that passed can read outside it.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSANITY_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSANITY_H_

#include <cstdint>
#include <vector>

#include "translating/native_app/dictionary/mergeddictformat.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The largest file area the checks accept (1 GiB).
inline constexpr uint32_t kMaxFileAreaSize = 0x40000000;
inline constexpr uint32_t kMinFileAreaSize = 64;

// The file header and the whole-file checksum. Checksums are taken from
// `checksums` where they cover the bytes, else from the bytes in memory.
bool SanityCheckFile(const uint8_t* file, uint32_t area_size,
                     const BlockChecksums* checksums = nullptr);
// Both headers name the same languages and major version.
bool SanityCrossCheckTwoFiles(const uint8_t* file_a, const uint8_t* file_b);
// Appends the file's segments (with the file's `checksums`); true when the
// chain ends with an End segment exactly at the file's length. `file` must
// have passed SanityCheckFile.
bool AddSegments(const uint8_t* file, std::vector<SegmentArea>* segments,
                 const BlockChecksums* checksums = nullptr);

// Header checks of one segment of which `length` bytes may be read (its
// length field); the short form is for End and Encoding segments.
bool SanityCheckCommon(const uint8_t* segment, const BlockChecksums* checksums = nullptr);
bool SanityCheckShort(const uint8_t* segment, const BlockChecksums* checksums = nullptr);
bool SanityCheckLong(const uint8_t* segment, const BlockChecksums* checksums = nullptr);
// The header checks for the segment's kind, then the layout inside it.
bool SanityCheckSegment(const uint8_t* segment, uint32_t length,
                        const BlockChecksums* checksums = nullptr);
// The inner layout of a segment whose header checks passed.
bool SanityCheckSegmentLayout(const uint8_t* segment, uint32_t length);

// Index of the nearest segment before `position` with that type and
// rawchecksum, or -1.
int FindPriorSegment(const std::vector<SegmentArea>& segments, int position, uint32_t type,
                     uint32_t checksum);
// Whether `segment` continues the numbering of its dependency.
bool CheckNumGap(const uint8_t* dependency, const uint8_t* segment);
bool SanityCrossCheckSegment(const std::vector<SegmentArea>& segments, int index,
                             const uint8_t* segment);

bool SanityCheckFiles(const std::vector<MemoryArea>& files);
bool SanityCrossCheckFiles(const std::vector<MemoryArea>& files);
bool ExtractSegments(const std::vector<MemoryArea>& files, std::vector<SegmentArea>* segments);
bool SanityCheckSegments(const std::vector<SegmentArea>& segments);
bool SanityCrossCheckSegments(const std::vector<SegmentArea>& segments);

// Entries of a Transliteration segment's lookup array (from the offset held
// at byte 40 to the segment's end); numbers from there on have no entry.
uint32_t TransliterationLookupSize(const uint8_t* segment);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSANITY_H_
