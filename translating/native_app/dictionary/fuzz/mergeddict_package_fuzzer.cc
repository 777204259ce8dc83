// Loads arbitrary bytes as merged-dictionary package files and, when the
// package checks accept them, walks every segment with the readers (through
// the dumps, which visit every word, phrase, n-gram entry, translation and
// update of a package), resolves every number of the segment lists, looks
// every source word up again, assembles the phrase tables of sentences made
// of the source words (and of each word repeated) and romanizes the target
// words. Any
// input must end in a refusal or a complete walk: never a crash, a read
// outside the bytes or an endless loop.
//
// The whole initialisation runs too, for the checks of the models the files
// carry (language model, decoder options, compound splitter, update).
//
// An input holds one file, or several separated by the 8 bytes "NEXTFILE".
#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "translating/native_app/dictionary/mergeddictdump.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictlookup.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"
#include "translating/native_app/dictionary/mergeddictstate.h"

namespace md = translating::native_app::mergeddict;

namespace {

FILE* Sink() {
  static FILE* const sink = std::fopen("/dev/null", "w");
  return sink;
}

void ResolveAll(const md::MergedDictState& state, const std::vector<const uint8_t*>& segments,
                const uint8_t* encoding) {
  md::EncodingSegmentAnchor e;
  md::EncodingSegmentToAnchor(encoding, &e);
  for (const uint8_t* segment : segments) {
    const md::SegmentHeaderFull h = md::ReadSegmentHeader(segment);
    for (uint64_t n = h.firstnum; n < h.nextnum && n < uint64_t{h.firstnum} + 4096; ++n) {
      const std::string internal = md::WordNumToInternal(segments, static_cast<uint32_t>(n));
      const std::string utf8 = md::InternalToUTF8(e, internal);
      md::UTF8ToInternal(e, utf8);
    }
  }
  (void)state;
}

// Sentences of the package's own source words: every run of up to eight
// consecutive numbers, and each word four times over.
void TranslateAll(const md::MergedDictState& state) {
  std::vector<uint32_t> words;
  std::vector<std::string> texts;
  for (const uint8_t* segment : state.src_word_segments) {
    const md::SegmentHeaderFull h = md::ReadSegmentHeader(segment);
    for (uint64_t n = h.firstnum; n < h.nextnum && words.size() < 256; ++n) {
      words.push_back(static_cast<uint32_t>(n));
      texts.push_back(md::SrcNumToUTF8(state, static_cast<uint32_t>(n)));
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    md::LookupSrc(state, md::SrcNumToInternal(state, words[i]));
    const std::vector<uint32_t> run(words.begin() + i,
                                    words.begin() + std::min(words.size(), i + 8));
    md::PhraseTable phrases;
    md::TextTranslatePiece(state, run, &phrases);
    md::TextTranslatePiece(state, std::vector<uint32_t>(4, words[i]), &phrases);
    std::string answer;
    md::GetSTT(state, texts[i], &answer);
  }
  for (const uint8_t* segment : state.trg_segments) {
    const md::SegmentHeaderFull h = md::ReadSegmentHeader(segment);
    for (uint64_t n = h.firstnum; n < h.nextnum && n < uint64_t{h.firstnum} + 256; ++n) {
      md::GetTransliteration(state, md::TargNumToUTF8(state, static_cast<uint32_t>(n), 1));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  // The checks print failing headers on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Files are loaded into word-aligned buffers, as the engine loads them.
  std::vector<std::vector<uint32_t>> buffers;
  std::vector<md::MemoryArea> areas;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size() && areas.size() < 4) {
    size_t end = input.find("NEXTFILE", start);
    if (end == std::string::npos) end = input.size();
    const size_t length = end - start;
    buffers.emplace_back((length + 3) / 4 + 1, 0);
    std::memcpy(buffers.back().data(), input.data() + start, length);
    areas.push_back({reinterpret_cast<const uint8_t*>(buffers.back().data()),
                     static_cast<uint32_t>(length)});
    if (end == input.size()) break;
    start = end + 8;
  }

  md::MergedDictState state;
  state.memory_areas = areas;
  state.src_lang = "de";
  state.trg_lang = "en";
  state.src_parity = size > 0 ? data[size - 1] & 1 : 0;
  // The whole initialisation first (the model checks and the update patch),
  // whatever its result; then the readers over the sorted segments.
  md::InitAndCrosscheckLoadedDict(&state);
  if (!md::CheckAndSortSegments(&state) || !md::CheckDictionaryComplete(state)) return 0;
  md::DumpDictionary(Sink(), state, 1 | 2 | md::kPrintSegmentKindDetail | md::kPrintSegmentHex);
  ResolveAll(state, state.src_word_segments, state.src_encoding);
  ResolveAll(state, state.trg_segments, state.trg_encoding);
  TranslateAll(state);
  return 0;
}
