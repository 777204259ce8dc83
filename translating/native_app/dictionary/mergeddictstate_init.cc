// Loaded-dictionary initialisation: the checks and the sorting of the
// package's segments, the checks of the models it carries, and the building
// of the translation paths over them.
#include <glog/logging.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "i18n/languages/language_util.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"
#include "nlp/morphology/compound_splitting/preproc_decompounder.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "nlp/preproc/internal/preproc_universal_preprocessing.h"
#include "nlp/preproc/word_reordering/mobile_sort_reordering.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/mergeddictlexicon.h"
#include "translating/native_app/dictionary/mergeddictneural.h"
#include "translating/native_app/dictionary/mergeddictsanity.h"
#include "translating/native_app/dictionary/mergeddictstate.h"
#include "translating/native_app/dictionary/phrase_based_backend.h"
#include "translating/offline/dictionary/dictionary.h"
#include "util/base32/base32.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// The list names the universal tokenizer three times: with its offline
// settings ("upp"), without segmenting ("upp_noseg"), and the original list
// adds a third, "upp_charseg", whose to-do begins with "char_segment". No
// sub-component of the tokenizer has that name, so the component could never
// run and the tokenizer refuses to be set up with it: it is left out, and a
// package whose to-do names it is refused when it loads.
const char kPreprocComponentSpecs[] =
    "PreprocUniversalPreprocessing/upp:use_offline_settings=true,"
    "PreprocUniversalPreprocessing/upp_noseg:upp_todo=\"left:finalpunct:emoticons:right:"
    "punctseq:symboldquot:symbolbrack:units:num:symbolsep:symbolmisc:symbolcons:"
    "contractions_light:dates\","
    "PreprocB2A/b2a,"
    "PreprocLowercaser/lc:activate_languages=,"
    "PreprocAddPeriod/add_period30:max_sent_len=30:use_wpm_tokens=true:mode=annotate,"
    "PreprocAddPeriod/add_period150:max_sent_len=150:use_wpm_tokens=true:mode=annotate,";

