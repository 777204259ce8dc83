/*
 * Locates, loads, resets and dumps the state of one language pair. The directory loader unloads
 * what was there, stores the pair's codes, reads the package files into buffers the state owns,
 * and hands the filled state to InitAndCrosscheckLoadedDict. Both InitMergedDict forms start from
 * ReInitMergedDict, so locating a pair always drops the previous pair's segments and pointers
 * first. Teardown runs from users to bytes: decoders and models, then the pointers into the files,
 * and the buffers last. The build-date and rule-file lookups only read the state and the package
 * locations.
 */
#include "translating/native_app/dictionary/mergeddictstate.h"

#include <glog/logging.h>

#include <cstring>
#include <utility>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "i18n/cjk/c2c/c2c_converter.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/mergeddictdump.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The header of a package file, as far as the build date needs it.
constexpr size_t kMinHeaderedFileSize = 2416;
// Compared byte for byte with the first six bytes of a package file.
constexpr uint8_t kPackageSignature[] = {0xa1, 0x59, 0xe9, 0xe8, 0xf1, 0x21};
constexpr size_t kHeaderKindOffset = 48;
constexpr uint16_t kHeaderKindWithBuildDate = kSegEncoding;
// The four bytes read here end at 80, far inside the kMinHeaderedFileSize bytes that are required
// before any read.
constexpr size_t kBuildDateOffset = 76;

// Adapts C2CConverter to the ChineseScriptConverter interface, so that users of the state depend
// only on the interface.
class C2CScriptConverter : public ChineseScriptConverter {
 public:
  bool ConvertString(std::string* text, ChineseScriptDirection direction) const override {
    // Every direction other than kSimplifiedToTraditional maps to TC2SC, so a new enum value would
    // need its own case here.
    return converter_.ConvertString(text, direction == ChineseScriptDirection::kSimplifiedToTraditional
                                              ? C2CDirection::SC2TC
                                              : C2CDirection::TC2SC);
  }

 private:
  C2CConverter converter_;
};

// The package files the directory loader reads, in load order.
struct DirectoryFile {
  std::string suffix;
  // Null marks an optional file, whose absence is neither logged nor counted against the load.
  const char* failure;  // logged when a required file cannot be read
};

// Reads the files in a fixed order, then checks and builds the state. With `all` false, one
// missing required file skips the build and unloads everything. With `all` true, the build runs on
// whatever could be read, and the result stays loaded even when the checks fail.
bool LoadDictionaryFromDirectory(absl::string_view prefix, absl::string_view lang_a,
                                 absl::string_view lang_b, absl::string_view version, bool all,
                                 MergedDictState* state) {
  // InitMergedDict below clears the pointers but not `owned_buffers`; this call is what frees the
  // buffers of an earlier load.
  UnloadDictionary(state);
  InitMergedDict(lang_a, lang_b, "", "", "", "", "", "", state);
  const std::string l1 = GetLang1(lang_a, lang_b);
  const std::string l2 = GetLang2(lang_a, lang_b);
  // With l1 "en", l2 "es", version "25" and prefix "/d/dict", the first file is
  // "/d/dict_en_es_25_both.bin". The "_from_" suffixes use the codes as the caller gave them, not
  // l1 and l2.
  const std::string base = absl::StrCat(prefix, "_", l1, "_", l2, "_", version);

  std::vector<DirectoryFile> files = {
      {"_both.bin", "LoadDictionary ReadDictFile both not OK."},
      {absl::StrCat("_from_", lang_a, ".bin"), "LoadDictionary ReadDictFile from* not OK."}};
  if (all) {
    files.push_back(
        {absl::StrCat("_from_", lang_b, ".bin"), "LoadDictionary ReadDictFile from* not OK."});
  }
  files.push_back({"_update.bin", "LoadDictionary ReadDictFile update not OK."});
  // The camera-text files are optional.
  files.push_back({absl::StrCat("_ocrfrom_", lang_a, ".bin"), nullptr});
  if (all) files.push_back({absl::StrCat("_ocrfrom_", lang_b, ".bin"), nullptr});

  bool complete = true;
  // A failed read does not stop the loop, so each missing required file gets its own log line and
  // `all` keeps every file that can be read.
  for (const DirectoryFile& file : files) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (DictionaryUtil::ReadDictFile(base + file.suffix, &buffer, &size)) {
      // The state takes ownership of the buffer. Growth of `owned_buffers` moves only the owning
      // pointers, not the bytes, so the address stored in the memory area stays valid.
      state->owned_buffers.emplace_back(buffer);
      state->memory_areas.push_back({buffer, size});
    } else if (file.failure != nullptr) {
      LOG(ERROR) << file.failure;
      complete = false;
    }
  }
  if (complete || all) {
    const bool ok = InitAndCrosscheckLoadedDict(state);
    // Taken before any unload, because UnloadDictionary empties the memory areas that the date may
    // be read from.
    const uint32_t date = GetBuildDate(*state);
    if (complete && ok) {
      VLOG(1) << "PASS SanityCheckFiles/Segments. " << date;
      return true;
    }
    // Here a file was missing or a check failed. The state keeps its partial content, so true does
    // not mean that the dictionary is usable.
    if (all) return true;
    LOG(ERROR) << "LoadDictionary corrupted files. " << date;
  }
  UnloadDictionary(state);
  return false;
}

}  // namespace

