/*
 * Turns a source word into a lexicon and a text into its romanization. GetLexicon finds the word's
 * number, takes the target of its translation and follows it through n-gram defaults until it
 * reaches a phrase segment, whose options AddPhraseEntries splits into phrase text and labels; a
 * step that fails returns with the lexicon empty. GetLexiconFromOfflineDictionary takes its
 * entries from the bilingual lexicon held by the state and doesn't fall back to the phrase path,
 * so choosing between the two is left to the caller.
 */
#include "translating/native_app/dictionary/mergeddictlexicon.h"

#include <glog/logging.h>

#include <set>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/mergeddictencoding.h"
#include "translating/native_app/dictionary/mergeddictlookup.h"
#include "translating/native_app/dictionary/mergeddictpaths.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

constexpr char kPosPrefix[] = "_pos_";
constexpr char kUnknownPos[] = "_pos_unknown_pos_";
// Lexicon entries that are whole-sentence answers, not word translations.
constexpr char kHumanQualityLabel[] = "human_quality";
// What separates the words a romanizer reads whole.
constexpr char kWordSeparators[] = " \t\n\r\f\v";

// Called just where text has to be converted, so a pair without Chinese may leave the converter
// null. CHECK stays active in optimized builds.
const ChineseScriptConverter& Converter(const MergedDictState& state) {
  CHECK(state.c2c_converter != nullptr) << "mergeddictstate.c2c_converter.has_value()";
  return *state.c2c_converter;
}

// The bilingual lexicon file of the package, as the state holds it.
class OfflineDictionaryLookup : public LexiconLookup {
 public:
  // Takes over the dictionary, which must not be null: the forwarding calls below use it
  // unchecked.
  explicit OfflineDictionaryLookup(std::unique_ptr<offline::dictionary::Dictionary> dictionary)
      : dictionary_(std::move(dictionary)) {}
  absl::string_view GetSourceLanguage() const override {
    return dictionary_->GetSourceLanguage();
  }
  absl::StatusOr<absl::flat_hash_map<std::string, std::vector<std::string>>> Lookup(
      absl::string_view text) const override {
    return dictionary_->Lookup(text);
  }
  absl::StatusOr<std::string> GetBuildDate() const override {
    return dictionary_->GetBuildDate();
  }

 private:
  std::unique_ptr<offline::dictionary::Dictionary> dictionary_;
};

// Adds the labelled phrases of each option: target words up to a 0 slot,
// then one entry per part-of-speech word after it.
void AddPhraseEntries(const MergedDictState& state, const std::vector<PhraseOption>& options,
                      bool traditional, Lexicon* lexicon) {
  // Each option starts afresh. [small house 0 _pos_noun_ _pos_unknown_pos_] builds "small house"
  // from slots 0 and 1, turns to labels at slot 2 and adds an entry for each of slots 3 and 4. An
  // option without such a 0 adds nothing.
  for (const PhraseOption& option : options) {
    std::string phrase;
    bool labels = false;
    // True from the start when no conversion is wanted, so the converter isn't asked for and may
    // be null.
    bool converted = !traditional;
    for (size_t slot = 0; slot < option.words.size(); ++slot) {
      const uint32_t word = option.words[slot];
      if (word == 0) {
        // A 0 in the first slot has no phrase before it and doesn't start the labels; further
        // zeros between labels are skipped.
        labels = labels || slot > 0;
        continue;
      }
      if (!labels) {
        if (!phrase.empty()) phrase += ' ';
        phrase += TargNumToUTF8(state, word);
        continue;
      }
      // The phrase is complete at its first label and is converted there once; later labels reuse
      // the converted text.
      if (!converted) {
        Converter(state).ConvertString(&phrase, ChineseScriptDirection::kSimplifiedToTraditional);
        converted = true;
      }
      lexicon->emplace(StripPos(TargNumToUTF8(state, word)), phrase);
    }
  }
}

// The bit position of record `number` in a run, or none when it cannot be a
// position of the segment's data.
absl::optional<uint32_t> RecordPosition(const SideTableEntry& run, uint32_t number) {
  // The subtraction below is unsigned and would wrap for a number before the run.
  if (number < run.num) return absl::nullopt;
  // Computed in 64 bits because the result can pass 32. With run.num 10, run.off 100 and run.wid
  // 20, number 13 is at 100 + 3 * 20 = 160.
  const uint64_t position = run.off + uint64_t{number - run.num} * run.wid;
  if (position > UINT32_MAX) return absl::nullopt;
  return static_cast<uint32_t>(position);
}

}  // namespace

std::string PreprocessAndTransliterateWithTranslitModel(const MergedDictState& state,
                                                        absl::string_view text,
                                                        absl::string_view language_code,
                                                        const translit::api::TranslitModel& model) {
  std::string copy(text);
  if (tavik::IsChinese(language_code)) {
    Converter(state).ConvertString(&copy, ChineseScriptDirection::kTraditionalToSimplified);
  }
  std::string result;
  // The pieces are views into copy, so copy must not change until the loop ends.
  for (absl::string_view word :
       absl::StrSplit(copy, absl::ByAnyChar(kWordSeparators), absl::SkipEmpty())) {
    if (!result.empty()) result += ' ';
    result += model.GetTransliteration(word);
  }
  return result;
}