namespace {

// Only the text in front of the number. The closing colon is looked for separately in
// SortCompoundSplitterModel, because the digits between the two vary in length.
constexpr char kCompoundSplitterLengthKey[] = "length=";
// Name that a language model must report for its vocabulary fingerprinting. LangModelSanityCheck
// compares it exactly and refuses the model on any other name.
constexpr char kThumbprint[] = "Thumbprint";
// Decoder-options versions: 256 names the universal tokenizer "upp" where
// it means the one without segmentation; 257 as written.
constexpr uint16_t kDecoderOptionsVersionUppNoseg = 256;
// With this version DecoderOptionsSanityCheck leaves the to-dos of the modes untouched.
constexpr uint16_t kDecoderOptionsVersionAsWritten = 257;
// Language-model versions and their padding factors.
constexpr uint16_t kLmVersionPadding1 = 256;
// The version number itself is not the factor: 257 stands for a padding factor of 8, and
// LangModelSanityCheck does the mapping.
constexpr uint16_t kLmVersionPadding8 = 257;
// At most this many bytes of a language-model segment may follow the image.
constexpr uint64_t kMaxLmSlack = 16;

// Tests the low three bits of the address, so 0x1008 passes and 0x100c does not. A null pointer
// passes as well, which is why callers ask for null before they ask for alignment.
bool IsAligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

// Rule files belong to one direction of a pair. With source "en" and target "de" the middle of the
// name is "en_de", and the reverse direction looks for "de_en", a different file.
std::string RuleFileName(absl::string_view prefix, const MergedDictState& state) {
  return absl::StrCat(prefix, state.src_lang, "_", state.trg_lang, kRapidResponseFileSuffix);
}

// A package is given either as a directory or as a map from file names to URIs. One of the two is
// enough here; the loaders then look at the path first and at the map only when the path is empty.
bool HasFiles(const PackageFileInfo& package) {
  return !package.path.empty() || !package.file_uri_map.empty();
}

// Compound-splitter payload: "length=<n>:" and the n model bytes.
void SortCompoundSplitterModel(const uint8_t* payload, uint32_t payload_size,
                               MergedDictState* state) {
  // Zero is what BuildPreprocessorSpec reads as "no compound splitter". Setting it before the
  // parsing lets every early return below drop the model without failing the load, since a package
  // can translate without one.
  state->compound_splitter_model_size = 0;
  const absl::string_view text(reinterpret_cast<const char*>(payload), payload_size);
  if (!absl::StartsWith(text, kCompoundSplitterLengthKey)) {
    LOG(WARNING) << "Failed to load compound splitter model";
    return;
  }
  const absl::string_view rest = text.substr(std::strlen(kCompoundSplitterLengthKey));
  // For "length=5:abcde" the rest is "5:abcde" and the colon is at 1, so 7 - 1 - 1 = 5 bytes are
  // available and a size of 5 just fits. Without a colon the whole rest is parsed as the number
  // and available is 0, so any positive size is refused.
  const size_t colon = rest.find(':');
  const absl::string_view number = rest.substr(0, colon);
  int32_t size = 0;
  if (!absl::SimpleAtoi(number, &size)) {
    LOG(WARNING) << "Failed to parse compound splitter model size";
    return;
  }
  // The model must lie inside its segment.
  const size_t available = colon == absl::string_view::npos ? 0 : rest.size() - colon - 1;
  // The sign is tested first, because a negative size cast to size_t would become a huge number.
  // Bytes left over behind the model are accepted.
  if (size < 0 || static_cast<size_t>(size) > available) {
    LOG(WARNING) << "Failed to parse compound splitter model size: " << size
                 << " bytes do not fit in the " << available << " bytes of the segment";
    return;
  }
  // Points into the segment, nothing is copied. The memory areas of the dictionary must therefore
  // stay in place for as long as the state uses the model.
  state->compound_splitter_model_data =
      reinterpret_cast<const uint8_t*>(rest.data() + colon + 1);
  state->compound_splitter_model_size = static_cast<uint32_t>(size);
  VLOG(1) << "Compound splitter model size: " << size;
}

// Rewrites the single Translates segment with the update segment `update`:
// a copy of the update whose data words are XORed with the translations'.
// False when the update does not hold as many data words as it patches.
bool ApplyUpdate(const uint8_t* update, MergedDictState* state) {
  // An update is applied only when exactly one translations segment has been sorted before it.
  // With none or several the update is passed over and the load goes on, so the order of the
  // segments in the package matters.
  if (state->translate_segments.size() != 1) return true;
  const uint8_t* translates = state->translate_segments.front();
  const SegmentHeaderFull t = ReadSegmentHeader(translates);
  const SegmentHeaderFull u = ReadSegmentHeader(update);
  // A shorter update is passed over too, and the translations stay as they are. False is kept for
  // an update that is long enough in total but holds too few data words.
  if (u.length < t.length) return true;
  // Whole 32-bit words behind the header. A length of 100 and a data offset of 40 give 15 words;
  // up to three odd bytes at the end are left out. The comparison keeps an offset beyond the
  // length from wrapping the unsigned subtraction, and such a segment counts as 0 words.
  const uint64_t words = t.data_offset <= t.length ? (t.length - t.data_offset) / 4 : 0;
  // Computed in 64 bits, so that a large offset from the header cannot wrap around and pass. With
  // 15 words and an update offset of 48, the update must be at least 108 bytes long. The loop
  // below relies on this bound.
  if (uint64_t{u.data_offset} + 4 * words > u.length) {
    LOG(ERROR) << "FAIL update segment holds fewer words than the translations it patches.";
    return false;
  }
  // Allocated as 32-bit words so that the copy starts on a 4-byte boundary, with the length
  // rounded up: 101 bytes take 26 words.
  std::unique_ptr<uint32_t[]> copy(new uint32_t[(u.length + 3) / 4]);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(copy.get());
  std::memcpy(bytes, update, u.length);
  // The two data offsets come from separate headers and may differ, so each side is addressed from
  // its own. memcpy keeps the reads and writes valid for offsets that are not multiples of four.
  // The header of the copy and any words past the count remain those of the update.
  for (uint64_t i = 0; i < words; ++i) {
    uint32_t patched;
    uint32_t old;
    std::memcpy(&patched, bytes + u.data_offset + 4 * i, 4);
    std::memcpy(&old, translates + t.data_offset + 4 * i, 4);
    patched ^= old;
    std::memcpy(bytes + u.data_offset + 4 * i, &patched, 4);
  }
  // The list now points at the copy instead of the mapped segment. Moving the owner into the state
  // does not move the heap block, so the pointer stays valid as long as patched_translate_segment
  // keeps it. The old translations must not be read after this step, since they may be an earlier
  // copy that the assignment frees.
  state->translate_segments.front() = bytes;
  state->patched_translate_segment = std::move(copy);
  return true;
}

// Sorts one segment into the state (see CheckAndSortSegments).
bool SortSegment(const SegmentArea& area, MergedDictState* state) {
  // Segments are filed by pointer and stay where they are in the memory areas. Which side a
  // segment serves depends on the direction of the pair: the same segment of language A is source
  // material in one direction and target material in the other.
  const uint8_t* segment = area.start;
  const uint32_t type = SegmentTypeOf(segment);
  // The parity of a type tells language A from language B. Comparing it with the parity of the
  // source language makes the rest of the function independent of the direction.
  const bool source = static_cast<int32_t>(SegmentParity(type)) == state->src_parity;
  const uint16_t version = static_cast<uint16_t>(SegmentVersionOf(segment));
  // Only the prebuilt models have a payload behind a header of their own. The other branches store
  // the start of the segment itself and do not use payload_data.
  PayloadSpan payload;
  if (IsPrebuiltModelType(type)) payload = PrebuiltPayload(segment);
  const uint8_t* payload_data = segment + payload.offset;

  if (type == kSegEncoding) {
    // The first encoding serves both languages until a second one, that of
    // language B, arrives.
    const uint32_t flags = Read32(segment + kEncDictFlagsOffset) & 3;
    // A null source encoding marks the first arrival, which is why the sorted segments must be
    // reset before each run. With parity 1 the source is language B, so the second encoding
    // replaces the source one and its flags. Otherwise it replaces the target one, for which no
    // flags are kept.
    if (state->src_encoding == nullptr) {
      state->src_encoding = state->trg_encoding = segment;
      state->src_encoding_flags = flags;
    } else if (state->src_parity == 1) {
      state->src_encoding = segment;
      state->src_encoding_flags = flags;
    } else {
      state->trg_encoding = segment;
    }
  } else if (IsWordSegmentType(type)) {
    (source ? state->src_word_segments : state->trg_segments).push_back(segment);
  } else if (type == kSegCompoundSplitterModelA || type == kSegCompoundSplitterModelB) {
    // Only the splitter of the source language is taken, as splitting is done on the text to be
    // translated. One for the target language is noted in the log and otherwise passed over.
    VLOG(1) << "Found compound splitter model";
    if (source) SortCompoundSplitterModel(payload_data, payload.size, state);
  } else if (source) {
    // Clearing the lowest bit folds the B type of a kind onto its A type, so one case label serves
    // both languages. This relies on the A types being even and on each B type being one higher.
    // The language itself was already settled by the parity test above.
    switch (type & ~1u) {
      // Several translations segments may be collected here, and they keep the order of the
      // package. ApplyUpdate patches only a single one.
      case kSegTranslatesLangA:
        state->translate_segments.push_back(segment);
        break;
      // The one kind of segment that can make the sorting fail, and with it the whole load.
      case kSegUpdateLangA:
        return ApplyUpdate(segment, state);
      // Data, size and version are set together and describe the same segment. Should a package
      // repeat the kind, the last segment wins. The same goes for the other single models below.
      case kSegDecoderOptionsLangA:
        state->decoder_options_data = payload_data;
        state->decoder_options_size = payload.size;
        state->decoder_options_version = version;
        break;
      case kSegReorderModelLangA:
        state->reorder_model_data = payload_data;
        state->reorder_model_size = payload.size;
        break;
      case kSegSrcWPMModelLangA:
        state->src_wpm_model_data = payload_data;
        state->src_wpm_model_size = payload.size;
        break;
      case kSegSrcWPMVocabLangA:
        state->src_wpm_vocab_data = payload_data;
        state->src_wpm_vocab_size = payload.size;
        break;
      case kSegTrgWPMVocabLangA:
        state->trg_wpm_vocab_data = payload_data;
        state->trg_wpm_vocab_size = payload.size;
        break;
      case kSegNMTDecOptionsLangA:
        state->nmt_decoder_options_data = payload_data;
        state->nmt_decoder_options_size = payload.size;
        break;
      case kSegNMTGraphLangA:
        state->nmt_graph_data = payload_data;
        state->nmt_graph_size = payload.size;
        break;
      // Kinds that have no use on the source side are passed over without an error.
      default:
        break;
    }
  } else {
    // Segments of the target language: what scores or writes the output. A translations segment
    // with this parity serves the opposite direction and falls to the default case.
    switch (type & ~1u) {
      case kSegTargetLangModelLangA:
        // Kept in two forms: the whole segment in the list, and the bare payload with its version
        // for LangModelSanityCheck, which builds the model over it.
        state->lm_segments.push_back(segment);
        state->lm_data = payload_data;
        state->lm_size = payload.size;
        state->lm_version = version;
        break;
      case kSegPhrasesLangA:
        // Phrases count as target segments next to the plain words, and they also carry the cost
        // map at a fixed offset. The cost map is therefore set only by a phrases segment.
        state->trg_segments.push_back(segment);
        state->cost_map = segment + kCostMapOffset;
        break;
      case kSegNgramsLangA:
        state->trg_segments.push_back(segment);
        break;
      case kSegTransliterationLangA:
        state->translit_segments.push_back(segment);
        break;
      default:
        break;
    }
  }
  return true;
}

// Forgets every path a previous initialisation built, so that a reload
// keeps nothing of a file that has gone since.
void ResetPaths(MergedDictState* state) {
  // Called before the first check of a load, so that a load refused early does not leave these
  // decoders, rules or error texts of the previous one behind. Whatever a later step fills only
  // when its file exists must be cleared here, or a reload would keep the old value.
  ResetPhraseBasedPath(state);
  state->nmt_model_timestamp.clear();
  state->nmt_decoder_options.Clear();
  state->nmt_rapid_response.reset();
  state->nmt_v1_decoder.reset();
  state->offline_translator.reset();
  state->offline_dictionary.reset();
  state->fallback_to_pb.reset();
  state->stt_rapid_response.reset();
  state->src_translit_model.reset();
  state->trg_translit_model.reset();
  state->src_translit_error.clear();
  state->trg_translit_error.clear();
  state->c2c_converter.reset();
}

// The component specs of the phrase-based preprocessor: the fixed ones and
// those of the package's compound splitter and reordering model. The
// reordering model's bytes are registered for the reorderer to find.
absl::StatusOr<std::string> BuildPreprocessorSpec(MergedDictState* state) {
  // The spec is one string of comma-separated components. The fixed list ends with a comma, so
  // that further components can simply be appended. A to-do can only name components that end up
  // in this string.
  std::string spec = kPreprocComponentSpecs;
  // The size decides, not the pointer: SortCompoundSplitterModel resets only the size when it
  // gives up. The model goes into the string as its byte count, a colon and the raw bytes, so a
  // 3-byte model reads "#BINDATA#3:" followed by those bytes and a comma.
  if (state->compound_splitter_model_size != 0) {
    absl::StrAppend(&spec, "PreprocDecompounder/decomp_src:model_spec=#BINDATA#",
                    state->compound_splitter_model_size, ":",
                    absl::string_view(
                        reinterpret_cast<const char*>(state->compound_splitter_model_data),
                        state->compound_splitter_model_size),
                    ",");
    VLOG(1) << "Use compound splitter size: " << state->compound_splitter_model_size;
  }
  // Unlike the splitter, the reordering model is not written into the string. The spec carries
  // only a handle and the size, and the bytes are found through the registry. A failed
  // registration ends the load, because the spec would have no handle to name.
  if (state->reorder_model_data != nullptr) {
    auto buffer = std::make_shared<nlp_brell::mobile::ModelBuffer>(
        nullptr, absl::string_view(reinterpret_cast<const char*>(state->reorder_model_data),
                                   state->reorder_model_size));
    absl::StatusOr<nlp_brell::mobile::ModelBufferRegistration> registration =
        nlp_brell::mobile::ModelBufferRegistry::Global().Register(std::move(buffer));
    if (!registration.ok()) return registration.status();
    spec += nlp::PreprocWordReordererSpec(i18n::languages::LanguageCode(state->src_language),
                                          i18n::languages::LanguageCode(state->trg_language),
                                          registration->handle(), state->reorder_model_size);
    // The spec refers to the model by handle, so the registration is kept in the state instead of
    // ending with this function. It has to be moved last: the handle is read from it just above.
    state->reorder_model_registration = *std::move(registration);
  }
  // Both parts are needed, since the word pieces serve the first-generation decoder alone. A graph
  // without its WordPiece model gets no component here and is refused later by
  // InitializeFirstGenerationPath.
  if (state->nmt_graph_data != nullptr && state->src_wpm_model_data != nullptr) {
    // The first-generation decoder reads word pieces of the package's
    // WordPiece model.
    const std::string base32 = ::util::Base32Encode(
        absl::string_view(reinterpret_cast<const char*>(state->src_wpm_model_data),
                          state->src_wpm_model_size));
    // The announced length is that of the encoded text, not of the model. Base32 turns 5 bytes
    // into 8 characters, so a 10-byte model is announced as 16.
    absl::StrAppend(&spec, "PreprocWordPieceModelMobile/wpm:model_pb_base32_str=#BINDATA#",
                    base32.size(), ":", base32, ",");
  }
  return spec;
}

// Either generation counts as a neural path. InitializeNeuralPath sets up one of them at most, the
// first one having precedence.
bool HasNeuralPath(const MergedDictState& state) {
  return state.nmt_v1_decoder != nullptr || state.offline_translator != nullptr;
}

void RegisterComponentsNamedBySpecs() {
  static std::once_flag once;
  // Dictionaries may be loaded repeatedly and from several threads, while the registration is
  // global to the process. call_once runs it a single time and makes concurrent callers wait until
  // it is finished, so that none of them creates a preprocessor before its components are known.
  std::call_once(once, [] {
    nlp::RegisterPreprocDecompounder();
    nlp::RegisterWordReorderingComponents();
  });
  // The universal tokenizer's component registers itself in its own source
  // file; naming one of its functions keeps that file in every program that
  // links the engine.
  static bool (*volatile keep_tokenizer)(absl::string_view) =
      &nlp::PreprocUniversalPreprocessing::IsUrlOrEmail;
  (void)keep_tokenizer;
}

// OK does not imply a model. The output stays null with an OK status when the language has no
// romanizer, when the directory is absent, or when no files are given for one that needs them. An
// error means that something present could not be read or used. The caller empties the output
// beforehand.
absl::Status InitializeTranslitModel(absl::string_view code, absl::string_view rule_file,
                                     const PackageFileInfo& package,
                                     std::unique_ptr<const translit::api::TranslitModel>* output) {
  using translit::api::TranslitModelFactory;
  const std::string language = tavik::GetDLCNameForTavikLang(code);
  if (!TranslitModelFactory::IsRomanizerSupported(language, kTranslitService)) {
    return absl::OkStatus();
  }
  // The rule file is named after the language code as given, while the factory is asked with the
  // converted name in `language`.
  const std::string rules_name = absl::StrCat(kTranslitRapidResponseFilePrefix, code,
                                              kRapidResponseFileSuffix);
  absl::StatusOr<std::vector<uint8_t>> rules = ReadRapidResponseData(rule_file, package, rules_name);
  if (!rules.ok()) return rules.status();
  const std::string rules_text(rules->begin(), rules->end());

  absl::StatusOr<std::unique_ptr<const translit::api::TranslitModel>> model;
  // A default-constructed StatusOr already holds an error. Without this flag, the branches that do
  // not ask the factory for a model would be reported as failures at the end.
  bool asked = false;
  // Some romanizers work from rules alone. They are created even when the package has neither a
  // path nor a file map, so this case comes before the tests of the package.
  if (!TranslitModelFactory::RomanizerNeedsModelFiles(language, kTranslitService)) {
    model = TranslitModelFactory::CompactRomanizer(language, kTranslitService, rules_text, "", {});
    asked = true;
  } else if (!package.path.empty()) {
    // An absent directory is treated as a package without a romanizer and gives OK. In contrast, a
    // file of the map that cannot be opened, further below, is an error.
    if (!offline::vaultra::FileUtils::GetInstance().Exists(package.path).ok()) {
      LOG(WARNING) << "Transliteration model directory does not exist.";
      return absl::OkStatus();
    }
    model = TranslitModelFactory::CompactRomanizer(language, kTranslitService, rules_text,
                                                  package.path, {});
    asked = true;
  } else if (package.file_uri_map.empty()) {
    LOG(WARNING) << "not able to create transliteration model due to empty package dir and "
                    "vaultra file uri map";
  } else {
    tolvane::device::mt::embedded::ResourceMap resources;
    for (const auto& [name, uri] : package.file_uri_map) {
      // The rules have already been read and are passed as text, so their file is not opened again
      // as a model resource.
      if (name == rules_name) continue;
      auto handle = offline::vaultra::FileHandle::Create(uri);
      if (!handle.ok()) return handle.status();
      resources[name] = *std::move(handle);
    }
    model = TranslitModelFactory::CompactRomanizer(language, kTranslitService, rules_text, "",
                                                  resources);
    asked = true;
  }
  if (asked) {
    if (!model.ok()) return model.status();
    *output = *std::move(model);
  }
  if (*output == nullptr) LOG(WARNING) << "Transliterator is not created.";
  return absl::OkStatus();
}

}  // namespace