// Default for paths that do not override it; the error tells the caller that the rules were not
// taken.
absl::Status NeuralSentencePath::SetRapidResponseRules(absl::string_view) {
  return absl::UnimplementedError("This neural path keeps no rapid-response rules of its own.");
}

std::string JoinPath(absl::string_view a, absl::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  // The trimming above leaves at least one character in `a`, so a root directory keeps its slash:
  // "/" and "b" give "/b", while "x//" and "/b" give "x/b". A `b` made only of slashes is trimmed
  // to nothing and gives "x/".
  return a.back() == '/' ? absl::StrCat(a, b) : absl::StrCat(a, "/", b);
}

std::unique_ptr<ChineseScriptConverter> MakeChineseScriptConverter() {
  return std::make_unique<C2CScriptConverter>();
}

void InitMergedDict(absl::string_view src_lang, absl::string_view trg_lang,
                    absl::string_view fallback_to_pb_file,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file,
                    absl::string_view dictionary_dir, MergedDictState* state) {
  // Runs before the codes are stored because it clears them. The language arguments must therefore
  // not be views of the state's own `src_lang` or `trg_lang`.
  ReInitMergedDict(state);
  state->src_lang = std::string(src_lang);
  state->trg_lang = std::string(trg_lang);
  state->fallback_to_pb_file = std::string(fallback_to_pb_file);
  state->nmt_rapid_response_file = std::string(nmt_rapid_response_file);
  state->stt_rapid_response_file = std::string(stt_rapid_response_file);
  state->src_translit_rapid_response_file = std::string(src_translit_rapid_response_file);
  state->trg_translit_rapid_response_file = std::string(trg_translit_rapid_response_file);
  const std::string source_package = tavik::GetDLCNameForTavikLang(src_lang);
  const std::string target_package = tavik::GetDLCNameForTavikLang(trg_lang);
  // The empty second member is the file map. Packages placed by directory are searched through
  // their path alone.
  state->dict_package = {std::string(dictionary_dir), {}};
  state->nmt_package = {
      JoinPath(dictionary_dir, absl::StrCat(kTNMTV2DirPrefix, source_package, target_package)),
      {}};
  state->src_translit_package = {
      JoinPath(dictionary_dir, absl::StrCat(kTransliterationDirPrefix, source_package)), {}};
  state->trg_translit_package = {
      JoinPath(dictionary_dir, absl::StrCat(kTransliterationDirPrefix, target_package)), {}};
  state->lexicon_package = {};
  // The comparison is byte-wise: "en" to "es" gives 0, "es" to "en" gives 1, and equal codes give
  // 0.
  state->src_parity = trg_lang < src_lang ? 1 : 0;
}

