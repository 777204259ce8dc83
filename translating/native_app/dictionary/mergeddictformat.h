// Byte layout of merged-dictionary package files and the small read helpers
// that go with it.
//
// A package file is a 48-byte file header followed by a chain of segments,
// the last of which is an End segment. Every multi-byte integer is
// little-endian; all offsets are byte offsets from the start of the file or
// segment. Readers address the loaded bytes in place. Headers are read by
// copying them out of the bytes (ReadFileHeader, ReadSegmentHeader), so no
// reader depends on the alignment of the buffer.
//
// Nothing here checks a file: the package checks (mergeddictsanity.h) decide
// whether a file and its segments may be read at all, including the inner
// layout of every segment (side tables, offsets, bit counts), so that the
// views and lookups below stay inside their segment.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTFORMAT_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTFORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {

// ---------------------------------------------------------------- raw reads

inline uint16_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline float ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// ---------------------------------------------------------------- file header

inline constexpr uint32_t kFileSignature1 = 0xE8E959A1;
inline constexpr uint16_t kFileSignature2 = 0x21F1;
inline constexpr uint32_t kFileHeaderSize = 48;

struct FileHeader {
  uint32_t signature1;
  uint16_t signature2;
  uint8_t file_version_major;
  uint8_t file_version_minor;
  uint32_t length;
  uint32_t rawchecksum;
  char langA[16];
  char langB[16];
};
static_assert(sizeof(FileHeader) == kFileHeaderSize, "file header layout");

// The header at the start of `file`, which must hold at least 48 bytes.
inline FileHeader ReadFileHeader(const uint8_t* file) {
  FileHeader h;
  std::memcpy(&h, file, sizeof(h));
  return h;
}

// ---------------------------------------------------------------- segments

enum SegmentType : uint16_t {
  kSegZeroUnusedA = 0,
  kSegZeroUnusedB = 1,
  kSegEnd = 2,
  kSegEncoding = 3,
  kSegSharedWordsLangA = 4,
  kSegSharedWordsLangB = 5,
  kSegSourceOnlyWordsLangA = 6,
  kSegSourceOnlyWordsLangB = 7,
  kSegTargetOnlyWordsLangA = 8,
  kSegTargetOnlyWordsLangB = 9,
  kSegTargetLangModelLangA = 10,
  kSegTargetLangModelLangB = 11,
  kSegPhrasesLangA = 12,
  kSegPhrasesLangB = 13,
  kSegNgramsLangA = 14,
  kSegNgramsLangB = 15,
  kSegTranslatesLangA = 16,
  kSegTranslatesLangB = 17,
  kSegSourceOcrWordsLangA = 18,
  kSegSourceOcrWordsLangB = 19,
  kSegSourceTrigramsLangA = 20,
  kSegSourceTrigramsLangB = 21,
  kSegSourceSegmentationLangA = 22,
  kSegSourceSegmentationLangB = 23,
  kSegTransliterationLangA = 24,
  kSegTransliterationLangB = 25,
  kSegC2CLangA = 26,
  kSegC2CLangB = 27,
  kSegUpdateLangA = 28,
  kSegUpdateLangB = 29,
  kSegDecoderOptionsLangA = 30,
  kSegDecoderOptionsLangB = 31,
  kSegCompoundSplitterModelA = 32,
  kSegCompoundSplitterModelB = 33,
  kSegReorderModelLangA = 34,
  kSegReorderModelLangB = 35,
  kSegSrcCharLMLangA = 36,
  kSegSrcCharLMLangB = 37,
  kSegSrcWPMModelLangA = 38,
  kSegSrcWPMModelLangB = 39,
  kSegSrcWPMVocabLangA = 40,
  kSegSrcWPMVocabLangB = 41,
  kSegTrgWPMVocabLangA = 42,
  kSegTrgWPMVocabLangB = 43,
  kSegNMTDecOptionsLangA = 44,
  kSegNMTDecOptionsLangB = 45,
  kSegNMTGraphLangA = 46,
  kSegNMTGraphLangB = 47,
};
inline constexpr uint16_t kNumSegmentTypes = 48;

// The type's name as the diagnostic printers show it; "UNKNOWN" from 48 up.
const char* SegmentTypeName(uint32_t type);

inline constexpr uint32_t kShortHeaderSize = 16;
inline constexpr uint32_t kLongHeaderSize = 48;
inline constexpr uint32_t kMaxSegmentLength = 0x10000000;
inline constexpr uint32_t kMaxShortSegmentLength = 4096;
inline constexpr uint32_t kEndSegmentLength = 16;
// A phrase segment keeps its cost map right after the long header.
inline constexpr uint32_t kCostMapOffset = 48;
inline constexpr uint32_t kCostMapSize = 32;
inline constexpr uint32_t kMinPhraseSegmentLength = kCostMapOffset + kCostMapSize;