// Each stage relies on the one before: files one by one, files against each other, extraction of
// the segments, segments one by one, segments against each other, and then the sorting.
// SortSegment reads headers and offsets without checks of its own against the size of the area, so
// it must not run ahead of these stages.
bool CheckAndSortSegments(MergedDictState* state) {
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
  // Emptied before the extraction, so that no area of an earlier load, whose memory may be gone,
  // stays in the list.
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
  // The sorting appends to lists and takes a null source encoding to mean "first one seen".
  // Without this reset a reload would double the lists and mistake its first encoding for the
  // second.
  ResetSortedSegments(state);
  // The segments are taken in the order of the package, which decides which encoding counts as the
  // first and whether an update finds its translations already sorted.
  for (const SegmentArea& area : state->segment_areas) {
    if (!SortSegment(area, state)) return false;
  }
  return true;
}

// Applies only to a load without an offline dictionary; InitAndCrosscheckLoadedDict skips it when
// a lexicon was loaded. Each gap is fatal, and only the first one found is logged.
bool CheckDictionaryComplete(const MergedDictState& state) {
  if (state.src_encoding == nullptr) {
    LOG(ERROR) << "FAIL LoadedDict no source encoding found.";
    return false;
  }
  if (state.trg_encoding == nullptr) {
    LOG(ERROR) << "FAIL LoadedDict no target encoding found.";
    return false;
  }
  if (state.src_word_segments.empty()) {
    LOG(ERROR) << "FAIL LoadedDict no source words found.";
    return false;
  }
  // The list also takes phrases and n-grams of the target language, so any of these kinds is
  // enough to pass.
  if (state.trg_segments.empty()) {
    LOG(ERROR) << "FAIL LoadedDict no target words found.";
    return false;
  }
  return true;
}

