/*
 * Decodes and builds the pieces of merged-dictionary segments: checksums, bit-packed fields, cost
 * codes and phrase records, plus views that point into a loaded segment. Reads of packed data go
 * through one bounds-checked field reader, which BitString shares because it keeps its words in
 * the stored layout, bit count first. Phrase decoding builds on that reader, with the unpacked bit
 * widths saying how far each read moves the cursor. Checksums are plain word sums, so a range can
 * be summed in parts, in any order, and partly from precomputed block sums.
 */
#include "translating/native_app/dictionary/mergeddictformat.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Indexed by the numeric segment type, so the order must follow SegmentType. An extra entry fails
// to compile, but a dropped one shifts the later names and leaves a null pointer at the end.
const char* const kSegmentTypeNames[kNumSegmentTypes] = {
    "ZeroUnusedA",
    "ZeroUnusedB",
    "End",
    "Encoding",
    "SharedWordsLangA",
    "SharedWordsLangB",
    "SourceOnlyWordsLangA",
    "SourceOnlyWordsLangB",
    "TargetOnlyWordsLangA",
    "TargetOnlyWordsLangB",
    "TargetLangModelLangA",
    "TargetLangModelLangB",
    "PhrasesLangA",
    "PhrasesLangB",
    "NgramsLangA",
    "NgramsLangB",
    "TranslatesLangA",
    "TranslatesLangB",
    "SourceOcrWordsLangA",
    "SourceOcrWordsLangB",
    "SourceTrigramsLangA",
    "SourceTrigramsLangB",
    "SourceSegmentationLangA",
    "SourceSegmentationLangB",
    "TransliterationLangA",
    "TransliterationLangB",
    "eSegC2CLangA",
    "eSegC2CLangB",
    "eSegUpdateLangA",
    "eSegUpdateLangB",
    "eSegDecoderOptionsLangA",
    "eSegDecoderOptionsLangB",
    "eSegCompoundSplitterModelA",
    "eSegCompoundSplitterModelB",
    "eSegReorderModelLangA",
    "eSegReorderModelLangB",
    "eSegSrcCharLMLangA",
    "eSegSrcCharLMLangB",
    "eSegSrcWPMModelLangA",
    "eSegSrcWPMModelLangB",
    "eSegSrcWPMVocabLangA",
    "eSegSrcWPMVocabLangB",
    "eSegTrgWPMVocabLangA",
    "eSegTrgWPMVocabLangB",
    "eSegNMTDecOptionsLangA",
    "eSegNMTDecOptionsLangB",
    "eSegNMTGraphLangA",
    "eSegNMTGraphLangB",
};

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t Mask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// A field of the words at `words` (word 0 the bit count, `word_count` words).
uint32_t FieldOfWords(const uint8_t* words, uint32_t position, uint32_t width) {
  if (width == 0 || width > 32) return 0;
  const uint32_t bit_count = Read32(words);
  // The sum is taken in 64 bits so that a position near 2^32 cannot wrap around and pass the
  // check.
  if (uint64_t{position} + width > bit_count) return 0;
  const uint32_t index = 1 + position / 32;
  const uint32_t shift = position % 32;
  uint64_t value = Read32(words + 4 * index) >> shift;
  // A field may straddle two words. At position 30 with width 5, word 1 gives the low 2 bits and
  // word 2 the next 3, moved up by 2. The following word is read only in this case, so a field
  // ending exactly on a word boundary never touches the word after it.
  if (shift + width > 32) value |= uint64_t{Read32(words + 4 * (index + 1))} << (32 - shift);
  return static_cast<uint32_t>(value) & Mask(width);
}

}  // namespace

const char* SegmentTypeName(uint32_t type) {
  return type < kNumSegmentTypes ? kSegmentTypeNames[type] : "UNKNOWN";
}

uint32_t CalcChecksum(const uint8_t* words, uint32_t length) {
  // Eight words at a time in two vectors of four lanes; the lanes' total is
  // the same sum modulo 2^32.
  typedef uint32_t Lanes __attribute__((vector_size(16)));
  // Rounds down, so up to 3 trailing bytes do not count toward the sum.
  const uint32_t count = length / 4;
  Lanes a = {0, 0, 0, 0};
  Lanes b = a;
  uint32_t i = 0;
  for (; count - i >= 8; i += 8) {
    Lanes x, y;
    std::memcpy(&x, words + 4 * i, sizeof(x));
    std::memcpy(&y, words + 4 * i + 16, sizeof(y));
    a += x;
    b += y;
  }
  a += b;
  uint32_t sum = a[0] + a[1] + a[2] + a[3];
  // Adds the up to 7 words left over after the last full group of eight.
  for (; i < count; ++i) sum += Read32(words + 4 * i);
  return sum;
}

