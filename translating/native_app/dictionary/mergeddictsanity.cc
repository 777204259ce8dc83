/*
 * Decides whether dictionary files in memory are consistent enough to be read: file headers first,
 * then the segments inside them, then the links between segments. SanityCheckFiles has to pass
 * before ExtractSegments, which walks a file by the length its header claims. The resulting
 * SegmentArea list goes to SanityCheckSegments, which tests header, checksum and inner layout, and
 * then to SanityCrossCheckSegments, which resolves dependencies by position in that same list. The
 * checks return false on bad input; the functions that loop over files or segments carry on after
 * a failure, so one run reports more than the first problem.
 */
#include "translating/native_app/dictionary/mergeddictsanity.h"

#include <glog/logging.h>

#include <cstdio>
#include <string>

#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/mergeddictdump.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// A printer's lines as error lines of the log.
void LogPrinted(const std::function<void(FILE*)>& print) {
  // One LOG call per line gives each line its own log prefix; SkipEmpty drops the empty piece that
  // a closing newline would leave.
  for (absl::string_view line : absl::StrSplit(PrintedText(print), '\n', absl::SkipEmpty())) {
    LOG(ERROR) << line;
  }
}

// The first byte ends up in the top position, so comparing two results as integers orders them as
// a bytewise comparison would. Bytes 0 0 0 0 0 0 1 2 give 258.
uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// --- inner layout -----------------------------------------------------------

// What a side table describes: text (words, transliterations; byte-addressed
// records) or a bit array (phrases, n-grams).
enum class DataKind { kText, kBits };

// The decoded side table, filled by ReadRuns. Run i covers the numbers from entries[i].num up to,
// but not including, entries[i + 1].num; the sentinel gives the last run its end, so loops over i
// < count may read entry i + 1.
struct Runs {
  uint32_t count = 0;
  std::vector<SideTableEntry> entries;  // count + 1, the sentinel last
  uint64_t data_bits = 0;               // addressable bits of the data
};

bool IsWordAligned(uint32_t offset) { return offset % 4 == 0; }

// A bit array starts inside the segment, word-aligned, after the header.
bool CheckDataStart(const SegmentHeaderFull& h) {
  // The 4 bytes are the bit count word. The sum is made in 64 bits because an offset of 0xFFFFFFFC
  // plus 4 would wrap to 0 in 32 bits and pass.
  return IsWordAligned(h.data_offset) && h.data_offset >= kLongHeaderSize &&
         uint64_t{h.data_offset} + 4 <= h.length;
}

// The bit count of a bit array must fit the bytes after it.
bool ReadBitCount(const uint8_t* segment, const SegmentHeaderFull& h, uint64_t* bits) {
  if (!CheckDataStart(h)) return false;
  const uint32_t bit_count = Read32(segment + h.data_offset);
  // CheckDataStart has shown that offset plus 4 is within the length, so the subtraction can't go
  // below zero. A length of 1000 with the data at 200 leaves 796 bytes, so at most 6368 bits.
  if (bit_count > (uint64_t{h.length} - h.data_offset - 4) * 8) return false;
  *bits = bit_count;
  return true;
}

