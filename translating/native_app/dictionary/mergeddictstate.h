// The engine state of one loaded language pair: where its files live, the
// loaded package bytes and the segments found in them, and everything built
// from them: the language model, decoder options, preprocessor and decoders
// of the phrase-based path, the neural paths, the lexicon, the rule sets,
// the romanizers and the Chinese script converter. Every translation path
// reads it; the loaders below build it.
//
// Life of a state:
//   InitMergedDict          locates the pair's files and rule files;
//   (memory_areas filled)   one area per loaded package file;
//   InitAndCrosscheckLoadedDict
//                           checks the files, sorts their segments and
//                           builds the paths.
// The models read the package bytes in place, so the bytes must stay
// loaded and unmoved while the state lives; ReInitMergedDict releases
// everything that points into them.
//
// The state has no lock: it is built and read under the dictionary
// manager's lock, and the phrase-based paths give each worker its own
// decoder.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/languages/language.pb.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "nlp/plimm/translit/api/translit_model.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "nlp/tavik/decoder/phrase_based_decoder.h"
#include "nlp/tavik/nmt_decoder/nmt_decoder_options.pb.h"
#include "translating/native_app/dictionary/text_rules/english_to_spanish_rewrites.h"
#include "translating/native_app/dictionary/mergeddictformat.h"
#include "translating/native_app/dictionary/package.h"
#include "translating/native_app/dictionary/word_cases.h"
#include "translating/native_app/dictionary/word_classes.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

namespace util {
class ThreadPool;
}  // namespace util

namespace translating {
namespace native_app {
namespace mergeddict {

// The engine's diagnostic probe sentence: fourteen lower-case ASCII letters.
// A package answers it with its build date-time.
inline constexpr char kDiagnosticProbeText[] = "zarvobuilddate";

// Where the neural model package and the romanizer packages of a pair lie
// under the dictionary directory: "translate_" + source and target package
// codes, "translit_" + a language's package code.
inline constexpr char kTNMTV2DirPrefix[] = "translate_";
inline constexpr char kTransliterationDirPrefix[] = "translit_";

// Rule files: prefix + source + "_" + target + suffix (a romanizer's: prefix
// + language + suffix), with the codes the state was located with.
inline constexpr char kNMTRapidResponseFilePrefix[] = "nmt_rapid_response_";
inline constexpr char kFallbackToPBFilePrefix[] = "fallback_to_pb_";
inline constexpr char kSTTRapidResponseFilePrefix[] = "stt_rapid_response_";
inline constexpr char kTranslitRapidResponseFilePrefix[] = "translit_rapid_response_";
inline constexpr char kRapidResponseFileSuffix[] = ".pb.bin";
// The bilingual lexicon's file in its package.
inline constexpr char kOfflineDictionaryBaseFileName[] = "dictionary.bin";
// The service under which romanizers are configured.
inline constexpr char kTranslitService[] = "translate_ondevice";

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

// The converter over the engine's conversion tables.
std::unique_ptr<ChineseScriptConverter> MakeChineseScriptConverter();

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
  // The lexicon's build date as stored ("2017-12-19"), empty when absent.
  virtual absl::StatusOr<std::string> GetBuildDate() const = 0;
};

struct MergedDictState;

// A neural translation path as the sentence dispatcher drives it: every
// sentence it is given in one call, so that it can batch them.
class NeuralSentencePath {
 public:
  virtual ~NeuralSentencePath() = default;
  // Translates sentences[i] for each i of `indices` (ascending), writing the
  // translation before and after postprocessing at index i of the two lists,
  // which hold one entry per sentence. `state` is the state that owns the
  // path; `thread_pool` may be null. A sentence whose decode is no
  // translation (it never ended, came out empty or ran into a repetition
  // loop) is appended to `failed` (not null) instead, in ascending order,
  // and has no translation. An error means none of the listed sentences
  // has one (whatever the lists hold for them).
  virtual absl::Status TranslateSentences(
      const MergedDictState& state, ::util::ThreadPool* thread_pool,
      const std::vector<absl::string_view>& sentences, absl::Span<const int> indices,
      std::vector<std::string>* translations_before_postprocess,
      std::vector<std::string>* translations_after_postprocess,
      std::vector<int>* failed) const = 0;
  // Replaces the neural rapid-response rules the path applies with those
  // of the rule file bytes `rules` (none when empty). Not while a sentence
  // is translated. Unimplemented for a path whose rules live in the state.
  virtual absl::Status SetRapidResponseRules(absl::string_view rules);
  // Between KeepWorkingMemory(true) and a KeepWorkingMemory(false) (they
  // nest), what the path's calls prepare beyond single sentences' needs (a
  // runner for long sentences) is kept from one call to the next, as the
  // batches of one long text need it; the last false gives it back. A
  // no-op for a path that keeps nothing of the kind.
  virtual void KeepWorkingMemory(bool /*keep*/) const {}
};

inline constexpr int kNumPbmtDecoders = 4;

struct MergedDictState {
  MergedDictState() = default;
  MergedDictState(const MergedDictState&) = delete;
  MergedDictState& operator=(const MergedDictState&) = delete;