struct SegmentHeaderFull {
  uint16_t segment;
  uint8_t version_major;
  uint8_t version_minor;
  uint16_t src_dependency_type;
  uint16_t targ_dependency_type;
  uint32_t length;
  uint32_t rawchecksum;
  // Long header only.
  uint32_t depend_src;
  uint32_t depend_targ;
  uint32_t firstnum;
  uint32_t nextnum;
  uint32_t side_table_offset;
  uint32_t data_offset;
  uint32_t bit_widths;  // Transliteration: offset of the lookup array.
  uint32_t fourth_word;
};
static_assert(sizeof(SegmentHeaderFull) == kLongHeaderSize, "segment header layout");

// The header of the segment at `segment`, of which `available` bytes may be
// read; fields beyond them read as 0.
inline SegmentHeaderFull ReadSegmentHeader(const uint8_t* segment, uint32_t available) {
  SegmentHeaderFull h;
  std::memset(&h, 0, sizeof(h));
  std::memcpy(&h, segment, available < sizeof(h) ? available : sizeof(h));
  return h;
}
// The same for a segment already known to hold its long header.
inline SegmentHeaderFull ReadSegmentHeader(const uint8_t* segment) {
  return ReadSegmentHeader(segment, kLongHeaderSize);
}

inline uint32_t SegmentTypeOf(const uint8_t* segment) { return Read16(segment); }
inline uint32_t SegmentLengthOf(const uint8_t* segment) { return Read32(segment + 8); }
// major * 256 + minor.
inline uint32_t SegmentVersionOf(const uint8_t* segment) {
  return (uint32_t{segment[2]} << 8) | segment[3];
}
inline bool IsShortHeaderType(uint32_t type) { return type == kSegEnd || type == kSegEncoding; }
// 0 for language A, 1 for language B.
inline uint32_t SegmentParity(uint32_t type) { return type & 1; }

// ---------------------------------------------------------------- areas

class BlockChecksums;

// One loaded package file.
struct MemoryArea {
  const uint8_t* start = nullptr;
  uint32_t size = 0;
  // The file's block checksums when it has them (held by its loader).
  const BlockChecksums* checksums = nullptr;
};

// One segment of a loaded file.
struct SegmentArea {
  const uint8_t* start = nullptr;
  uint32_t length = 0;
  uint32_t offset = 0;  // within its file
  const BlockChecksums* checksums = nullptr;  // its file's
};

// The package checks keep at most this many segments over all files.
inline constexpr size_t kMaxSegments = 100;

// ---------------------------------------------------------------- checksums

// Sum of the length / 4 little-endian words at `words`, modulo 2^32.
uint32_t CalcChecksum(const uint8_t* words, uint32_t length);

// The checksums of the 4 KiB blocks of one loaded file (block i holds bytes
// i * 4096 on, the last block possibly short), taken from the file's bytes
// as read from the file rather than from its mapping. A whole-file pass over
// a fresh mapping costs a page fault every few pages, several times the
// summing itself; with the block sums, a checksum over a range of the file
// reads only the partial blocks at its two ends from memory.
class BlockChecksums {
 public:
  static constexpr uint32_t kBlockSize = 4096;

  // Covers nothing.
  BlockChecksums() = default;
  // `sums` holds CalcChecksum of each block of the `size` bytes at `base`;
  // a list of another length covers nothing.
  BlockChecksums(const uint8_t* base, uint32_t size, std::vector<uint32_t> sums);

  // Whether the `length` bytes at `words` lie inside the file and start a
  // whole number of words after its start.
  bool Covers(const uint8_t* words, uint32_t length) const;
  // CalcChecksum(words, length) of a covered range.
  uint32_t Sum(const uint8_t* words, uint32_t length) const;

 private:
  const uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  std::vector<uint32_t> sums_;
};

// CalcChecksum(words, length), from `blocks` when they cover the range.
uint32_t CalcChecksum(const uint8_t* words, uint32_t length, const BlockChecksums* blocks);

// The word that makes the block's sum 0xFFFFFFFF when stored in its
// rawchecksum field (which must hold 0 while this is computed).
uint32_t CreateChecksum(const uint8_t* words, uint32_t length);
inline constexpr uint32_t kChecksumIntact = 0xFFFFFFFF;

// ---------------------------------------------------------------- bit arrays