// The side table and its runs: sorted, inside the data, the sentinel past
// every covered number, and each run holding a record for every number it
// covers.
bool ReadRuns(const uint8_t* segment, const SegmentHeaderFull& h, DataKind kind, Runs* runs) {
  // The fixed part of the table must lie inside the segment before the run count is read from it.
  if (!IsWordAligned(h.side_table_offset) || h.side_table_offset < kLongHeaderSize ||
      uint64_t{h.side_table_offset} + kSideTableHeaderSize > h.length) {
    return false;
  }
  const uint8_t* table = segment + h.side_table_offset;
  runs->count = SideTableCount(table);
  // The count comes from the data, so the room for count + 1 entries is proved before the vector
  // is sized. The product is taken in 64 bits so that a huge count can't wrap to a small size.
  if (uint64_t{h.side_table_offset} + kSideTableHeaderSize +
          uint64_t{kSideTableEntrySize} * (uint64_t{runs->count} + 1) >
      h.length) {
    return false;
  }
  if (kind == DataKind::kText) {
    // Text has no bit count word and needs no alignment: its data runs from data_offset to the end
    // of the segment.
    if (h.data_offset < kLongHeaderSize || h.data_offset > h.length) return false;
    runs->data_bits = (uint64_t{h.length} - h.data_offset) * 8;
  } else if (!ReadBitCount(segment, h, &runs->data_bits)) {
    return false;
  }
  runs->entries.resize(uint64_t{runs->count} + 1);
  for (uint32_t i = 0; i <= runs->count; ++i) runs->entries[i] = SideTableEntryAt(table, i);
  const std::vector<SideTableEntry>& e = runs->entries;
  if (h.firstnum > h.nextnum) return false;
  for (uint32_t i = 0; i < runs->count; ++i) {
    if (e[i].num > e[i + 1].num || e[i].off > e[i + 1].off) return false;
    // A run that holds numbers holds a record of at least one bit for each.
    const uint32_t upper = e[i + 1].num < h.nextnum ? e[i + 1].num : h.nextnum;
    if (upper > e[i].num &&
        (e[i].wid == 0 ||
         uint64_t{e[i].off} + uint64_t{upper - e[i].num} * e[i].wid > e[i + 1].off)) {
      return false;
    }
  }
  // Offsets were shown to be non-decreasing, so bounding the sentinel's offset bounds the others
  // too. A table without runs passes whatever its sentinel number is.
  return e[runs->count].off <= runs->data_bits &&
         (runs->count == 0 || e[runs->count].num >= h.nextnum);
}

// Words and transliterations: run i holds the texts of i + 1 bytes, back to
// back, one per number.
bool CheckTextRuns(const Runs& runs) {
  // ReadRuns lets a run have spare bits; here the span must match exactly and is not cut at
  // nextnum. Run 2 holds 3-byte texts, so its width is 24, and 10 numbers must take 240 bits.
  for (uint32_t i = 0; i < runs.count; ++i) {
    const SideTableEntry& e = runs.entries[i];
    const SideTableEntry& next = runs.entries[i + 1];
    if (e.wid != 8 * (uint64_t{i} + 1) || e.off % 8 != 0 ||
        uint64_t{next.off} - e.off != uint64_t{next.num - e.num} * e.wid) {
      return false;
    }
  }
  return true;
}

bool CheckWords(const uint8_t* segment, const SegmentHeaderFull& h) {
  Runs runs;
  return ReadRuns(segment, h, DataKind::kText, &runs) && CheckTextRuns(runs);
}

// In this kind of segment bit_widths is a byte offset, not packed widths:
// TransliterationLookupSize counts the 4-byte entries from there to the end. An offset equal to
// the length is accepted and means no entries.
bool CheckTransliteration(const uint8_t* segment, const SegmentHeaderFull& h) {
  Runs runs;
  return ReadRuns(segment, h, DataKind::kText, &runs) && CheckTextRuns(runs) &&
         IsWordAligned(h.bit_widths) && h.bit_widths >= kLongHeaderSize &&
         h.bit_widths <= h.length;
}

// Total bits of one stored value, whose two parts lie next to each other: widths of 5 and 9 give
// 14.
uint32_t ValueWidth(const uint32_t widths[kNumBitWidths]) { return widths[1] + widths[2]; }

bool CheckPhrases(const uint8_t* segment, const SegmentHeaderFull& h) {
  Runs runs;
  if (!ReadRuns(segment, h, DataKind::kBits, &runs)) return false;
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(h.bit_widths, widths);
  if (widths[1] == 0) return false;
  for (uint32_t i = 0; i < runs.count; ++i) {
    // A run with ex 0 depends on widths[4], which then can't be zero. Otherwise the part of ex
    // above its low 8 bits is limited; for ex 0x0312 that part is 3.
    const uint32_t ex = runs.entries[i].ex;
    if (ex == 0 && widths[4] == 0) return false;
    if (ex != 0 && (ex >> 8) > kMaxFixedPhraseOptions) return false;
  }
  return true;
}