bool LangModelSanityCheck(MergedDictState* state) {
  // The model is built over the bytes where they lie in the segment, without a copy that could
  // correct their alignment.
  if (!IsAligned8(state->lm_data)) {
    LOG(ERROR) << "FAIL lm segment not aligned.";
    return false;
  }
  // The padding factor is not stored as such; it follows from the version of the segment. An
  // unknown version is refused before any model is built, as a wrong factor would misread the
  // data.
  int padding_factor;
  if (state->lm_version == kLmVersionPadding1) {
    padding_factor = 1;
  } else if (state->lm_version == kLmVersionPadding8) {
    padding_factor = 8;
  } else {
    LOG(ERROR) << "Invalid trg lm version number.";
    return false;
  }
  // Both are results of the constructor below, which has no return value to report through.
  // Starting with false means that the model counts as bad unless the constructor says otherwise.
  bool data_ok = false;
  uint64_t used = 0;
  auto lm = std::make_shared<const OfflineLMApproxMap>(state->lm_data, state->lm_size,
                                                       padding_factor, &data_ok, &used);
  state->offline_lm = lm;
  // The image may end a little before the segment does. With 1000 bytes in the segment, 985 used
  // leave 15 and pass, while 984 leave 16 and fail. The first comparison must stay in front,
  // because the unsigned subtraction would wrap if more were used than exists.
  const bool size_ok = used <= state->lm_size && state->lm_size - used < kMaxLmSlack;
  if (data_ok && size_ok && lm->GetVocabFingerprintingName() == kThumbprint) return true;
  if (!data_ok) LOG(ERROR) << "FAIL lm data not OK. " << lm->load_error();
  if (!data_ok || !size_ok) {
    LOG(ERROR) << "FAIL lm size not OK. " << used << " of " << state->lm_size << " bytes used";
  }
  LOG(ERROR) << "FAIL lm fingerprinting function not OK.";
  return false;
}

// Looks at the alignment only. The contents are first put to use when the preprocessor is created
// from the spec that names the model.
bool ReorderModelSanityCheck(const MergedDictState& state) {
  return IsAligned8(state.reorder_model_data);
}

bool DecoderOptionsSanityCheck(const MergedDictState& state,
                               i18n::languages::Language src_language,
                               i18n::languages::Language trg_language, DecoderOptions* output) {
  // Parsed into a local object, so that `output` is left untouched on every path that returns
  // false.
  DecoderOptions options;
  if (!options.ParseFromString(absl::string_view(
          reinterpret_cast<const char*>(state.decoder_options_data), state.decoder_options_size))) {
    LOG(ERROR) << "FAIL decoder options data not OK.";
    return false;
  }
  // The options name the pair they were made for. The comparison with the languages of the state
  // catches options belonging to another pair or to the opposite direction.
  if (options.src_lang != src_language) {
    LOG(ERROR) << "FAIL decoder options src lang not OK.";
    return false;
  }
  if (options.trg_lang != trg_language) {
    LOG(ERROR) << "FAIL decoder options trg lang not OK.";
    return false;
  }
  // Splitting at the colons makes the replacement work on whole names: "upp:b2a:lc" becomes
  // "upp_noseg:b2a:lc", and a name that merely begins with "upp" is left alone. A plain text
  // replacement would turn "upp_noseg" into "upp_noseg_noseg".
  if (state.decoder_options_version == kDecoderOptionsVersionUppNoseg) {
    for (auto& [mode, mode_options] : options.modes) {
      std::vector<std::string> names = absl::StrSplit(mode_options.preproc_todo, ':');
      for (std::string& name : names) {
        if (name == "upp") name = "upp_noseg";
      }
      mode_options.preproc_todo = absl::StrJoin(names, ":");
    }
  } else if (state.decoder_options_version != kDecoderOptionsVersionAsWritten) {
    LOG(ERROR) << "Invalid decoder options version.";
  }
  // Only the fields that come from the package are handed over. The language model in the options
  // is not one of them; the caller sets it afterwards.
  output->src_lang = options.src_lang;
  output->trg_lang = options.trg_lang;
  output->modes = std::move(options.modes);
  return true;
}