  // One area per loaded package file, in load order. The bytes belong to
  // the package files (or to `owned_buffers` for the directory loader); the
  // state only points into them.
  std::vector<MemoryArea> memory_areas;
  // Every segment of every file, in file order then chain order.
  std::vector<SegmentArea> segment_areas;
  // Source and target as the state was located with (package codes).
  std::string src_lang;
  std::string trg_lang;
  // Explicit rule-file paths; empty means look in the package.
  std::string fallback_to_pb_file;
  std::string nmt_rapid_response_file;
  std::string stt_rapid_response_file;
  std::string src_translit_rapid_response_file;
  std::string trg_translit_rapid_response_file;
  // Where the pair's packages live.
  PackageFileInfo dict_package;
  PackageFileInfo nmt_package;
  PackageFileInfo src_translit_package;
  PackageFileInfo trg_translit_package;
  PackageFileInfo lexicon_package;
  i18n::languages::Language src_language = i18n::languages::UNKNOWN_LANGUAGE;
  i18n::languages::Language trg_language = i18n::languages::UNKNOWN_LANGUAGE;
  // 0 when the source is language A of the files (the byte-wise smaller
  // code), 1 when it is language B.
  int32_t src_parity = 0;

  // Found by InitAndCrosscheckLoadedDict, pointing into the loaded bytes.
  const uint8_t* src_encoding = nullptr;
  const uint8_t* trg_encoding = nullptr;
  // Word segments of the source language.
  std::vector<const uint8_t*> src_word_segments;
  // Word, phrase and n-gram segments of the target language, in file order.
  std::vector<const uint8_t*> trg_segments;
  // Language-model segments of the target language.
  std::vector<const uint8_t*> lm_segments;
  // Transliteration segments of the target language.
  std::vector<const uint8_t*> translit_segments;
  // Translates segments of the source language (the patched copy in place
  // of the one an update segment rewrote).
  std::vector<const uint8_t*> translate_segments;
  // The Translates segment rebuilt from an update segment, word-aligned.
  std::unique_ptr<uint32_t[]> patched_translate_segment;
  // The 32 bytes of the cost map (ReadCostMap) of the last Phrases segment
  // of the target language; null without one (costs then read as 0, the
  // whole-input cost as ever).
  const uint8_t* cost_map = nullptr;
  // The language model image, its size and its segment's version (major *
  // 256 + minor).
  const uint8_t* lm_data = nullptr;
  uint32_t lm_size = 0;
  uint16_t lm_version = 0;
  // The compound splitter's model; size 0 means none.
  const uint8_t* compound_splitter_model_data = nullptr;
  uint32_t compound_splitter_model_size = 0;
  // Engaged when either language is Chinese.
  std::unique_ptr<ChineseScriptConverter> c2c_converter;
  // Dictionary flags of the source Encoding segment, masked with 3.
  uint32_t src_encoding_flags = 0;
  // The phrase-based decoder options: languages, language model and mode
  // options; what the decoders are built from.
  DecoderOptions decoder_options;
  // The serialized decoder options, their size and segment version.
  const uint8_t* decoder_options_data = nullptr;
  uint32_t decoder_options_size = 0;
  uint16_t decoder_options_version = 0;
  // The word-reordering model image.
  const uint8_t* reorder_model_data = nullptr;
  uint64_t reorder_model_size = 0;
  // The package carries decoder options, so the phrase-based path exists.
  bool is_pbmt_supported = false;
  // The approximate-map language model over `lm_data`; shared with the
  // decoders' options.
  std::shared_ptr<const OfflineLMApproxMap> offline_lm;
  // The reordering model's bytes as the reordering component finds them:
  // registered while the preprocessor may use them.
  std::optional<nlp_brell::mobile::ModelBufferRegistration> reorder_model_registration;
  // The preprocessor built from the component specs.
  std::unique_ptr<nlp::ExtendedPreprocessor> extended_preprocessor;
  // Empty without decoder options.
  std::array<std::unique_ptr<PhraseBasedDecoder>, kNumPbmtDecoders> pbmt_decoders;
  // What the English-to-Spanish rewrites learnt of the entries, for the
  // sentences after.
  mutable EntryAnswers english_entry_answers;
  // Pre- and postprocessing of the phrase-based path and the rule answers;
  // without it, text passes through both unchanged.
  std::shared_ptr<const DecoderTextProcessing> text_processing;
  // The target words' classes of the package (word_classes.h), for the
  // agreement after the phrase-based search; null when the package has
  // none (the agreement then reads the words' endings).
  std::unique_ptr<const WordClasses> target_word_classes;
  // How the source language's text writes its words (word_cases.h), for
  // the rules of names and words in capitals; null when the package has
  // none (the rules then do without it).
  std::unique_ptr<const WordCases> source_word_cases;
  // How the target language's text writes its words: for the answers to a
  // source language written without case (Chinese, Japanese, Korean: its
  // dictionary's words may be all small, "beijing"), for the acronyms of
  // both languages among the words in capitals ("IR" in a Spanish text),
  // and for telling the words a neural answer left untranslated
  // (neural_answers.h); null without the table.
  std::unique_ptr<const WordCases> target_word_cases;
  // The first-generation neural model inside the package.
  const uint8_t* src_wpm_model_data = nullptr;
  uint64_t src_wpm_model_size = 0;
  const uint8_t* src_wpm_vocab_data = nullptr;
  uint64_t src_wpm_vocab_size = 0;
  const uint8_t* trg_wpm_vocab_data = nullptr;
  uint64_t trg_wpm_vocab_size = 0;
  const uint8_t* nmt_decoder_options_data = nullptr;
  uint64_t nmt_decoder_options_size = 0;
  const uint8_t* nmt_graph_data = nullptr;
  uint64_t nmt_graph_size = 0;
  // The model timestamp of the first-generation decoder options; empty
  // without one.
  std::string nmt_model_timestamp;
  // The first-generation decoder options, parsed (empty without a
  // first-generation model).
  nlp::NMTDecoderOptions nmt_decoder_options;
  // The neural rapid-response rules of the first-generation path.
  std::unique_ptr<offline::NMTRapidResponse> nmt_rapid_response;
  // The neural paths: the first-generation decoder of the package, or the
  // offline translator of the neural model package.
  std::unique_ptr<NeuralSentencePath> nmt_v1_decoder;
  std::unique_ptr<NeuralSentencePath> offline_translator;
  std::unique_ptr<LexiconLookup> offline_dictionary;
  std::unique_ptr<offline::FallbackToPB> fallback_to_pb;
  std::unique_ptr<offline::STTRapidResponse> stt_rapid_response;
  std::unique_ptr<const translit::api::TranslitModel> src_translit_model;
  std::unique_ptr<const translit::api::TranslitModel> trg_translit_model;
  // Why the source's (target's) romanizer of the package did not load, for
  // requests that ask for romanizations; empty when it loaded, or when the
  // language has none.
  std::string src_translit_error;
  std::string trg_translit_error;