// N-gram runs hold entries of k + 1 slots (a count and a default value,
// then k key/value pairs); no entry may run past its run.
bool CheckNgrams(const uint8_t* segment, const SegmentHeaderFull& h) {
  Runs runs;
  if (!ReadRuns(segment, h, DataKind::kBits, &runs)) return false;
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(h.bit_widths, widths);
  const uint32_t value_width = ValueWidth(widths);
  // Values wider than 32 bits are refused, as is a width of zero.
  if (value_width == 0 || value_width > 32) return false;
  const uint8_t* data = segment + h.data_offset;
  for (uint32_t i = 0; i < runs.count; ++i) {
    const SideTableEntry& e = runs.entries[i];
    // Same cut at nextnum as in ReadRuns, so the walk stays within the records whose bits were
    // proved to exist there.
    const uint32_t upper = runs.entries[i + 1].num < h.nextnum ? runs.entries[i + 1].num
                                                                 : h.nextnum;
    if (upper <= e.num) continue;
    if (e.wid != widths[0] + value_width) return false;
    // Steps from entry to entry: with k = 2 at number 10, the entry fills slots 10, 11 and 12 and
    // the next one starts at 13. t is 64 bits wide so that a large k can't wrap it back below
    // upper, and it grows by at least 1 each time, so the loop ends.
    for (uint64_t t = e.num; t < upper;) {
      const uint32_t k =
          GetField(data, static_cast<uint32_t>(e.off + (t - e.num) * e.wid), widths[0]);
      t += uint64_t{k} + 1;
      if (t > upper) return false;
    }
  }
  return true;
}

// One packed value per source word of the segment's range.
bool CheckTranslates(const uint8_t* segment, const SegmentHeaderFull& h) {
  uint64_t bits;
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(h.bit_widths, widths);
  const uint32_t value_width = ValueWidth(widths);
  // The order of the range is tested first, since nextnum - firstnum would wrap otherwise. 1000
  // numbers at 14 bits need a bit count of at least 14000.
  return h.firstnum <= h.nextnum && value_width > 0 && value_width <= 32 &&
         ReadBitCount(segment, h, &bits) &&
         uint64_t{h.nextnum - h.firstnum} * value_width <= bits;
}

// An update's data is the XOR of two translate data blocks, bit count word
// included, so only its start is checked here.
bool CheckUpdate(const SegmentHeaderFull& h) {
  return h.firstnum <= h.nextnum && CheckDataStart(h);
}

bool CheckPayload(const uint8_t* segment, const SegmentHeaderFull& h) {
  const uint32_t type = h.segment;
  if (type == 34 || type == 35 || (type >= 38 && type <= 47)) {
    // The word at byte 32 may be at most the length less 40, so 60 in a segment of 100 bytes.
    return Read32(segment + 32) <= h.length - 40;
  }
  return true;
}

}  // namespace

// Tests one file's header and checksum. The order matters: the area must be large enough before
// the header is read, and the header's length must fit the area before CalcChecksum runs over that
// many bytes.
bool SanityCheckFile(const uint8_t* file, uint32_t area_size, const BlockChecksums* checksums) {
  if (file == nullptr) return false;
  if (area_size < kMinFileAreaSize || area_size > kMaxFileAreaSize) return false;
  const FileHeader h = ReadFileHeader(file);
  if (h.length > area_size || h.length < kFileHeaderSize) return false;
  if (h.signature1 != kFileSignature1 || h.signature2 != kFileSignature2) return false;
  if (h.length % 4 != 0) return false;
  if (h.file_version_major == 0) return false;
  if (CalcChecksum(file, h.length, checksums) != kChecksumIntact) return false;
  if (file[31] != 0 || file[47] != 0) return false;
  // Bytes 16 to 31 and 32 to 47 are compared as two 16-byte big-endian values, and the first may
  // not exceed the second. The upper 8 bytes decide; the lower 8 count only when the upper ones
  // are equal.
  if (BigEndian64(file + 16) > BigEndian64(file + 32)) return false;
  if (BigEndian64(file + 16) == BigEndian64(file + 32) &&
      BigEndian64(file + 24) > BigEndian64(file + 40)) {
    return false;
  }
  return true;
}