void InitMergedDict(absl::string_view src_lang, absl::string_view trg_lang,
                    const PackageFileInfo& dict_package, const PackageFileInfo& nmt_package,
                    const PackageFileInfo& src_translit_package,
                    const PackageFileInfo& trg_translit_package,
                    const PackageFileInfo& lexicon_package,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file, MergedDictState* state) {
  // As in the directory form, the codes are cleared here before they are stored, so the arguments
  // must not view them.
  ReInitMergedDict(state);
  state->src_lang = std::string(src_lang);
  state->trg_lang = std::string(trg_lang);
  state->nmt_rapid_response_file = std::string(nmt_rapid_response_file);
  state->stt_rapid_response_file = std::string(stt_rapid_response_file);
  state->src_translit_rapid_response_file = std::string(src_translit_rapid_response_file);
  state->trg_translit_rapid_response_file = std::string(trg_translit_rapid_response_file);
  state->dict_package = dict_package;
  state->nmt_package = nmt_package;
  state->src_translit_package = src_translit_package;
  state->trg_translit_package = trg_translit_package;
  state->lexicon_package = lexicon_package;
  state->src_parity = trg_lang < src_lang ? 1 : 0;
}

// Can be called on a state that was never built, since resetting empty pointers does nothing. The
// raw model pointers and sizes are left to ResetSortedSegments.
void ResetPhraseBasedPath(MergedDictState* state) {
  // First what was built over the bytes, then the pointers into them.
  for (auto it = state->pbmt_decoders.rbegin(); it != state->pbmt_decoders.rend(); ++it) {
    it->reset();
  }
  state->text_processing.reset();
  state->extended_preprocessor.reset();
  state->reorder_model_registration.reset();
  // The options share ownership of the language model, so they are cleared before `offline_lm`
  // drops the state's own reference.
  state->decoder_options = DecoderOptions();
  state->offline_lm.reset();
  state->is_pbmt_supported = false;
}

void ResetSortedSegments(MergedDictState* state) {
  state->src_encoding = nullptr;
  state->trg_encoding = nullptr;
  state->src_word_segments.clear();
  state->trg_segments.clear();
  state->lm_segments.clear();
  state->translit_segments.clear();
  state->translate_segments.clear();
  // `translate_segments` may point into this copy, so that list is emptied before the copy is
  // freed.
  state->patched_translate_segment.reset();
  state->cost_map = nullptr;
  state->lm_data = nullptr;
  state->lm_size = 0;
  state->lm_version = 0;
  state->compound_splitter_model_data = nullptr;
  state->compound_splitter_model_size = 0;
  state->src_encoding_flags = 0;
  state->decoder_options_data = nullptr;
  state->decoder_options_size = 0;
  state->decoder_options_version = 0;
  state->reorder_model_data = nullptr;
  state->reorder_model_size = 0;
  state->src_wpm_model_data = nullptr;
  state->src_wpm_model_size = 0;
  state->src_wpm_vocab_data = nullptr;
  state->src_wpm_vocab_size = 0;
  state->trg_wpm_vocab_data = nullptr;
  state->trg_wpm_vocab_size = 0;
  state->nmt_decoder_options_data = nullptr;
  state->nmt_decoder_options_size = 0;
  state->nmt_graph_data = nullptr;
  state->nmt_graph_size = 0;
}