  // The file bytes of the directory loader, which owns what it reads.
  std::vector<std::unique_ptr<uint8_t[]>> owned_buffers;
};

// --- locating

// `a` and `b` joined with one "/" between them; nothing is added when either
// is empty.
std::string JoinPath(absl::string_view a, absl::string_view b);

// Directory form: forgets the loaded content (ReInitMergedDict), stores the
// codes and rule-file paths, and places the packages under `dictionary_dir`:
// the dictionary in the directory itself, the neural model package in
// "translate_" + source and target package codes, the romanizers in
// "translit_" + a package code; no lexicon. `src_parity` is 1 when the
// target code sorts before the source code.
void InitMergedDict(absl::string_view src_lang, absl::string_view trg_lang,
                    absl::string_view fallback_to_pb_file,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file,
                    absl::string_view dictionary_dir, MergedDictState* state);
// Package-entry form: the five packages are given (dictionary, neural
// model, source and target romanizers, lexicon); the fallback rule file is
// not taken and keeps its value.
void InitMergedDict(absl::string_view src_lang, absl::string_view trg_lang,
                    const PackageFileInfo& dict_package, const PackageFileInfo& nmt_package,
                    const PackageFileInfo& src_translit_package,
                    const PackageFileInfo& trg_translit_package,
                    const PackageFileInfo& lexicon_package,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file, MergedDictState* state);

// Forgets the loaded files and everything that points into them or was
// built from them for the phrase-based path, and the first-generation
// decoder, so that no pointer into their bytes is left. The rule sets,
// lexicon, offline translator and romanizers stay until the next
// initialisation replaces them.
void ReInitMergedDict(MergedDictState* state);
// The two halves of that: the phrase-based path built over the bytes (the
// decoders first), and the pointers and sizes the segment sort fills.
void ResetPhraseBasedPath(MergedDictState* state);
void ResetSortedSegments(MergedDictState* state);

// True when a lexicon is loaded or at least one package file is.
bool IsValidDictionary(const MergedDictState& state);

// The dictionary's build date as a number: the lexicon's date without "-"
// when the state has a lexicon (0 when that fails), else the build date in
// the header of the first loaded file when it holds a well-formed one, else
// 0.
uint32_t GetBuildDate(const MergedDictState& state);
// The build date in the header of a package file of `size` bytes: the
// date of its first segment when the file holds at least 2,416 bytes, begins
// with the package signature and starts with its Encoding segment; else 0.
uint32_t BuildDateOfPackageFile(const uint8_t* data, size_t size);

// Where a rule file is read from: the explicit path when given; else `name`
// in the package's directory when it exists there, else its entry in the
// package's file map. Empty when the package does not have the file.
std::string RapidResponseDataLocation(absl::string_view explicit_path,
                                      const PackageFileInfo& package, absl::string_view name);

// The bytes of a rule file (RapidResponseDataLocation); a read error is
// returned. A file the package does not have is an empty result, not an
// error.
absl::StatusOr<std::vector<uint8_t>> ReadRapidResponseData(absl::string_view explicit_path,
                                                           const PackageFileInfo& package,
                                                           absl::string_view name);

// --- loading

// Checks the loaded files and their segments (every file on its own and
// against the first, then the chain of segments, each segment and its
// dependencies), fills `segment_areas` and sorts the segments into the
// state: encodings, words, phrases, n-grams, translations (patched by an
// update segment), transliterations and the payloads of the prebuilt
// models. False, logged, when the package may not be read.
bool CheckAndSortSegments(MergedDictState* state);

// Whether the dictionary holds what translating from it needs: the
// encodings and words of both languages. The first thing missing is logged.
bool CheckDictionaryComplete(const MergedDictState& state);

// Turns a located and filled state into a working one: CheckAndSortSegments,
// then the language model, reordering model and decoder options are
// checked, the preprocessor, the phrase-based decoders, the rule sets, the
// lexicon, the romanizers and the Chinese script converter are built. False,
// logged, when any of it fails, leaving what was built so far; the caller
// reports that as a failed load.
bool InitAndCrosscheckLoadedDict(MergedDictState* state);

// The checks of the loaded models. The language-model check creates
// `offline_lm`; the decoder-options check writes the parsed options into
// `output` (the language model is set by the caller).
bool LangModelSanityCheck(MergedDictState* state);
bool ReorderModelSanityCheck(const MergedDictState& state);
bool DecoderOptionsSanityCheck(const MergedDictState& state,
                               i18n::languages::Language src_language,
                               i18n::languages::Language trg_language, DecoderOptions* output);
// Whether the compound-splitter bytes parse as its model message (logged
// when not). The load does not call it.
bool CompoundSplitterModelSanityCheck(const MergedDictState& state);

// The component specs every preprocessor of the phrase-based path starts
// with, each followed by ",".
extern const char kPreprocComponentSpecs[];

// --- path initialisers (each stores what it builds in the state)

// The neural path of the package: the first-generation decoder when the
// package carries one, else the offline translator of the neural model
// package when there is one. False, logged, when the first-generation
// model is there but cannot be used (a damaged model, vocabulary or to-do
// list, an unreadable explicit rule file). A neural model package that
// cannot be used (damaged files, an unreadable explicit rule file) is
// logged and left out: the package loads without a neural path.
bool InitializeNeuralPath(MergedDictState* state);
// The neural rapid-response rules of the first-generation path: from the
// explicit rule file or the neural model package. A file that cannot be
// read is an error; one that does not parse leaves the path without rules
// (logged).
absl::Status InitializeNMTRapidResponse(MergedDictState* state);
// The offline translator of the neural model package, built by the
// installed OfflineTranslatorFactory (mergeddictneural.h). Unimplemented
// while none is installed.
absl::Status InitializeOfflineTranslator(MergedDictState* state);
absl::Status InitializeFallbacktoPb(MergedDictState* state);
// The target words' classes of the dictionary package ("word_classes_" +
// the target's package code + ".idx", the table's index, else + ".tsv",
// the table). They are optional: none without the files, and none, with a
// warning naming the file and what is wrong with it, for one that cannot
// be read or checked.
void InitializeTargetWordClasses(MergedDictState* state);
// How the source language's text writes its words ("word_cases_" + the
// source's package code + ".idx", the table's index, else + ".tsv", the
// table). Optional: none without the files, and none, with a warning
// naming the file and what is wrong with it, for one that cannot be read
// or checked.
void InitializeSourceWordCases(MergedDictState* state);
// The same for the target language's text ("word_cases_" + the target's
// package code + ".idx" or ".tsv").
void InitializeTargetWordCases(MergedDictState* state);
absl::Status InitializeOfflineDictionary(MergedDictState* state);
absl::Status InitializeSTTRapidResponse(MergedDictState* state);
// The romanizers of the source and the target. One that does not load
// (its rules cannot be read, a file cannot be opened, the factory refuses
// it) is logged as a warning with what is wrong, and its language goes
// without romanizations (its `*_translit_error` says so to requests that
// ask for them): translations never apply a romanizer.
void InitializeTranslitModels(MergedDictState* state);
// Reads the fallback, STT and neural rapid-response rule files named in the
// state again and replaces the rules the loaded state holds with theirs;
// nothing else of the state changes. A file that cannot be read leaves its
// rules out; the first such error is returned.
absl::Status ReloadRapidResponseRules(MergedDictState* state);

// --- stand-alone directory loader

// Reads prefix_<l1>_<l2>_<version>_both.bin, _from_<a>.bin, _update.bin
// (and, with `all`, _from_<b>.bin; the camera-text files when present) into
// buffers the state owns, then initialises the state. LoadDictionary is true
// only for complete files that pass; LoadDictionaryAll is always true.
bool LoadDictionary(absl::string_view prefix, absl::string_view lang_a, absl::string_view lang_b,
                    absl::string_view version, MergedDictState* state);
bool LoadDictionaryAll(absl::string_view prefix, absl::string_view lang_a,
                       absl::string_view lang_b, absl::string_view version,
                       MergedDictState* state);
// Drops the buffers the directory loader read, then ReInitMergedDict.
void UnloadDictionary(MergedDictState* state);

// Diagnostic text dump on `stream`. Flag bit 0: the summary; bits 1 and 2:
// every file header and segment, with the segment flags of
// PrintOneSegmentDetail (4 the kind's detail, 8 a hex dump).
void DumpDictionary(FILE* stream, const MergedDictState& state, int flags);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGEDDICTSTATE_H_