BlockChecksums::BlockChecksums(const uint8_t* base, uint32_t size, std::vector<uint32_t> sums) {
  // On a mismatch base_ stays null, which makes Covers refuse every range. The block count rounds
  // up: 4097 bytes need 2 sums.
  if (base == nullptr || sums.size() != (uint64_t{size} + kBlockSize - 1) / kBlockSize) return;
  base_ = base;
  size_ = size;
  sums_ = std::move(sums);
}

bool BlockChecksums::Covers(const uint8_t* words, uint32_t length) const {
  if (base_ == nullptr || words < base_) return false;
  const uint64_t offset = static_cast<uint64_t>(words - base_);
  // The offset is compared with size_ first so that the subtraction cannot wrap. Word alignment
  // matters because Sum cuts the range at block boundaries, which must also be word boundaries of
  // the range.
  return offset % 4 == 0 && offset <= size_ && length <= size_ - offset;
}

// Does no checking of its own: call it only for a range that Covers accepts. For start 4000 and
// length 8192 the end is 12192, so first is 1 and last is 2: 96 bytes are summed from memory,
// block 1 comes from sums_, and the final 4000 bytes come from memory.
uint32_t BlockChecksums::Sum(const uint8_t* words, uint32_t length) const {
  const uint64_t start = static_cast<uint64_t>(words - base_);
  const uint64_t end = start + length / 4 * 4;
  // Whole blocks from the first block boundary at or after the start to the
  // last one at or before the end; the partial blocks at the ends from memory.
  const uint64_t first = (start + kBlockSize - 1) / kBlockSize;
  const uint64_t last = end / kBlockSize;
  // The range holds no whole block, so the head and tail lengths below would not make sense.
  if (first >= last) return CalcChecksum(words, length);
  uint32_t sum = CalcChecksum(words, static_cast<uint32_t>(first * kBlockSize - start));
  for (uint64_t i = first; i < last; ++i) sum += sums_[i];
  return sum +
         CalcChecksum(base_ + last * kBlockSize, static_cast<uint32_t>(end - last * kBlockSize));
}

uint32_t CalcChecksum(const uint8_t* words, uint32_t length, const BlockChecksums* blocks) {
  if (blocks != nullptr && blocks->Covers(words, length)) return blocks->Sum(words, length);
  return CalcChecksum(words, length);
}

uint32_t CreateChecksum(const uint8_t* words, uint32_t length) {
  // A sum plus its complement is 0xFFFFFFFF, so storing this word over the zero field brings the
  // total to kChecksumIntact.
  return ~CalcChecksum(words, length);
}

uint32_t GetField(const uint8_t* bits, uint32_t position, uint32_t width) {
  return FieldOfWords(bits, position, width);
}

uint32_t GetFieldIncr(const uint8_t* bits, uint32_t* cursor, uint32_t width) {
  const uint32_t value = GetField(bits, *cursor, width);
  *cursor += width;
  return value;
}

void BitString::append(uint32_t value, uint32_t n) {
  if (n == 0) return;
  if (n > 32) n = 32;
  // Stray high bits would be ORed into the word and corrupt the fields appended after this one.
  value &= Mask(n);
  const uint32_t b = words_[0];
  const uint32_t shift = b % 32;
  const size_t index = 1 + b / 32;
  // The word for the next bit does not exist yet when the count is 0 or a multiple of 32, since a
  // field that exactly fills a word adds no new one.
  if (words_.size() <= index) words_.push_back(0);
  words_[index] |= value << shift;
  // Here shift is at least 1, as n is at most 32, so the right shift stays below 32. With 30 bits
  // present, appending 5 puts 2 in the current word and 3 in the new one.
  if (shift + n > 32) words_.push_back(value >> (32 - shift));
  words_[0] = b + n;
}

void BitString::append(const BitString& other, uint32_t start) {
  // The end is read once, so appending a string to itself copies just its original bits and stops.
  const uint32_t end = other.bit_count();
  uint32_t position = start;
  while (position < end && end - position >= 32) {
    append(other.GetField(position, 32), 32);
    position += 32;
  }
  if (position < end) append(other.GetField(position, end - position), end - position);
}

uint32_t BitString::GetField(uint32_t position, uint32_t width) const {
  return FieldOfWords(bytes(), position, width);
}

uint32_t BitString::GetFieldIncr(uint32_t* cursor, uint32_t width) const {
  const uint32_t value = GetField(*cursor, width);
  *cursor += width;
  return value;
}

void BitString::SetField(uint32_t value, uint32_t position, uint32_t width) {
  if (width == 0 || width > 32 || uint64_t{position} + width > bit_count()) return;
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t bit = position + i;
    uint32_t& word = words_[1 + bit / 32];
    const uint32_t mask = 1u << (bit % 32);
    if ((value >> i) & 1) {
      word |= mask;
    } else {
      word &= ~mask;
    }
  }
}