// A bit array is a run of 32-bit words whose first word is the number of
// valid bits; bit i is bit (i mod 32) of word 1 + i / 32. A field of width 0,
// wider than 32 bits or reaching beyond the bit count reads as 0.
uint32_t GetField(const uint8_t* bits, uint32_t position, uint32_t width);
// Reads at *cursor and advances it by `width` even when the read yields 0.
uint32_t GetFieldIncr(const uint8_t* bits, uint32_t* cursor, uint32_t width);

// A growable bit array, used to build the packed data of a segment.
class BitString {
 public:
  BitString() : words_(1, 0) {}

  // Adds the low `n` bits (n <= 32) of `value` at the end.
  void append(uint32_t value, uint32_t n);
  // Adds the bits of `other` from bit `start` to its end.
  void append(const BitString& other, uint32_t start);
  void append(const BitString& other) { append(other, 0); }

  uint32_t GetField(uint32_t position, uint32_t width) const;
  uint32_t GetFieldIncr(uint32_t* cursor, uint32_t width) const;
  // Overwrites `width` bits at `position`; nothing changes when the width is
  // 0 or the field reaches beyond the bit count.
  void SetField(uint32_t value, uint32_t position, uint32_t width);
  // "[<bits>] " and every data word as "%08X ", then a newline.
  void DumpBitString(FILE* file) const;

  uint32_t bit_count() const { return words_[0]; }
  // The words, bit count first, as they are stored in a segment.
  const std::vector<uint32_t>& words() const { return words_; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words_.data()); }

 private:
  std::vector<uint32_t> words_;
};

// ---------------------------------------------------------------- bit widths

// Six 5-bit widths: 0 n-gram count and key; 1 target word number and low
// part of a packed value; 2 high part of a packed value; 3 phrase delta
// cost; 4 free-layout word count; 5 unused.
inline constexpr int kNumBitWidths = 6;
uint32_t PackBitWidths(const uint32_t widths[kNumBitWidths]);
void UnpackBitWidths(uint32_t packed, uint32_t widths[kNumBitWidths]);

// ---------------------------------------------------------------- costs

// The cost that marks a translation usable only for the whole input.
inline constexpr uint32_t kWholeInputCost = 4088;
inline constexpr float kWholeInputCostFloat = -999999.0f;
// The highest cost a cost map covers.
inline constexpr uint32_t kMaxMappedCost = 4095;

// Packed translation value: target number in the low 23 bits, cost / 8 in
// the top nine.
inline constexpr uint32_t kPackedTargetMask = 0x7FFFFF;
inline uint32_t PackedTarget(uint32_t value) { return value & kPackedTargetMask; }
inline uint32_t PackedCost(uint32_t value) { return (value >> 20) & 0xFF8; }
inline uint32_t MakePackedValue(uint32_t target, uint32_t cost) {
  return (target & kPackedTargetMask) | ((cost >> 3) << 23);
}

uint32_t PackDeltaCost(int delta);
uint32_t UnpackDeltaCost(uint32_t code);

// Which float piece a cost uses: 0 below 512, 2 from 3584, 1 between.
extern const int kCostPiecewiseSubscripts[8];

// The 32-byte cost map of a phrase segment.
struct CostMap {
  uint8_t bytes[kCostMapSize];
};
inline CostMap ReadCostMap(const uint8_t* p) {
  CostMap m;
  std::memcpy(&m, p, sizeof(m));
  return m;
}

// Costs above 4095 are mapped as 4095; 4088 gives -999999.0 in either
// reading of the map.
float CostFloat(const CostMap& map, uint32_t cost);
uint32_t Cost16(const CostMap& map, uint32_t cost);
uint32_t Cost12(const CostMap& map, float cost);

// ---------------------------------------------------------------- side tables

struct SideTableEntry {
  uint32_t num;
  uint32_t off;  // bit position of the run's first record in the data
  uint32_t wid;  // bits per record
  uint32_t ex;   // record layout (phrase segments)
};
inline constexpr uint32_t kSideTableHeaderSize = 8;
inline constexpr uint32_t kSideTableEntrySize = 16;

inline uint32_t SideTableCount(const uint8_t* side_table) { return Read32(side_table); }
// Entry `i`; entry SideTableCount() is the sentinel.
inline SideTableEntry SideTableEntryAt(const uint8_t* side_table, uint32_t i) {
  SideTableEntry e;
  std::memcpy(&e, side_table + kSideTableHeaderSize + kSideTableEntrySize * i, sizeof(e));
  return e;
}

// ---------------------------------------------------------------- encoding