// Both files must agree in the two 16-byte fields that SanityCheckFile orders, and in byte 6. It
// reads up to byte 47 without a size check, so the caller must know that both headers are there.
bool SanityCrossCheckTwoFiles(const uint8_t* file_a, const uint8_t* file_b) {
  return std::memcmp(file_a + 16, file_b + 16, 32) == 0 && file_a[6] == file_b[6];
}

// Splits a file into segments by following their length fields, and appends to what the vector
// already holds. The file's own length is taken on trust, so SanityCheckFile must have compared it
// with the area before. On failure the segments found so far stay in the vector.
bool AddSegments(const uint8_t* file, std::vector<SegmentArea>* segments,
                 const BlockChecksums* checksums) {
  if (file == nullptr) return false;
  const uint32_t length = ReadFileHeader(file).length;
  if (length <= kFileHeaderSize) return false;
  uint32_t offset = kFileHeaderSize;
  bool ended = false;
  while (length - offset >= kShortHeaderSize) {
    const uint32_t segment_length = SegmentLengthOf(file + offset);
    if (segment_length > length - offset) return false;
    // The limit counts the whole vector, so it covers the files added earlier as well. It also
    // ends the loop if a segment length is 0, which would leave offset where it is.
    if (segments->size() > kMaxSegments - 1) return false;
    segments->push_back({file + offset, segment_length, offset, checksums});
    offset += segment_length;
    // offset has already moved on, so the type is read at the start of the segment just added.
    ended = SegmentTypeOf(file + segments->back().offset) == kSegEnd;
    if (offset == length || ended) break;
  }
  // The end segment has to close the file exactly: bytes after it, or a file that runs out without
  // one, make the result false.
  return ended && offset == length;
}

bool SanityCheckCommon(const uint8_t* segment, const BlockChecksums* checksums) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment, kShortHeaderSize);
  // The checksum comes last because it reads h.length bytes. SanityCheckSegment has compared that
  // length with the bytes available before it gets here.
  return h.segment < kNumSegmentTypes && h.version_major != 0 && h.length % 4 == 0 &&
         h.length <= kMaxSegmentLength && h.src_dependency_type < kNumSegmentTypes &&
         h.targ_dependency_type < kNumSegmentTypes &&
         CalcChecksum(segment, h.length, checksums) == kChecksumIntact;
}

bool SanityCheckShort(const uint8_t* segment, const BlockChecksums* checksums) {
  if (!SanityCheckCommon(segment, checksums)) {
    LOG(ERROR) << "SanityCheckCommon not OK.";
    return false;
  }
  const SegmentHeaderFull h = ReadSegmentHeader(segment, kShortHeaderSize);
  // Segments with the short header may not depend on others, which is why SanityCrossCheckSegment
  // can pass them at once.
  if (h.src_dependency_type != 0 || h.targ_dependency_type != 0) return false;
  if (h.length > kMaxShortSegmentLength) return false;
  if (h.segment == kSegEnd) return h.length == kEndSegmentLength;
  // The encoding tables end at byte 2368.
  return h.length >= kMinEncodingSegmentLength;
}

bool SanityCheckLong(const uint8_t* segment, const BlockChecksums* checksums) {
  if (!SanityCheckCommon(segment, checksums)) {
    LOG(ERROR) << "SanityCheckCommon not OK.";
    return false;
  }
  // The long header (and a phrase segment's cost map after it) must be
  // there: the cross checks and every reader address it.
  const uint32_t type = SegmentTypeOf(segment);
  const uint32_t length = SegmentLengthOf(segment);
  return length >= (IsPhraseSegmentType(type) ? kMinPhraseSegmentLength : kLongHeaderSize);
}

