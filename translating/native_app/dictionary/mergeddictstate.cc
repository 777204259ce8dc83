#include "translating/native_app/dictionary/mergeddictstate.h"

#include <glog/logging.h>

#include "translating/native_app/dictionary/mergeddictdump.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"

namespace translating {
namespace native_app {
namespace mergeddict {

void ReInitMergedDict(MergedDictState* state) {
  state->memory_areas.clear();
  state->segment_areas.clear();
  state->src_lang.clear();
  state->trg_lang.clear();
  state->src_parity = 0;
  state->src_encoding = nullptr;
  state->trg_encoding = nullptr;
  state->src_word_segments.clear();
  state->trg_segments.clear();
  state->translate_segments.clear();
  state->translit_segments.clear();
  state->cost_map = nullptr;
  for (auto& decoder : state->pbmt_decoders) decoder.reset();
}

bool IsValidDictionary(const MergedDictState& state) { return !state.memory_areas.empty(); }

bool InitAndCrosscheckLoadedDict(MergedDictState* state) {
  if (!SanityCheckFiles(state->memory_areas)) {
    LOG(ERROR) << "File check failed.";
    SanityCrossCheckFiles(state->memory_areas);  // for its diagnostics
    LOG(ERROR) << "File check failed.";
    return false;
  }
  if (!SanityCrossCheckFiles(state->memory_areas)) {
    LOG(ERROR) << "File check failed.";
    return false;
  }
  state->segment_areas.clear();
  if (!ExtractSegments(state->memory_areas, &state->segment_areas)) {
    LOG(ERROR) << "File check failed.";
    return false;
  }
  if (!SanityCheckSegments(state->segment_areas)) {
    LOG(ERROR) << "Segment check failed.";
    SanityCrossCheckSegments(state->segment_areas);  // for its diagnostics
    LOG(ERROR) << "Segment check failed.";
    return false;
  }
  if (!SanityCrossCheckSegments(state->segment_areas)) {
    LOG(ERROR) << "Segment check failed.";
    return false;
  }

  state->src_encoding = nullptr;
  state->trg_encoding = nullptr;
  state->src_word_segments.clear();
  state->trg_segments.clear();
  state->translate_segments.clear();
  state->translit_segments.clear();
  state->cost_map = nullptr;
  for (const SegmentArea& area : state->segment_areas) {
    const uint32_t type = SegmentTypeOf(area.start);
    const bool source_side = static_cast<int32_t>(SegmentParity(type)) == state->src_parity;
    if (type == kSegEncoding) {
      // The first encoding serves both languages until a second one, that of
      // language B, arrives.
      if (state->src_encoding == nullptr) {
        state->src_encoding = state->trg_encoding = area.start;
      } else if (state->src_parity == 1) {
        state->src_encoding = area.start;
      } else {
        state->trg_encoding = area.start;
      }
    } else if (IsWordSegmentType(type)) {
      (source_side ? state->src_word_segments : state->trg_segments).push_back(area.start);
    } else if (!source_side && (IsPhraseSegmentType(type) || IsNgramSegmentType(type))) {
      state->trg_segments.push_back(area.start);
      if (IsPhraseSegmentType(type)) {
        state->cost_map = area.start + kCostMapOffset;
      }
    } else if (!source_side && IsTransliterationSegmentType(type)) {
      state->translit_segments.push_back(area.start);
    } else if (source_side && IsTranslateSegmentType(type)) {
      state->translate_segments.push_back(area.start);
    }
  }

  // Without a bilingual lexicon the dictionary itself must be complete.
  if (state->src_encoding == nullptr) {
    LOG(ERROR) << "FAIL LoadedDict no source encoding found.";
    return false;
  }
  if (state->trg_encoding == nullptr) {
    LOG(ERROR) << "FAIL LoadedDict no target encoding found.";
    return false;
  }
  if (state->src_word_segments.empty()) {
    LOG(ERROR) << "FAIL LoadedDict no source words found.";
    return false;
  }
  if (state->trg_segments.empty()) {
    LOG(ERROR) << "FAIL LoadedDict no target words found.";
    return false;
  }
  return true;
}

void DumpDictionary(FILE* stream, const MergedDictState& state, int flags) {
  if (!IsValidDictionary(state)) {
    std::fprintf(stream, "DumpDictionary no valid dictionary loaded\n");
    return;
  }
  if (flags & 1) {
    std::fprintf(stream, "\n");
    PrintDictionarySummary(stream, state, state.memory_areas, state.segment_areas);
  }
  if (flags & 6) {
    for (size_t i = 0; i < state.memory_areas.size(); ++i) {
      std::fprintf(stream, "File[%d] ", static_cast<int>(i));
      PrintFileHeader(stream, state.memory_areas[i].start);
    }
    std::fprintf(stream, "\n");
    for (size_t i = 0; i < state.segment_areas.size(); ++i) {
      PrintOneSegmentDetail(stream, state, state.segment_areas[i].start, static_cast<int>(i),
                            flags);
    }
  }
  std::fprintf(stream, "\n");
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
