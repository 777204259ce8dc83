// The engine state of one loaded language pair, as far as the package files
// go: the loaded files and the segments found in them, and the checks that
// decide whether the files may be read.
//
// The translation paths (language model, decoders, neural translator, rule
// sets, romanizers) join this record as they are built; until then a state
// whose files pass the checks is a loaded dictionary without paths.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "translating/native_app/dictionary/mergeddictdecoder.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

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

// The bilingual lexicon as the sentence paths use it.
class LexiconLookup {
 public:
  virtual ~LexiconLookup() = default;
  // The lexicon's normalized source language code.
  virtual absl::string_view GetSourceLanguage() const = 0;
  // The translations of `text` keyed by the lower-case name of their part of
  // speech ("human_quality" for whole-sentence answers); an unknown text is
  // an empty map.
  virtual absl::StatusOr<absl::flat_hash_map<std::string, std::vector<std::string>>> Lookup(
      absl::string_view text) const = 0;
};

inline constexpr int kNumPbmtDecoders = 4;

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
  // Translates segments of the source language.
  std::vector<const uint8_t*> translate_segments;
  // Transliteration segments of the target language.
  std::vector<const uint8_t*> translit_segments;
  // The 32 bytes of the cost map (ReadCostMap) of the last Phrases segment
  // of the target language; null without one (costs then read as 0, the
  // whole-input cost as ever).
  const uint8_t* cost_map = nullptr;

  // The translation paths of the pair.
  i18n::languages::Language src_language = i18n::languages::UNKNOWN_LANGUAGE;
  i18n::languages::Language trg_language = i18n::languages::UNKNOWN_LANGUAGE;
  // major * 256 + minor of the decoder options segment.
  uint16_t decoder_options_version = 0;
  bool is_pbmt_supported = false;
  std::unique_ptr<ChineseScriptConverter> c2c_converter;
  std::unique_ptr<nlp::ExtendedPreprocessor> extended_preprocessor;
  // Empty without decoder options.
  std::array<std::unique_ptr<PhraseBasedDecoder>, kNumPbmtDecoders> pbmt_decoders;
  // Pre- and postprocessing of the phrase-based path and the rule answers;
  // without it, text passes through both unchanged.
  std::shared_ptr<const DecoderTextProcessing> text_processing;
  std::unique_ptr<LexiconLookup> offline_dictionary;
  std::unique_ptr<offline::FallbackToPB> fallback_to_pb;
  std::unique_ptr<offline::STTRapidResponse> stt_rapid_response;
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