// Parses the model into a temporary message and drops it, so the state does not change and only
// the verdict remains. The cast to int loses nothing, because SortCompoundSplitterModel accepts
// only sizes that fit a non-negative int32_t.
bool CompoundSplitterModelSanityCheck(const MergedDictState& state) {
  nlp::CompoundVocabularies vocabularies;
  const bool parsed = vocabularies.ParseFromArray(state.compound_splitter_model_data,
                                                  static_cast<int>(state.compound_splitter_model_size));
  if (!parsed) LOG(WARNING) << "Failed to parse compound vocabularies protocol buffer";
  return parsed;
}

// Everything is built in the order of its dependencies: segments, languages, decoder options,
// preprocessor, decoders, neural path, then rules and tables. When false is returned, the state
// may be partly filled and must not be used for translating. Optional parts log their trouble and
// let the load continue.
bool InitAndCrosscheckLoadedDict(MergedDictState* state) {
  ResetPaths(state);
  if (!CheckAndSortSegments(state)) return false;

  // Models are optional, so a null pointer means "not in the package" and skips the check. This
  // has to precede the decoder options, which receive the model built here.
  if (state->lm_data != nullptr && !LangModelSanityCheck(state)) {
    LOG(ERROR) << "LM check failed.";
    return false;
  }
  if (state->reorder_model_data != nullptr && !ReorderModelSanityCheck(*state)) {
    LOG(ERROR) << "FAIL Reorder model check not OK.";
    return false;
  }

  absl::StatusOr<i18n::languages::Language> src_language =
      DictionaryUtil::MergedDictLangToI18nLang(state->src_lang);
  // The return for a bad source code waits until the target code has been looked at as well, so
  // that the log names both when both are wrong.
  if (!src_language.ok()) LOG(ERROR) << "FAIL LoadedDict wrong srccode.";
  absl::StatusOr<i18n::languages::Language> trg_language =
      DictionaryUtil::MergedDictLangToI18nLang(state->trg_lang);
  if (!trg_language.ok()) {
    LOG(ERROR) << "FAIL LoadedDict wrong targcode.";
    return false;
  }
  if (!src_language.ok()) return false;
  // Set before the options are checked and the spec is built, since both steps use these
  // languages.
  state->src_language = *src_language;
  state->trg_language = *trg_language;

  if (state->decoder_options_data != nullptr) {
    if (!DecoderOptionsSanityCheck(*state, state->src_language, state->trg_language,
                                   &state->decoder_options)) {
      LOG(ERROR) << "Decoder options check failed.";
      return false;
    }
    // Shared with the state, so the model lives as long as either of them holds it. It is null
    // when the package has no language model, and CheckDecoderOptions then receives a null pointer
    // and decides whether the options can work without one.
    state->decoder_options.lm = state->offline_lm;
    // Decoders must be able to search with these options and this model.
    const absl::Status usable = CheckDecoderOptions(state->decoder_options, state->offline_lm.get());
    if (!usable.ok()) {
      LOG(ERROR) << "Decoder options check failed: " << usable;
      return false;
    }
    // From here on the package counts as one with a phrase-based path. The flag switches on the
    // to-do check, the decoders, the fallback rules and the target word classes below, and
    // ReloadRapidResponseRules reads it too.
    state->is_pbmt_supported = true;
  }

  // Must come before the preprocessor is created: the spec refers to components by name, and they
  // have to be registered by then.
  RegisterComponentsNamedBySpecs();
  absl::StatusOr<std::string> spec = BuildPreprocessorSpec(state);
  if (!spec.ok()) {
    LOG(ERROR) << "FAIL Reorder model not usable: " << spec.status();
    return false;
  }
  VLOG(1) << "Creating EPP with spec: " << *spec;
  nlp::ExtendedPreprocSpec preprocessor_spec;
  preprocessor_spec.preproc_spec = *std::move(spec);
  absl::StatusOr<std::unique_ptr<nlp::ExtendedPreprocessor>> preprocessor =
      nlp::ExtendedPreprocessor::Create(preprocessor_spec, /*use_shared_factory=*/false);
  if (!preprocessor.ok()) {
    LOG(ERROR) << "FAIL preprocessor not created: " << preprocessor.status();
    return false;
  }
  // Stored before the neural path is set up, because InitializeFirstGenerationPath validates its
  // own to-do against this preprocessor. It is created for every package, also for one without
  // decoder options.
  state->extended_preprocessor = *std::move(preprocessor);

  if (state->is_pbmt_supported) {
    // The decoders preprocess with the TEXT mode's to-do: every name in it
    // must be a component of the preprocessor.
    const absl::Status todo = state->extended_preprocessor->ValidateTodo(
        state->decoder_options.modes.at(tavik::TEXT).preproc_todo);
    if (!todo.ok()) {
      LOG(ERROR) << "Decoder options check failed: " << todo;
      return false;
    }
  }

  const std::shared_ptr<const PhraseBasedBackend> backend = GetPhraseBasedBackend();
  // A missing backend is acceptable as long as the package has no decoder options. A purely neural
  // package loads without one, and only the phrase-based path below insists on it.
  if (backend != nullptr) state->text_processing = backend->GetTextProcessing();
  if (state->is_pbmt_supported) {
    if (backend == nullptr) {
      LOG(ERROR) << "FAIL no phrase-based decoder is available.";
      return false;
    }
    // Every slot gets a decoder of its own, all made from the same options. One that cannot be
    // created ends the load, so a successful load leaves no slot empty.
    for (std::unique_ptr<PhraseBasedDecoder>& slot : state->pbmt_decoders) {
      absl::StatusOr<std::unique_ptr<PhraseBasedDecoder>> decoder =
          backend->CreateDecoder(state->decoder_options);
      if (!decoder.ok()) {
        LOG(ERROR) << "FAIL phrase-based decoder not created: " << decoder.status();
        return false;
      }
      slot = *std::move(decoder);
    }
  }

  // False comes only from a first-generation model that is incomplete or unusable. Trouble with a
  // second-generation package leaves the translator null and still returns true, which the last
  // check of this function takes into account.
  if (!InitializeNeuralPath(state)) return false;

  // The fallback rules lead to the phrase-based path, so they are read only where that path
  // exists.
  if (state->is_pbmt_supported) {
    const absl::Status status = InitializeFallbacktoPb(state);
    if (!status.ok()) {
      LOG(ERROR) << "Failed to initialize fallback to pb: " << status;
      return false;
    }
  }
  if (state->is_pbmt_supported) InitializeTargetWordClasses(state);
  // Word cases are read for both languages whatever path translates, while the word classes above
  // are tied to the phrase-based one.
  InitializeSourceWordCases(state);
  InitializeTargetWordCases(state);
  // Having no lexicon package is normal, but one that is given and does not load ends the load.
  // This is stricter than the treatment of the word tables and romanizers.
  if (HasFiles(state->lexicon_package)) {
    const absl::Status status = InitializeOfflineDictionary(state);
    if (!status.ok()) {
      LOG(ERROR) << "Failed to initialize dictionary: " << status;
      return false;
    }
  }
  // An error here means that the rules could not be read. Rules that were read but do not parse
  // are logged inside and come back as OK.
  if (absl::Status status = InitializeSTTRapidResponse(state); !status.ok()) {
    LOG(WARNING) << status;
    return false;
  }
  InitializeTranslitModels(state);
  // One Chinese side is enough, whether it is the source or the target.
  if (tavik::IsChinese(state->src_lang) || tavik::IsChinese(state->trg_lang)) {
    state->c2c_converter = MakeChineseScriptConverter();
  }
  // A loaded lexicon makes up for missing encodings or words in the segments, so completeness is
  // demanded only without one. The lexicon step above must therefore have run already.
  if (state->offline_dictionary == nullptr && !CheckDictionaryComplete(*state)) return false;

  // Without decoder options and without a neural path nothing but the rule
  // answers could translate a sentence.
  if (!state->is_pbmt_supported && !HasNeuralPath(*state)) {
    LOG(ERROR) << "FAIL LoadedDict has no translation path: neither decoder options nor a "
                  "neural model.";
    return false;
  }
  return true;
}