void BitString::DumpBitString(FILE* file) const {
  std::fprintf(file, "[%d] ", static_cast<int>(words_[0]));
  for (size_t i = 1; i < words_.size(); ++i) std::fprintf(file, "%08X ", words_[i]);
  std::fprintf(file, "\n");
}

uint32_t PackBitWidths(const uint32_t widths[kNumBitWidths]) {
  uint32_t packed = 0;
  // Each width keeps 5 bits, so 31 is the largest that survives and 32 would be stored as 0.
  for (int k = 0; k < kNumBitWidths; ++k) packed |= (widths[k] & 0x1F) << (5 * k);
  return packed;
}

void UnpackBitWidths(uint32_t packed, uint32_t widths[kNumBitWidths]) {
  for (int k = 0; k < kNumBitWidths; ++k) widths[k] = (packed >> (5 * k)) & 0x1F;
}

// Codes 0 to 127 hold deltas 1 to 128 exactly; larger ones are rounded down to steps of 4. Delta
// 130 becomes code 128 and unpacks as 128, while 635 becomes 254 and unpacks as 632. Code 255,
// which UnpackDeltaCost reads as the whole-input cost, is never returned here.
uint32_t PackDeltaCost(int delta) {
  if (delta < 2) return 0;
  if (delta > 635) return 254;
  if (delta > 128) return 128 + static_cast<uint32_t>(delta - 128) / 4;
  return static_cast<uint32_t>(delta - 1);
}

uint32_t UnpackDeltaCost(uint32_t code) {
  if (code < 128) return code + 1;
  if (code == 255) return kWholeInputCost;
  return 128 + 4 * (code - 128);
}

const int kCostPiecewiseSubscripts[8] = {0, 1, 1, 1, 1, 1, 1, 2};

float CostFloat(const CostMap& map, uint32_t cost) {
  // Tested before the clamp and by equality, so 4089 to 4095 still go through the map.
  if (cost == kWholeInputCost) return kWholeInputCostFloat;
  if (cost > kMaxMappedCost) cost = kMaxMappedCost;
  const uint32_t step = cost >> 9;
  // Bytes 14 and 15 are the scale of step 7 in the integer reading and lie outside the three float
  // slopes in bytes 0 to 11; a nonzero value selects the integer reading. There, cost 1030 is step
  // 2 with remainder 6, so scale 4 and base 100 give (100 + 24) >> 2 = 31.
  if (Read16(map.bytes + 14) != 0) {
    const uint32_t scale = Read16(map.bytes + 2 * step);
    const uint32_t base = Read16(map.bytes + 16 + 2 * step);
    // As the map's integer reading is written: base + (offset * scale), then >> 2.
    return static_cast<float>((base + (cost & 0x1FF) * scale) >> 2);
  }
  const int piece = kCostPiecewiseSubscripts[step];
  const float slope = ReadFloat(map.bytes + 4 * piece);
  const float offset = ReadFloat(map.bytes + 16 + 4 * piece);
  return std::fmaf(static_cast<float>(cost), slope, offset);
}

uint32_t Cost16(const CostMap&, uint32_t cost) { return cost; }

// Inverts the first float piece only: slope at byte 0, offset at byte 16. The test for a positive
// value is negated so that a NaN, as from 0 / 0, also gives 0.
uint32_t Cost12(const CostMap& map, float cost) {
  const float units = (cost - ReadFloat(map.bytes + 16)) / ReadFloat(map.bytes);
  // Truncation toward zero; values an unsigned cannot hold are clamped.
  if (!(units > 0.0f)) return 0;
  if (units >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(units);
}

// The anchor's pointers refer into the segment, so its bytes must outlive the anchor.
void EncodingSegmentToAnchor(const uint8_t* segment, EncodingSegmentAnchor* anchor) {
  anchor->segment = segment;
  anchor->upper = segment + kEncUpperOffset;
  anchor->lower = segment + kEncLowerOffset;
  anchor->unaccented = segment + kEncUnaccentedOffset;
  anchor->hash = reinterpret_cast<const int8_t*>(segment + kEncHashOffset);
  anchor->from_hash = segment + kEncFromHashOffset;
  anchor->to_unicode = segment + kEncToUnicodeOffset;
  anchor->from_unicode_keys = segment + kEncFromUnicodeKeysOffset;
  anchor->from_unicode_values = segment + kEncFromUnicodeValuesOffset;
  anchor->charactersize = Read32(segment + kEncCharacterSizeOffset);
  anchor->fromunicount = Read32(segment + kEncFromUniCountOffset);
}

void WordSegmentToAnchor(const uint8_t* segment, WordSegmentAnchor* anchor) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  anchor->segment = segment;
  anchor->side_table = segment + h.side_table_offset;
  anchor->data = segment + h.data_offset;
  // These are the header words at bytes 40 and 44, kept under neutral names.
  anchor->word40 = h.bit_widths;
  anchor->word44 = h.fourth_word;
}

