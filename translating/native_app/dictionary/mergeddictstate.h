// The engine state of one loaded language pair, as far as the package files
// go: the loaded files and the segments found in them, and the checks that
// decide whether the files may be read.
//
// The translation paths (language model, decoders, neural translator, rule
// sets, romanizers) join this record as they are built; until then a state
// whose files pass the checks is a loaded dictionary without paths.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/internal/extended_preprocessor.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/offline/dictionary/dictionary.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The engine's diagnostic probe sentence: fourteen lower-case ASCII letters.
// A package answers it with its build date-time.
inline constexpr char kDiagnosticProbeText[] = "zarvobuilddate";

// Converts UTF-8 text in place between the two Chinese scripts; false, with
// the text unchanged, when the conversion fails.
enum class ChineseScriptDirection {
  kSimplifiedToTraditional = 1,
  kTraditionalToSimplified = 2,
};
class ChineseScriptConverter {
 public:
  virtual ~ChineseScriptConverter() = default;
  virtual bool ConvertString(std::string* text, ChineseScriptDirection direction) const = 0;
};

struct MergedDictState {
  // One area per loaded package file, in load order. The bytes belong to
  // the package files; the state only points into them.
  std::vector<MemoryArea> memory_areas;
  // Every segment of every file, in file order then chain order.
  std::vector<SegmentArea> segment_areas;
  std::string src_lang;
  std::string trg_lang;
  // 0 when the source is language A of the files, 1 when it is language B.
  int32_t src_parity = 0;

  // Found by InitAndCrosscheckLoadedDict, pointing into the loaded bytes.
  const uint8_t* src_encoding = nullptr;
  const uint8_t* trg_encoding = nullptr;
  // Word segments of the source language.
  std::vector<const uint8_t*> src_word_segments;
  // Word, phrase and n-gram segments of the target language, in file order.
  std::vector<const uint8_t*> trg_segments;

  // The translation paths of the pair, as they are built; null when absent.
  // Script conversion, present for every pair with a Chinese language.
  std::unique_ptr<ChineseScriptConverter> c2c_converter;
  // The preprocessing components of the package.
  std::unique_ptr<nlp::ExtendedPreprocessor> extended_preprocessor;
  // The pair's bilingual lexicon, when its package has one.
  std::unique_ptr<offline::dictionary::Dictionary> offline_dictionary;
};

// Forgets the loaded files and everything found in them, so that no pointer
// into their bytes is left.
void ReInitMergedDict(MergedDictState* state);

// True when at least one package file is loaded.
bool IsValidDictionary(const MergedDictState& state);

// Checks the loaded files and their segments: every file on its own and
// against the first, then the chain of segments, each segment and its
// dependencies; fills `segment_areas` and sorts the encodings and the word,
// phrase and n-gram segments into the state by direction. False (with the
// log lines of the failed step) when the package may not be read or lacks
// an encoding or words of either language.
bool InitAndCrosscheckLoadedDict(MergedDictState* state);

// Diagnostic text dump on `stream`. Flag bit 0: the summary; bits 1 and 2:
// every file header and segment, with the segment flags of
// PrintOneSegmentDetail (4 the kind's detail, 8 a hex dump).
void DumpDictionary(FILE* stream, const MergedDictState& state, int flags);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_