// Three outcomes need telling apart: a read error is returned, an empty result means there are no
// rules and is OK, and unusable rules are logged and also OK. The old rules are not cleared here,
// so both callers reset fallback_to_pb first.
absl::Status InitializeFallbacktoPb(MergedDictState* state) {
  absl::StatusOr<std::vector<uint8_t>> bytes =
      ReadRapidResponseData(state->fallback_to_pb_file, state->dict_package,
                            RuleFileName(kFallbackToPBFilePrefix, *state));
  if (!bytes.ok()) return bytes.status();
  if (bytes->empty()) return absl::OkStatus();
  absl::StatusOr<std::unique_ptr<offline::FallbackToPB>> rules = offline::FallbackToPB::Create(
      absl::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!rules.ok()) {
    // Rule files come from the remote configuration: a bad one leaves the
    // pair without fallback rules, not without translations.
    LOG(ERROR) << "Fallback rules not used: " << rules.status();
    return absl::OkStatus();
  }
  state->fallback_to_pb = *std::move(rules);
  return absl::OkStatus();
}

namespace {

// The package's word table `stem` + `text_suffix`, as a `Table`
// (WordClasses, WordCases), or null. Its prebuilt index, `stem` +
// `index_suffix`, is read in its place where the package has it: checking
// it reads no lines of text. Either file is mapped, not read: one too large
// is refused before its bytes are read. `what` names the table in the log.
template <typename Table>
std::unique_ptr<const Table> ReadWordTable(const MergedDictState& state, const std::string& stem,
                                           const char* index_suffix, const char* text_suffix,
                                           absl::string_view what) {
  // The index is tried first, and the text only when no index file is located. An index that is
  // present but unusable does not lead to the text file: the function then returns null, just as
  // for a bad text file.
  for (const char* suffix : {index_suffix, text_suffix}) {
    const std::string name = stem + suffix;
    const std::string location = RapidResponseDataLocation("", state.dict_package, name);
    if (location.empty()) continue;
    // Wrapped in a lambda so that a file that cannot be opened and a table that cannot be read end
    // in the same result, handled in one place below.
    absl::StatusOr<Table> table = [&location, suffix,
                                   index_suffix]() -> absl::StatusOr<Table> {
      absl::StatusOr<std::shared_ptr<const offline::vaultra::FileHandle>> file =
          offline::vaultra::FileHandle::Create(location);
      if (!file.ok()) return file.status();
      // Compares pointers, not characters. That works because `suffix` is taken from the list of
      // these same two pointers.
      if (suffix == index_suffix) return Table::ReadIndex(*std::move(file));
      // ReadIndex receives the file itself, whereas Parse gets only a view of it. This function's
      // hold on the file ends with the return, so a table made by Parse must not keep the view.
      return Table::Parse(absl::string_view((*file)->data(), (*file)->length()));
    }();
    if (!table.ok()) {
      // The table is optional: the package translates as one without it.
      LOG(WARNING) << what << " not used: " << name << ": " << table.status();
      return nullptr;
    }
    return std::make_unique<const Table>(*std::move(table));
  }
  // Not a warning, because a package without the table is normal.
  VLOG(1) << "No " << absl::AsciiStrToLower(what) << " in the package: " << stem << text_suffix;
  return nullptr;
}

// The package's table of how the text of `language` writes its words (see
// InitializeSourceWordCases).
std::unique_ptr<const WordCases> ReadWordCases(const MergedDictState& state,
                                               const std::string& language) {
  // The file is named after the converted language name, not the code in the state. Both sides use
  // the same naming, so the table depends on the language alone and not on the direction.
  return ReadWordTable<WordCases>(
      state, absl::StrCat(kWordCasesFilePrefix, tavik::GetDLCNameForTavikLang(language)),
      kWordCaseIndexFileSuffix, kWordCasesFileSuffix, "Word cases");
}

}  // namespace

void InitializeTargetWordClasses(MergedDictState* state) {
  // Released before the new table is read, so that a reload does not hold both in memory at once.
  // It also leaves null behind when the new package has no table.
  state->target_word_classes.reset();
  state->target_word_classes = ReadWordTable<WordClasses>(
      *state, absl::StrCat(kWordClassesFilePrefix, tavik::GetDLCNameForTavikLang(state->trg_lang)),
      kWordClassIndexFileSuffix, kWordClassesFileSuffix, "Word classes");
}

void InitializeSourceWordCases(MergedDictState* state) {
  state->source_word_cases.reset();
  state->source_word_cases = ReadWordCases(*state, state->src_lang);
}

void InitializeTargetWordCases(MergedDictState* state) {
  state->target_word_cases.reset();
  state->target_word_cases = ReadWordCases(*state, state->trg_lang);
}

// A directory has precedence over a file map. The first form hands the dictionary a path to open,
// the second an already opened file, since a URI cannot be joined with a file name.
absl::Status InitializeOfflineDictionary(MergedDictState* state) {
  const PackageFileInfo& package = state->lexicon_package;
  absl::StatusOr<std::unique_ptr<offline::dictionary::Dictionary>> dictionary;
  if (!package.path.empty()) {
    dictionary = offline::dictionary::Dictionary::Create(
        state->src_lang, state->trg_lang, JoinPath(package.path, kOfflineDictionaryBaseFileName));
  } else if (!package.file_uri_map.empty()) {
    // A map without the dictionary file passes an empty location on, and opening it decides the
    // outcome.
    const auto entry = package.file_uri_map.find(kOfflineDictionaryBaseFileName);
    auto handle = offline::vaultra::FileHandle::Create(
        entry == package.file_uri_map.end() ? "" : entry->second);
    if (!handle.ok()) return handle.status();
    dictionary =
        offline::dictionary::Dictionary::Create(state->src_lang, state->trg_lang, *std::move(handle));
  } else {
    // InitAndCrosscheckLoadedDict does not get here, as it asks HasFiles first. The error covers
    // callers that do not.
    return absl::InternalError("Nothing to load in STT and lexicon dictionary.");
  }
  if (!dictionary.ok()) return dictionary.status();
  // Set as the last step, so a failure leaves the pointer as it was. When it is not null, the load
  // no longer requires complete word segments.
  state->offline_dictionary = MakeLexiconLookup(*std::move(dictionary));
  return absl::OkStatus();
}