void GenericSegToAnchor(const uint8_t* segment, GenericSegmentAnchor* anchor) {
  const SegmentHeaderFull h = ReadSegmentHeader(segment);
  anchor->segment = segment;
  anchor->side_table = segment + h.side_table_offset;
  anchor->data = segment + h.data_offset;
  anchor->bit_widths = h.bit_widths;
}

bool IsPrebuiltModelType(uint32_t type) {
  // Types 36 and 37 are left out of the range.
  return type == 10 || type == 11 || (type >= 30 && type <= 35) || (type >= 38 && type <= 47);
}

// Kinds 10, 11, 30 and 31 start their payload at byte 32, and 32 and 33 right after the short
// header; both run to the segment's end. The others store their payload size at byte 32 and the
// payload at byte 40. The subtractions rely on the segment being at least as long as its payload
// offset.
PayloadSpan PrebuiltPayload(const uint8_t* segment) {
  const uint32_t type = SegmentTypeOf(segment);
  const uint32_t length = SegmentLengthOf(segment);
  if (type == 10 || type == 11 || type == 30 || type == 31) return {32, length - 32};
  if (type == 32 || type == 33) return {16, length - 16};
  return {40, Read32(segment + 32)};
}

std::vector<PhraseOption> ReadPhraseOptions(const uint8_t* data, uint32_t position,
                                            uint32_t wid, uint32_t ex, uint32_t bit_widths,
                                            uint32_t first_cost) {
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(bit_widths, widths);
  const uint32_t word_width = widths[1];
  const uint32_t delta_width = widths[3];
  const uint32_t count_width = widths[4];
  const uint64_t end = uint64_t{position} + wid;
  const uint32_t bit_count = Read32(data);

  std::vector<PhraseOption> options;
  uint32_t cost = first_cost;
  auto next_cost = [&](uint32_t code) {
    const uint32_t delta = UnpackDeltaCost(code);
    // The marker replaces the running cost instead of being added, so the option's cost equals
    // kWholeInputCost exactly.
    cost = delta == kWholeInputCost ? kWholeInputCost : cost + delta;
    return cost;
  };
  uint32_t cursor = position;
  // The fixed layout stores all the deltas first and then all the words, so the costs are
  // collected before any option is built. It does not use wid; reads past the bit count yield 0.
  if (ex != 0) {
    uint32_t count = ex >> 8;
    if (count > kMaxFixedPhraseOptions) count = kMaxFixedPhraseOptions;
    if (count == 0) return options;
    std::vector<uint32_t> costs(count, first_cost);
    for (uint32_t k = 1; k < count; ++k) {
      costs[k] = next_cost(GetFieldIncr(data, &cursor, delta_width));
    }
    for (uint32_t k = 0; k < count; ++k) {
      PhraseOption option;
      option.cost = costs[k];
      // Two bits per option hold its word count minus one. With ex 0x020D there are 2 options: the
      // low byte 00001101 gives 2 words to the first and 4 to the second.
      const uint32_t words = ((ex >> (2 * k)) & 3) + 1;
      for (uint32_t w = 0; w < words; ++w) {
        option.words.push_back(GetFieldIncr(data, &cursor, word_width));
      }
      options.push_back(std::move(option));
    }
    return options;
  }
  // Free layout: options until the record's bits are used up. A record can
  // claim no more words than its bits (and the array's) can hold.
  const uint64_t limit = end < bit_count ? end : bit_count;
  while (cursor < limit) {
    const uint32_t start = cursor;
    PhraseOption option;
    // The first option has no delta field, so its record begins directly with the word count.
    option.cost = options.empty() ? first_cost : next_cost(GetFieldIncr(data, &cursor, delta_width));
    uint32_t words = GetFieldIncr(data, &cursor, count_width);
    // Leftover bits too few for another option's delta and count are dropped here; the check also
    // keeps the subtraction below from wrapping.
    if (cursor > limit) break;
    // With 25 bits left and 10-bit words, at most 2 words are read whatever the count says.
    const uint64_t room = word_width == 0 ? 0 : (limit - cursor) / word_width;
    if (words > room) words = static_cast<uint32_t>(room);
    for (uint32_t w = 0; w < words; ++w) {
      option.words.push_back(GetFieldIncr(data, &cursor, word_width));
    }
    options.push_back(std::move(option));
    if (cursor == start) break;  // zero widths: nothing more to read
  }
  return options;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