// Users of the package bytes go first, then the areas and pointers that describe them.
// `owned_buffers`, the package locations and the rule-file paths are left alone; UnloadDictionary
// is what also frees the buffers.
void ReInitMergedDict(MergedDictState* state) {
  ResetPhraseBasedPath(state);
  // The first-generation decoder reads its graph in the package bytes.
  state->nmt_v1_decoder.reset();
  state->memory_areas.clear();
  state->segment_areas.clear();
  state->src_lang.clear();
  state->trg_lang.clear();
  state->src_parity = 0;
  ResetSortedSegments(state);
}

// Tests presence only: files that LoadDictionaryAll kept after a failed check still count.
bool IsValidDictionary(const MergedDictState& state) {
  return state.offline_dictionary != nullptr || !state.memory_areas.empty();
}

uint32_t BuildDateOfPackageFile(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kMinHeaderedFileSize) return 0;
  // The size test comes first, so this and the two reads below stay inside the file.
  if (std::memcmp(data, kPackageSignature, sizeof(kPackageSignature)) != 0) return 0;
  if (Read16(data + kHeaderKindOffset) != kHeaderKindWithBuildDate) return 0;
  return Read32(data + kBuildDateOffset);
}

uint32_t GetBuildDate(const MergedDictState& state) {
  if (state.offline_dictionary != nullptr) {
    absl::StatusOr<std::string> date = state.offline_dictionary->GetBuildDate();
    // A lexicon whose date fails does not fall back to the package header; the result is 0.
    if (!date.ok()) return 0;
    uint32_t value = 0;
    // "2017-12-19" becomes 20171219. An empty date does not parse and also gives 0.
    if (!absl::SimpleAtoi(absl::StrReplaceAll(*date, {{"-", ""}}), &value)) return 0;
    return value;
  }
  if (state.memory_areas.empty()) return 0;
  return BuildDateOfPackageFile(state.memory_areas.front().start,
                                state.memory_areas.front().size);
}

std::string RapidResponseDataLocation(absl::string_view explicit_path,
                                      const PackageFileInfo& package, absl::string_view name) {
  // Returned without an existence check, so a wrong explicit path surfaces as a read error in
  // ReadRapidResponseData, whereas a file absent from the package gives an empty result.
  if (!explicit_path.empty()) return std::string(explicit_path);
  if (!package.path.empty()) {
    std::string candidate = JoinPath(package.path, name);
    // Any error from Exists counts as absent. The file map is not tried for a package that has a
    // path.
    return offline::vaultra::FileUtils::GetInstance().Exists(candidate).ok() ? candidate
                                                                             : std::string();
  }
  const auto entry = package.file_uri_map.find(std::string(name));
  return entry == package.file_uri_map.end() ? std::string() : entry->second;
}

absl::StatusOr<std::vector<uint8_t>> ReadRapidResponseData(absl::string_view explicit_path,
                                                           const PackageFileInfo& package,
                                                           absl::string_view name) {
  const std::string location = RapidResponseDataLocation(explicit_path, package, name);
  if (location.empty()) return std::vector<uint8_t>();
  return offline::vaultra::FileUtils::GetInstance().Read(location);
}

bool LoadDictionary(absl::string_view prefix, absl::string_view lang_a, absl::string_view lang_b,
                    absl::string_view version, MergedDictState* state) {
  return LoadDictionaryFromDirectory(prefix, lang_a, lang_b, version, /*all=*/false, state);
}

bool LoadDictionaryAll(absl::string_view prefix, absl::string_view lang_a,
                       absl::string_view lang_b, absl::string_view version,
                       MergedDictState* state) {
  return LoadDictionaryFromDirectory(prefix, lang_a, lang_b, version, /*all=*/true, state);
}

void UnloadDictionary(MergedDictState* state) {
  // The order matters: decoders and pointers into the buffers must be gone before the buffers are
  // freed.
  ReInitMergedDict(state);
  state->owned_buffers.clear();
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
  // Either bit 1 or bit 2 opens this part, and `flags` is passed on whole. So 5 prints the summary
  // and the segments, while 8 alone prints neither, only the closing blank line.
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