absl::Status InitializeSTTRapidResponse(MergedDictState* state) {
  // The rules are looked for in the lexicon package when there is one and in the dictionary
  // package otherwise. The two are not combined: rules lying in the dictionary package are not
  // consulted once a lexicon package has files.
  const PackageFileInfo& package =
      HasFiles(state->lexicon_package) ? state->lexicon_package : state->dict_package;
  absl::StatusOr<std::vector<uint8_t>> bytes = ReadRapidResponseData(
      state->stt_rapid_response_file, package, RuleFileName(kSTTRapidResponseFilePrefix, *state));
  if (!bytes.ok()) return bytes.status();
  // Empty means there are no rules for this pair. The pointer stays null, since the callers have
  // reset it, and null is the normal state of a pair without rules.
  if (bytes->empty()) return absl::OkStatus();
  absl::StatusOr<std::unique_ptr<offline::STTRapidResponse>> rules =
      offline::STTRapidResponse::Create(
          absl::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!rules.ok()) {
    LOG(ERROR) << "STT rapid-response rules not used: " << rules.status();
    return absl::OkStatus();
  }
  state->stt_rapid_response = *std::move(rules);
  return absl::OkStatus();
}

void InitializeTranslitModels(MergedDictState* state) {
  // Holds references and pointers into the state, so the loop writes its results straight to the
  // fields of each side. Source and target thus get the same treatment, and a failure on one side
  // does not keep the other from loading.
  const struct {
    const std::string& code;
    const std::string& rule_file;
    const PackageFileInfo& package;
    std::unique_ptr<const translit::api::TranslitModel>* model;
    std::string* error;
  } sides[] = {
      {state->src_lang, state->src_translit_rapid_response_file, state->src_translit_package,
       &state->src_translit_model, &state->src_translit_error},
      {state->trg_lang, state->trg_translit_rapid_response_file, state->trg_translit_package,
       &state->trg_translit_model, &state->trg_translit_error},
  };
  for (const auto& side : sides) {
    side.model->reset();
    side.error->clear();
    // The error text is filled only on a real failure. A null model with an empty text means that
    // no romanizer was there to load, and a null model with a text means that one was there and
    // did not load.
    const absl::Status status =
        InitializeTranslitModel(side.code, side.rule_file, side.package, side.model);
    if (status.ok()) continue;
    // Translations never apply a romanizer: one that does not load leaves
    // its language without romanizations, not the pair without translations.
    LOG(WARNING) << "Romanizer of " << side.code
                 << " not loaded; the pair translates without it: " << status;
    *side.error = absl::StrCat("The romanizer of ", side.code,
                               " in the language package does not load: no romanization of ",
                               side.code, ".");
  }
}

namespace {

// A view without a copy. The bytes behind it must outlive every use of the result.
absl::string_view Bytes(const uint8_t* data, uint64_t size) {
  return absl::string_view(reinterpret_cast<const char*>(data), size);
}

// The first-generation decoder of the package, its rules and its to-do.
bool InitializeFirstGenerationPath(MergedDictState* state) {
  // A graph needs its WordPiece model, decoder options and both
  // vocabularies; a package without them is damaged.
  const std::pair<const uint8_t*, const char*> required[] = {
      {state->src_wpm_model_data, "source WordPiece model"},
      {state->nmt_decoder_options_data, "first-generation decoder options"},
      {state->src_wpm_vocab_data, "source WordPiece vocabulary"},
      {state->trg_wpm_vocab_data, "target WordPiece vocabulary"},
  };
  // The first missing part is named in the log and ends the load. The graph itself is not in the
  // list, because InitializeNeuralPath comes here only when it is present.
  for (const auto& [data, what] : required) {
    if (data == nullptr) {
      LOG(ERROR) << "FAIL LoadedDict neural graph without its " << what << ".";
      return false;
    }
  }
  nlp::NMTDecoderOptions& options = state->nmt_decoder_options;
  // ParseFromArray takes an int. The size is tested first, as a larger one could turn negative in
  // the cast.
  if (state->nmt_decoder_options_size > static_cast<uint64_t>(INT_MAX) ||
      !options.ParseFromArray(state->nmt_decoder_options_data,
                              static_cast<int>(state->nmt_decoder_options_size))) {
    LOG(ERROR) << "FAIL to parse NMT decoder options.";
    return false;
  }
  // The options carry the language as a bare number, which need not be a member of the
  // enumeration. It is refused here, before the decoder is built from the options.
  if (!i18n::languages::Language_IsValid(options.preproc_language())) {
    LOG(ERROR) << "FAIL NMT decoder options: unknown preprocessing language "
               << options.preproc_language() << ".";
    return false;
  }
  // Every name of the to-do must be a component of the preprocessor, or
  // every sentence would fail its preprocessing.
  const absl::Status todo = state->extended_preprocessor->ValidateTodo(options.preproc_todo());
  if (!todo.ok()) {
    LOG(ERROR) << "FAIL NMT decoder options: " << todo;
    return false;
  }
  absl::StatusOr<std::unique_ptr<vesk_nmt::OfflineBatchDecoderEigen>> decoder =
      vesk_nmt::CreateOfflineBatchDecoder(
          options, Bytes(state->nmt_graph_data, state->nmt_graph_size),
          Bytes(state->src_wpm_vocab_data, state->src_wpm_vocab_size),
          Bytes(state->trg_wpm_vocab_data, state->trg_wpm_vocab_size));
  if (!decoder.ok()) {
    LOG(ERROR) << "FAIL NMT decoder not created: " << decoder.status();
    return false;
  }
  // Set only once the decoder exists, so a timestamp does not appear for a model that failed to
  // load.
  state->nmt_model_timestamp = options.model_timestamp();
  state->nmt_v1_decoder = MakeFirstGenerationPath(*std::move(decoder));
  // As with the other rules, content that does not parse is tolerated inside. Only rules that
  // cannot be read make this path, and with it the load, fail.
  const absl::Status rules = InitializeNMTRapidResponse(state);
  if (!rules.ok()) {
    LOG(ERROR) << "Failed to initialize NMT rapid response: " << rules;
    return false;
  }
  LOG(INFO) << "First-generation neural model loaded.";
  return true;
}

}  // namespace

