#include "translating/native_app/dictionary/mergeddictlookup.h"

namespace translating {
namespace native_app {
namespace mergeddict {

absl::optional<SideTableEntry> SeekToNum(const GenericSegmentAnchor& view, uint32_t num) {
  const int run = BinarySearchSideTableNum(view.side_table, num);
  if (run < 0) return absl::nullopt;
  return SideTableEntryAt(view.side_table, static_cast<uint32_t>(run));
}

std::string TargNumToUTF8(const MergedDictState& state, uint32_t num) {
  // Phrase and n-gram numbers name no word.
  SegmentList words;
  for (const uint8_t* segment : state.trg_segments) {
    if (IsWordSegmentType(SegmentTypeOf(segment))) words.push_back(segment);
  }
  EncodingSegmentAnchor encoding;
  EncodingSegmentToAnchor(state.trg_encoding, &encoding);
  return InternalToUTF8(encoding, WordNumToInternal(words, num));
}

uint32_t LookupSrc(const MergedDictState& state, absl::string_view internal_word) {
  if (internal_word.empty()) return 0;
  for (const uint8_t* segment : state.src_word_segments) {
    const SegmentHeaderFull h = ReadSegmentHeader(segment);
    for (uint32_t num = h.firstnum; num < h.nextnum; ++num) {
      uint32_t length;
      const uint8_t* word = WordNumToPointer(state.src_word_segments, num, &length);
      if (word != nullptr && absl::string_view(reinterpret_cast<const char*>(word), length) ==
                                 internal_word) {
        return num;
      }
    }
  }
  return 0;
}

uint32_t GetTransTarget(const MergedDictState& state, uint32_t source_num) {
  for (const SegmentArea& area : state.segment_areas) {
    const uint32_t type = SegmentTypeOf(area.start);
    if (!IsTranslateSegmentType(type) ||
        static_cast<int32_t>(SegmentParity(type)) != state.src_parity) {
      continue;
    }
    const SegmentHeaderFull h = ReadSegmentHeader(area.start);
    if (source_num < h.firstnum || source_num >= h.nextnum) continue;
    GenericSegmentAnchor view;
    GenericSegToAnchor(area.start, &view);
    uint32_t widths[kNumBitWidths];
    UnpackBitWidths(view.bit_widths, widths);
    const uint64_t width = uint64_t{widths[1]} + widths[2];
    const uint64_t position = (source_num - h.firstnum) * width;
    if (width > 32 || position > UINT32_MAX) return 0;
    return GetField(view.data, static_cast<uint32_t>(position), static_cast<uint32_t>(width));
  }
  return 0;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