std::unique_ptr<LexiconLookup> MakeLexiconLookup(
    std::unique_ptr<offline::dictionary::Dictionary> dictionary) {
  return std::make_unique<OfflineDictionaryLookup>(std::move(dictionary));
}

Lexicon GetLexiconFromOfflineDictionary(absl::string_view text, const MergedDictState& state) {
  Lexicon lexicon;
  if (state.offline_dictionary == nullptr) return lexicon;
  // Converts to the script of the lexicon's own source language, not that of the request, so
  // simplified text can find traditional entries.
  const auto entries = state.offline_dictionary->Lookup(
          PreprocessWithC2C(text, state.offline_dictionary->GetSourceLanguage(), state));
  if (!entries.ok()) {
    LOG(ERROR) << entries.status();
    return lexicon;
  }
  // The hash map yields labels in no fixed order. The result is stable all the same, since the
  // multimap sorts by label and the entries of one label come from a single vector.
  for (const auto& [label, translations] : *entries) {
    if (label == kHumanQualityLabel) continue;
    for (const std::string& translation : translations) lexicon.emplace(label, translation);
  }
  return lexicon;
}

void GetLexicon(const MergedDictState& state, absl::string_view text,
                absl::string_view target_code, Lexicon* lexicon) {
  // Cleared before any return, so old entries can't pass for an answer.
  lexicon->clear();
  const bool traditional = tavik::IsChineseTraditional(target_code);
  if (state.src_encoding == nullptr) return;  // nothing loaded
  EncodingSegmentAnchor source_encoding;
  EncodingSegmentToAnchor(state.src_encoding, &source_encoding);
  const uint32_t source = LookupSrc(state, UTF8ToInternal(source_encoding, text));
  // Numbers 0 and 1 are no dictionary words.
  if (source <= 1) return;
  // Drops the cost bits. What remains is a number in a range shared by words, phrases and n-grams;
  // the segment that contains it tells which it is.
  uint32_t number = PackedTarget(GetTransTarget(state, source));
  // The n-gram entries passed: a chain that returns to one never ends.
  std::set<uint32_t> passed;
  for (;;) {
    const uint8_t* segment = FindContainingSegment(state.trg_segments, number);
    if (segment == nullptr) return;
    const uint32_t type = SegmentTypeOf(segment);
    GenericSegmentAnchor view;
    GenericSegToAnchor(segment, &view);
    if (IsNgramSegmentType(type)) {
      // The number is recorded before the step is taken, so an entry whose default is itself is
      // caught on its second visit. As each step adds a new number, the loop has to end.
      if (!passed.insert(number).second) {
        LOG(WARNING) << "n-gram defaults of " << number << " form a cycle";
        return;
      }
      number = PackedTarget(GetNgramDefault(view, number));
      continue;
    }
    if (!IsPhraseSegmentType(type)) return;  // a single target word
    const absl::optional<SideTableEntry> run = SeekToNum(view, number);
    if (!run.has_value()) return;
    const absl::optional<uint32_t> position = RecordPosition(*run, number);
    if (!position.has_value()) return;
    // AddPhraseEntries reads the words of an option and not its cost, so the starting cost doesn't
    // matter.
    AddPhraseEntries(state,
                     ReadPhraseOptions(view.data, *position, run->wid, run->ex, view.bit_widths,
                                       /*first_cost=*/0),
                     traditional, lexicon);
    return;
  }
}

uint32_t GetNgramDefault(const GenericSegmentAnchor& segment, uint32_t number) {
  const absl::optional<SideTableEntry> run = SeekToNum(segment, number);
  if (!run.has_value()) return 0;
  const absl::optional<uint32_t> position = RecordPosition(*run, number);
  if (!position.has_value()) return 0;
  uint32_t widths[kNumBitWidths];
  UnpackBitWidths(segment.bit_widths, widths);
  uint32_t cursor = *position;
  // Read for its width alone: it moves the cursor to the default value behind it.
  GetFieldIncr(segment.data, &cursor, widths[0]);  // the entry's continuation count
  // The two parts of the value are read as one field, so their widths together may not exceed 32,
  // or the read gives 0.
  return GetFieldIncr(segment.data, &cursor, widths[1] + widths[2]);
}

std::string StripPos(absl::string_view word) {
  // Must come before the trimming, after which this word would no longer match and would end up as
  // unknown_pos.
  if (word == kUnknownPos) return std::string();
  while (absl::EndsWith(word, "_")) word.remove_suffix(1);
  // _pos_noun_ is _pos_noun by now and loses five characters to give noun. A bare _pos_ was
  // trimmed to _pos, no longer has the prefix and stays.
  if (word.size() > 4 && absl::StartsWith(word, kPosPrefix)) word.remove_prefix(5);
  return std::string(word);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