bool SanityCheckSegment(const uint8_t* segment, uint32_t length,
                        const BlockChecksums* checksums) {
  if (segment == nullptr || length < kShortHeaderSize || length > kMaxSegmentLength) {
    return false;
  }
  // The checks read the segment's own length field; it must not claim more
  // than the bytes we were given.
  if (SegmentLengthOf(segment) > length) return false;
  const uint32_t type = SegmentTypeOf(segment);
  const bool header_ok =
      IsShortHeaderType(type) ? SanityCheckShort(segment, checksums)
                              : SanityCheckLong(segment, checksums);
  // The layout check follows offsets found in the segment, so it runs only after the header and
  // checksum have passed, and with the segment's own length rather than the possibly larger one
  // given.
  return header_ok && SanityCheckSegmentLayout(segment, SegmentLengthOf(segment));
}

// Picks the inner check by segment type. Apart from end and encoding segments, a long header is
// required before it is read in full, and its length must equal the one passed in, since the inner
// checks use h.length as their bound. Types that match no branch pass.
bool SanityCheckSegmentLayout(const uint8_t* segment, uint32_t length) {
  const uint32_t type = SegmentTypeOf(segment);
  if (type == kSegEnd) return true;
  if (type == kSegEncoding) {
    return length >= kMinEncodingSegmentLength &&
           Read32(segment + kEncFromUniCountOffset) <= kMaxFromUniCount;
  }
  if (length < kLongHeaderSize) return false;
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  if (h.length != length) return false;
  if (IsWordSegmentType(type)) return CheckWords(segment, h);
  if (IsTransliterationSegmentType(type)) return CheckTransliteration(segment, h);
  if (IsPhraseSegmentType(type)) return length >= kMinPhraseSegmentLength && CheckPhrases(segment, h);
  if (IsNgramSegmentType(type)) return CheckNgrams(segment, h);
  if (IsTranslateSegmentType(type)) return CheckTranslates(segment, h);
  if (IsUpdateSegmentType(type)) return CheckUpdate(h);
  if (IsPrebuiltModelType(type)) return CheckPayload(segment, h);
  return true;
}

// Searches backwards, so the nearest earlier match wins, and a segment can't be resolved to itself
// or to a later one. Type and raw checksum must both agree; the result is -1 if none does, as for
// position 0.
int FindPriorSegment(const std::vector<SegmentArea>& segments, int position, uint32_t type,
                     uint32_t checksum) {
  for (int j = position - 1; j >= 0; --j) {
    const SegmentHeaderFull h = ReadSegmentHeader(segments[j].start, segments[j].length);
    if (h.segment == type && h.rawchecksum == checksum) return j;
  }
  return -1;
}

bool CheckNumGap(const uint8_t* dependency, const uint8_t* segment) {
  const SegmentHeaderFull dep = ReadSegmentHeader(dependency, SegmentLengthOf(dependency));
  const SegmentHeaderFull seg = ReadSegmentHeader(segment, SegmentLengthOf(segment));
  if (IsShortHeaderType(dep.segment)) return true;
  // These types may start at any number, whatever their dependency covers.
  switch (seg.segment) {
    case 2:
    case 3:
    case 10:
    case 11:
    case 16:
    case 17:
      return true;
    default:
      break;
  }
  if (SegmentParity(dep.segment) != SegmentParity(seg.segment)) return true;
  // nextnum is exclusive, so a segment that extends one of the same parity must go on without gap
  // or overlap: after a dependency with nextnum 5000 it starts at 5000.
  return seg.firstnum == dep.nextnum;
}