inline constexpr uint32_t kEncCharacterSizeOffset = 16;
inline constexpr uint32_t kEncFromUniCountOffset = 20;
inline constexpr uint32_t kEncDictFlagsOffset = 24;
inline constexpr uint32_t kEncBuildDateOffset = 28;
inline constexpr uint32_t kEncUpperOffset = 32;
inline constexpr uint32_t kEncLowerOffset = 288;
inline constexpr uint32_t kEncUnaccentedOffset = 544;
inline constexpr uint32_t kEncHashOffset = 800;
inline constexpr uint32_t kEncFromHashOffset = 1056;
inline constexpr uint32_t kEncToUnicodeOffset = 1088;
inline constexpr uint32_t kEncFromUnicodeKeysOffset = 1600;
inline constexpr uint32_t kEncFromUnicodeValuesOffset = 2112;
// The tables end here: an Encoding segment holds at least this many bytes.
inline constexpr uint32_t kMinEncodingSegmentLength = 2368;
inline constexpr uint32_t kMaxFromUniCount = 256;
inline constexpr uint32_t kNumHashClasses = 32;

// ---------------------------------------------------------------- views

struct EncodingSegmentAnchor {
  const uint8_t* segment = nullptr;
  const uint8_t* upper = nullptr;
  const uint8_t* lower = nullptr;
  const uint8_t* unaccented = nullptr;
  const int8_t* hash = nullptr;
  const uint8_t* from_hash = nullptr;
  const uint8_t* to_unicode = nullptr;           // u16[256]
  const uint8_t* from_unicode_keys = nullptr;    // u16[256]
  const uint8_t* from_unicode_values = nullptr;  // u8[256]
  uint32_t charactersize = 0;
  uint32_t fromunicount = 0;

  uint16_t ToUnicodeAt(uint32_t i) const { return Read16(to_unicode + 2 * i); }
  uint16_t FromUnicodeKeyAt(uint32_t i) const { return Read16(from_unicode_keys + 2 * i); }
};

struct WordSegmentAnchor {
  const uint8_t* segment = nullptr;
  const uint8_t* side_table = nullptr;
  const uint8_t* data = nullptr;
  uint32_t word40 = 0;
  uint32_t word44 = 0;
};

struct GenericSegmentAnchor {
  const uint8_t* segment = nullptr;
  const uint8_t* side_table = nullptr;
  const uint8_t* data = nullptr;
  uint32_t bit_widths = 0;
};

void EncodingSegmentToAnchor(const uint8_t* segment, EncodingSegmentAnchor* anchor);
void WordSegmentToAnchor(const uint8_t* segment, WordSegmentAnchor* anchor);
void GenericSegToAnchor(const uint8_t* segment, GenericSegmentAnchor* anchor);

// ---------------------------------------------------------------- kinds

inline bool IsWordSegmentType(uint32_t type) { return type >= 4 && type <= 9; }
inline bool IsPhraseSegmentType(uint32_t type) { return type == 12 || type == 13; }
inline bool IsNgramSegmentType(uint32_t type) { return type == 14 || type == 15; }
inline bool IsTranslateSegmentType(uint32_t type) { return type == 16 || type == 17; }
inline bool IsTransliterationSegmentType(uint32_t type) { return type == 24 || type == 25; }
inline bool IsUpdateSegmentType(uint32_t type) { return type == 28 || type == 29; }

// ---------------------------------------------------------------- payloads

// Where the payload of a prebuilt-model segment lies within the segment.
struct PayloadSpan {
  uint32_t offset = 0;
  uint32_t size = 0;
};
// Whether `type` is a prebuilt-model kind whose payload the engine hands on
// (language model, decoder options, compound splitter, reordering, WordPiece
// model and vocabularies, first-generation decoder options and graph).
bool IsPrebuiltModelType(uint32_t type);
// The payload span of a prebuilt-model segment that passed the layout check.
PayloadSpan PrebuiltPayload(const uint8_t* segment);

// ---------------------------------------------------------------- phrases

// One option of a phrase record: its cost and its word numbers as stored
// (padding zeros included).
struct PhraseOption {
  uint32_t cost = 0;
  std::vector<uint32_t> words;
};

// The options of the phrase record at bit `position` of the bit array `data`
// in a run with layout `ex` and record width `wid`, read with the segment's
// packed widths. The first option costs `first_cost`; each later one adds its
// unpacked delta, and a delta of 4088 makes it 4088. A fixed-layout run
// (ex != 0) declares ex >> 8 options (none below 256); a free-layout record
// ends where its `wid` bits do.
std::vector<PhraseOption> ReadPhraseOptions(const uint8_t* data, uint32_t position,
                                            uint32_t wid, uint32_t ex, uint32_t bit_widths,
                                            uint32_t first_cost);

// The highest option count a fixed-layout phrase run may declare.
inline constexpr uint32_t kMaxFixedPhraseOptions = 4;

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTFORMAT_H_