bool InitializeNeuralPath(MergedDictState* state) {
  // A graph inside the dictionary package has precedence, and a separate neural package is then
  // not looked at. Its result is final: a damaged first-generation model is not replaced by the
  // second generation.
  if (state->nmt_graph_data != nullptr) return InitializeFirstGenerationPath(state);
  const absl::Status exists =
      offline::vaultra::FileUtils::GetInstance().Exists(state->nmt_package.path);
  // The path may be absent when the package comes as a file map, so only the lack of both means
  // that there is no model.
  if (!exists.ok() && state->nmt_package.file_uri_map.empty()) {
    // The neural model is optional: a package without one is a normal one.
    VLOG(1) << state->nmt_package.path << " not found: " << exists;
    VLOG(1) << "vaultra file uri map is empty.";
    return true;
  }
  const absl::Status status = InitializeOfflineTranslator(state);
  // This status stands for "this engine cannot run such packages", for instance when no translator
  // factory is available. It is kept apart from a damaged model and logged only as a warning.
  if (absl::IsUnimplemented(status)) {
    LOG(WARNING) << "The neural model package "
                 << (exists.ok() ? state->nmt_package.path : "of the file map")
                 << " is not supported by this engine; loading without the neural path.";
    return true;
  }
  if (!status.ok()) {
    // The neural model is optional: a package whose model cannot be used (a
    // damaged download) translates on its other paths, and since it then
    // loads, this is logged once, not at every call.
    LOG(ERROR) << "Failed to initialize V2 translator: " << status
               << "; loading without the neural path.";
    state->offline_translator.reset();
  }
  return true;
}

// Exchanges the rules without touching the models or decoders. Every set is cleared and read anew,
// and an error in one does not stop the others. The caller receives the first error, while the
// remaining sets may have loaded.
absl::Status ReloadRapidResponseRules(MergedDictState* state) {
  absl::Status first_error;
  auto note = [&first_error](absl::Status status) {
    if (first_error.ok()) first_error = std::move(status);
  };
  // Cleared even without a phrase-based path, so that no old rules can survive the reload.
  state->fallback_to_pb.reset();
  if (state->is_pbmt_supported) note(InitializeFallbacktoPb(state));
  state->stt_rapid_response.reset();
  note(InitializeSTTRapidResponse(state));
  state->nmt_rapid_response.reset();
  // The two generations keep their rules in different places: those of the first lie in the state,
  // while those of the second are handed to the translator. The first decoder is asked first, in
  // line with its precedence at loading.
  if (state->nmt_v1_decoder != nullptr) {
    note(InitializeNMTRapidResponse(state));
  } else if (state->offline_translator != nullptr) {
    absl::StatusOr<std::vector<uint8_t>> rules =
        ReadRapidResponseData(state->nmt_rapid_response_file, state->nmt_package,
                              RuleFileName(kNMTRapidResponseFilePrefix, *state));
    if (!rules.ok()) note(rules.status());
    // Rules that could not be read are replaced by empty ones instead of leaving the previous set
    // active. The view refers to the local buffer and is valid only during this call.
    note(state->offline_translator->SetRapidResponseRules(
        rules.ok() ? Bytes(rules->data(), rules->size()) : absl::string_view()));
  }
  return first_error;
}

absl::Status InitializeNMTRapidResponse(MergedDictState* state) {
  // The rules are looked for in the neural package, even though a first-generation graph comes
  // from the dictionary package. A file set in the state is passed along as well.
  absl::StatusOr<std::vector<uint8_t>> bytes =
      ReadRapidResponseData(state->nmt_rapid_response_file, state->nmt_package,
                            RuleFileName(kNMTRapidResponseFilePrefix, *state));
  if (!bytes.ok()) return bytes.status();
  if (bytes->empty()) return absl::OkStatus();
  absl::StatusOr<std::unique_ptr<offline::NMTRapidResponse>> rules =
      offline::NMTRapidResponse::Create(Bytes(bytes->data(), bytes->size()),
                                        /*skip_spaces=*/true);
  if (!rules.ok()) {
    // Like the other rule files: a bad one leaves the path without rules.
    LOG(ERROR) << "Neural rapid-response rules not used: " << rules.status();
    return absl::OkStatus();
  }
  state->nmt_rapid_response = *std::move(rules);
  return absl::OkStatus();
}

// Collects everything the factory needs in one object and sets the translator only at the very
// end. Any error on the way leaves offline_translator as it was, and InitializeNeuralPath turns
// the error into a load without this path.
absl::Status InitializeOfflineTranslator(MergedDictState* state) {
  const std::shared_ptr<const OfflineTranslatorFactory> factory = GetOfflineTranslatorFactory();
  if (factory == nullptr) {
    return absl::UnimplementedError(
        "No offline translator is available for neural model packages.");
  }
  const PackageFileInfo& package = state->nmt_package;
  constexpr char kModelSpec[] = "translation_model.pb";
  constexpr char kProcessorSpec[] = "processor_spec.pb";
  const std::string rules_name = RuleFileName(kNMTRapidResponseFilePrefix, *state);
  // A name missing from the map yields an empty location, so the opening below reports the problem
  // in the usual way.
  auto entry = [&package](absl::string_view name) {
    const auto it = package.file_uri_map.find(std::string(name));
    return it == package.file_uri_map.end() ? std::string() : it->second;
  };
  // Decides the form for all files of the package at once: either all of them come from the
  // directory or all of them from the map.
  const bool in_directory = !package.path.empty();
  OfflineTranslatorFiles files;
  auto model = offline::vaultra::FileHandle::Create(
      in_directory ? JoinPath(package.path, kModelSpec) : entry(kModelSpec));
  if (!model.ok()) return model.status();
  files.model_spec = *std::move(model);
  auto processor = offline::vaultra::FileHandle::Create(
      in_directory ? JoinPath(package.path, kProcessorSpec) : entry(kProcessorSpec));
  if (!processor.ok()) return processor.status();
  files.processor_spec = *std::move(processor);
  // Read here and handed over as bytes, so that the translator has them from the start.
  // ReloadRapidResponseRules later replaces them through SetRapidResponseRules.
  absl::StatusOr<std::vector<uint8_t>> rules =
      ReadRapidResponseData(state->nmt_rapid_response_file, package, rules_name);
  if (!rules.ok()) return rules.status();
  files.rapid_response_rules.assign(rules->begin(), rules->end());
  if (in_directory) {
    files.model_dir = package.path;
  } else {
    for (const auto& [name, uri] : package.file_uri_map) {
      // These three were opened or read above. All others are passed on under their own names, and
      // one that cannot be opened refuses the whole package.
      if (name == kModelSpec || name == kProcessorSpec || name == rules_name) continue;
      // The translator finds its files by the names its settings files give; a name
      // that is not a plain file name could reach outside the package.
      if (!IsBaseFileName(name)) {
        return absl::InvalidArgumentError(
            absl::StrCat("The neural model package names a file \"", name,
                         "\" that is not a plain file name."));
      }
      auto handle = offline::vaultra::FileHandle::Create(uri);
      if (!handle.ok()) return handle.status();
      files.resources[name] = *std::move(handle);
    }
  }
  absl::StatusOr<std::unique_ptr<OfflineTranslator>> translator = factory->Create(files);
  if (!translator.ok()) return translator.status();
  state->offline_translator = MakeSecondGenerationPath(*std::move(translator));
  return absl::OkStatus();
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