bool SanityCrossCheckSegment(const std::vector<SegmentArea>& segments, int index,
                             const uint8_t* segment) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment, SegmentLengthOf(segment));
  if (IsShortHeaderType(h.segment)) return true;
  if (h.firstnum > h.nextnum) {
    LOG(ERROR) << "FindPriorSegment[" << index << "] Source/Target range numbers wrong order.";
    return false;
  }
  bool ok = true;
  if (h.src_dependency_type != 0) {
    const int j = FindPriorSegment(segments, index, h.src_dependency_type, h.depend_src);
    if (j < 0) {
      LOG(ERROR) << "FindPriorSegment[" << index << "] src not OK.";
      return false;
    }
    if (!CheckNumGap(segments[j].start, segment)) {
      LOG(ERROR) << "CheckNumGap[" << index << "," << j << "] src not OK.";
      // No return here, so the target lookup still runs; ok stays false and the result is false on
      // both paths below.
      ok = false;
    }
  }
  if (h.targ_dependency_type == 0) return ok;
  const int j = FindPriorSegment(segments, index, h.targ_dependency_type, h.depend_targ);
  if (j < 0 || !ok) {
    LOG(ERROR) << "FindPriorSegment[" << index << "] targ not OK.";
    return false;
  }
  if (!CheckNumGap(segments[j].start, segment)) {
    LOG(ERROR) << "CheckNumGap[" << index << "," << j << "] targ not OK.";
    return false;
  }
  return true;
}

bool SanityCheckFiles(const std::vector<MemoryArea>& files) {
  bool ok = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (SanityCheckFile(files[i].start, files[i].size, files[i].checksums)) continue;
    ok = false;
    LOG(ERROR) << "File not OK: " << i;
    if (files[i].size < kFileHeaderSize || files[i].start == nullptr) {
      LOG(ERROR) << " File length too short: " << files[i].size;
    } else {
      LogPrinted([&](FILE* stream) { PrintFileHeader(stream, files[i].start); });
    }
  }
  return ok;
}

bool SanityCrossCheckFiles(const std::vector<MemoryArea>& files) {
  // It also runs after a failed file check, for its diagnostics: an area too
  // small for a header agrees with nothing.
  auto has_header = [](const MemoryArea& file) {
    return file.start != nullptr && file.size >= kFileHeaderSize;
  };
  bool ok = true;
  for (size_t i = 0; i < files.size(); ++i) {
    // Comparing each file with the first is enough, since equality carries over between the
    // others. File 0 is also tested against itself, which reports it when its header is missing.
    // With no files the loop doesn't run and files[0] is not touched.
    if (!has_header(files[0]) || !has_header(files[i]) ||
        !SanityCrossCheckTwoFiles(files[0].start, files[i].start)) {
      LOG(ERROR) << "File not OK: " << i;
      ok = false;
    }
  }
  return ok;
}

// The segments of all files go into one list in file order. That order matters: a segment in a
// later file can find its dependency in an earlier one, but not the other way round.
bool ExtractSegments(const std::vector<MemoryArea>& files, std::vector<SegmentArea>* segments) {
  bool ok = true;
  for (const MemoryArea& file : files) {
    if (!AddSegments(file.start, segments, file.checksums)) ok = false;
  }
  return ok;
}

bool SanityCheckSegments(const std::vector<SegmentArea>& segments) {
  bool ok = true;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (SanityCheckSegment(segments[i].start, segments[i].length, segments[i].checksums)) {
      continue;
    }
    ok = false;
    LOG(ERROR) << "Segment not OK: " << i;
    // Printing the header needs at least the short header's bytes, so a shorter segment gets just
    // its length logged.
    if (segments[i].length < kShortHeaderSize) {
      LOG(ERROR) << "Segment length too short: " << segments[i].length;
    } else {
      LogPrinted([&](FILE* stream) {
        PrintSegmentHeader(stream, segments[i].start, static_cast<int>(i), true);
      });
    }
  }
  return ok;
}

// Run this after SanityCheckSegments, as it reads headers by the lengths the segments themselves
// state.
bool SanityCrossCheckSegments(const std::vector<SegmentArea>& segments) {
  bool ok = true;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (!SanityCrossCheckSegment(segments, static_cast<int>(i), segments[i].start)) {
      LOG(ERROR) << "Segment not OK: " << i;
      ok = false;
    }
  }
  return ok;
}

uint32_t TransliterationLookupSize(const uint8_t* segment) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  // bit_widths is the byte offset of the table, which runs to the segment's end: length 1000 and
  // offset 920 give 20 entries. An offset past the end gives 0 instead of a wrapped difference.
  return h.bit_widths <= h.length ? (h.length - h.bit_widths) / 4 : 0;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
