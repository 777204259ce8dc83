// The splitter's process-wide tables, flags, character and word tests, and
// its entry points. The three strategies live in sentence_splitter_*.cc.

#include "translate/lib/sentence_splitter/sentence_splitter.h"

#include <atomic>
#include <utility>

#include <unicode/uchar.h>

#include "absl/flags/flag.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_enum_language_code_converter.h"
#include "i18n/utf8/utf8_conversion.h"
#include "i18n/utf8/utf8_string_utils.h"
#include "i18n/languages/language_util.h"
#include "nlp/nmt/data/language_util.h"
#include "re2/re2.h"
#include "translate/lib/sentence_splitter/abbreviation_list.h"
#include "util/status/status_proto_util.h"
#include "util/utf8/unilib.h"

namespace {
constexpr int32_t kDefaultLongSentenceLimit = 1000;
}  // namespace

ABSL_FLAG(int32_t, long_sentence_limit, kDefaultLongSentenceLimit,
          "Length in characters from which a sentence is too long: quotes and "
          "parentheses stop protecting sentence-end marks, and "
          "--force_breaking_long_sentences cuts it. Must be positive.");
ABSL_FLAG(bool, force_breaking_long_sentences, false,
          "Cut every sentence of at least --long_sentence_limit characters "
          "into pieces of that many characters.");
ABSL_FLAG(bool, break_sentence_inside_quotes_and_parentheses, false,
          "Let a sentence-end mark inside quotation marks or parentheses end "
          "a sentence.");
ABSL_FLAG(bool, avoid_break_after_ordinals, true,
          "A word of digits followed by a full stop never ends a sentence; "
          "when false, only in languages with ordinal periods or at the start "
          "of a sentence.");
ABSL_FLAG(bool, avoid_break_after_semicolon, false,
          "Semicolons do not end sentences (read once, when the splitter's "
          "tables are built).");
ABSL_RETIRED_FLAG(bool, delete_long_words_in_sentence_breaking, false,
                  "Retired; ignored.");
ABSL_RETIRED_FLAG(std::string, qxs_thai_sentence_breaking_strategy, "",
                  "Retired; ignored.");

namespace translate {
namespace sentence_splitter {

using ::i18n::languages::Language;

absl::flat_hash_map<std::string, std::unique_ptr<SentenceSplitter::Abbreviations>>*
    SentenceSplitter::abbreviations_ = nullptr;
const SentenceSplitter::CharacterTables* SentenceSplitter::characters_ =
    nullptr;
absl::once_flag SentenceSplitter::once_;

namespace {

// The abbreviations of each language value, looked up on the first question
// about that language rather than for all 183 values up front: kUnresolved
// until then, null for a language without abbreviations.
char unresolved_tag;
internal::LanguageAbbreviations* const kUnresolved =
    reinterpret_cast<internal::LanguageAbbreviations*>(&unresolved_tag);
std::atomic<internal::LanguageAbbreviations*>* abbreviations_by_language = nullptr;

// The two fields of a line of the abbreviation list (language code and
// abbreviation, between spaces or tabs); false for any other number.
bool TwoFields(absl::string_view line, absl::string_view* code, absl::string_view* word) {
  absl::string_view fields[2];
  int count = 0;
  const auto separator = [](char c) { return c == ' ' || c == '\t'; };
  for (size_t i = 0; i < line.size();) {
    if (separator(line[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && !separator(line[i])) ++i;
    if (count == 2) return false;
    fields[count++] = line.substr(start, i - start);
  }
  if (count != 2) return false;
  *code = fields[0];
  *word = fields[1];
  return true;
}

// The code points of well-formed UTF-8 text.
std::vector<int32_t> Codepoints(absl::string_view text) {
  std::vector<int32_t> code_points;
  while (!text.empty()) {
    char32 c;
    const int length = UniLib::DecodeStrict(text.data(), text.size(), &c);
    code_points.push_back(c);
    text.remove_prefix(length);
  }
  return code_points;
}

Language LanguageFromCode(absl::string_view code) {
  const i18n_identifiers::LanguageCode parsed =
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(code);
  return i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()
      .ToOtherBestMatch(parsed);
}

// Languages whose model code names another language, as the conversions
// give them (ModelCodeLanguageByConversion); every other language's names
// itself. Written out because the conversions build the language-code
// converters' tables, which take longer than a first split; the tables test
// checks every row and every other language against the conversions.
constexpr std::pair<Language, Language> kModelCodeLanguages[] = {
    {i18n::languages::LIMBU, i18n::languages::UNKNOWN_LANGUAGE},
    {i18n::languages::MOLDAVIAN, i18n::languages::ROMANIAN},
    {i18n::languages::PORTUGUESE, i18n::languages::PORTUGUESE_B},
    {i18n::languages::TWI, i18n::languages::AKAN},
};

// Languages whose normalized code is the list code of another language; the
// list files every other language under its own code.
constexpr std::pair<Language, const char*> kAbbreviationListCodes[] = {
    {i18n::languages::MOLDAVIAN, "ro"},
    {i18n::languages::PORTUGUESE_B, "pt"},
};

}  // namespace

namespace internal {

const char* AbbreviationListCode(Language language) {
  for (const auto& [from, code] : kAbbreviationListCodes) {
    if (from == language) return code;
  }
  return i18n::languages::LanguageCode(language);
}

Language ModelCodeLanguageByConversion(Language language) {
  return LanguageFromCode(nlp::nmt::data::NormalizeLanguageCode(language));
}

Language ModelCodeLanguage(Language language) {
  if (language < 0 || language >= i18n::languages::NUM_LANGUAGES) {
    return ModelCodeLanguageByConversion(language);
  }
  for (const auto& [from, to] : kModelCodeLanguages) {
    if (from == language) return to;
  }
  return language;
}

}  // namespace internal

// ------------------------------------------------------------------ tables

void SentenceSplitter::InitOnce() { absl::call_once(once_, &Init); }

void SentenceSplitter::Init() {
  abbreviations_ = new absl::flat_hash_map<std::string, std::unique_ptr<Abbreviations>>();
  // The list comes grouped by language: each run of a language's lines is
  // kept as one stretch of the list, under the list's code for the language
  // (the tables test checks that each is a known code and that a language's
  // list code finds the runs its normalized code would).
  absl::string_view run_code;
  Abbreviations* run_owner = nullptr;
  const char* run_begin = nullptr;
  const char* run_end = nullptr;
  const auto end_run = [&] {
    if (run_owner != nullptr) run_owner->runs.emplace_back(run_begin, run_end - run_begin);
  };
  for (absl::string_view line :
       absl::StrSplit(kAbbreviationList, '\n', absl::SkipEmpty())) {
    if (line[0] == '#') continue;
    absl::string_view raw_code, word;
    CHECK(TwoFields(line, &raw_code, &word))
        << "v.size() == 2: Could not parse '" << line << "'";
    if (run_owner == nullptr || raw_code != run_code) {
      end_run();
      run_code = raw_code;
      std::unique_ptr<Abbreviations>& owner = (*abbreviations_)[std::string(raw_code)];
      if (owner == nullptr) owner = std::make_unique<Abbreviations>();
      run_owner = owner.get();
      run_begin = line.data();
    }
    run_end = line.data() + line.size();
  }
  end_run();
  abbreviations_by_language =
      new std::atomic<Abbreviations*>[i18n::languages::NUM_LANGUAGES];
  for (int value = 0; value < i18n::languages::NUM_LANGUAGES; ++value) {
    abbreviations_by_language[value].store(
        i18n::languages::Language_IsValid(value) ? kUnresolved : nullptr,
        std::memory_order_relaxed);
  }
  InitializeSentenceEndMarkers();
}

void SentenceSplitter::InitializeSentenceEndMarkers() {
  const bool semicolons = !absl::GetFlag(FLAGS_avoid_break_after_semicolon);
  auto* tables = new CharacterTables();
  StringSet markers;
  for (const char* marker : {
           ".",             // FULL STOP
           "?",             // QUESTION MARK
           "!",             // EXCLAMATION MARK
       }) {
    markers.insert(marker);
  }
  if (semicolons) {
    for (const char* marker : {
             ";",             // SEMICOLON
             "\u1364",        // ETHIOPIC SEMICOLON
             "\u061B",        // ARABIC SEMICOLON
         }) {
      markers.insert(marker);
    }
  }
  for (const char* marker : {
           "\u0589",        // ARMENIAN FULL STOP
           "\u061F",        // ARABIC QUESTION MARK
           "\u06D4",        // ARABIC FULL STOP
           "\u104A",        // MYANMAR SIGN LITTLE SECTION
           "\u104B",        // MYANMAR SIGN SECTION
           "\u1362",        // ETHIOPIC FULL STOP
           "\u17D4",        // KHMER SIGN KHAN
           "\u17D5",        // KHMER SIGN BARIYOOSAN
           "\u2024",        // ONE DOT LEADER
           "\uFE52",        // SMALL FULL STOP
           "\uFF0E",        // FULLWIDTH FULL STOP
           "\u0F0D",        // TIBETAN MARK SHAD
           "\u0F0E",        // TIBETAN MARK NYIS SHAD
           "\u0F11",        // TIBETAN MARK RIN CHEN SPUNGS SHAD
           "\u0F0F",        // TIBETAN MARK TSHEG SHAD
           "\u0F10",        // TIBETAN MARK NYIS TSHEG SHAD
           "\u0F12",        // TIBETAN MARK RGYA GRAM SHAD
           "\u0964",        // DEVANAGARI DANDA
           "\u0965",        // DEVANAGARI DOUBLE DANDA
           "\u09F7",        // BENGALI CURRENCY NUMERATOR FOUR
           "\u1361\u1361",  // two ETHIOPIC WORDSPACE
           "\u1360",        // ETHIOPIC SECTION MARK
           "\u1367",        // ETHIOPIC QUESTION MARK
           "\u1368",        // ETHIOPIC PARAGRAPH SEPARATOR
           "\u1C7E",        // OL CHIKI PUNCTUATION MUCAAD
           "\u1C7F",        // OL CHIKI PUNCTUATION DOUBLE MUCAAD
           "\u0700",        // SYRIAC END OF PARAGRAPH
           "\u0701",        // SYRIAC SUPRALINEAR FULL STOP
           "\u0702",        // SYRIAC SUBLINEAR FULL STOP
           "\u07F9",        // NKO EXCLAMATION MARK
           "\uAA5E",        // CHAM PUNCTUATION DOUBLE DANDA
           "\u2CFE",        // COPTIC FULL STOP
           "\u10FB",        // GEORGIAN PARAGRAPH SEPARATOR
           "\uABEB",        // MEETEI MAYEK CHEIKHEI
           "\u166E",        // CANADIAN SYLLABICS FULL STOP
           "\uA8CE",        // SAURASHTRA DANDA
           "\uA8CF",        // SAURASHTRA DOUBLE DANDA
           "\u109F",        // MYANMAR SYMBOL SHAN EXCLAMATION
           "\uA60E",        // VAI FULL STOP
           "\uA60F",        // VAI QUESTION MARK
           "|",             // VERTICAL LINE
       }) {
    markers.insert(marker);
  }

  for (const std::string& marker : markers) {
    const std::vector<int32_t> code_points = Codepoints(marker);
    CHECK(code_points.size() == 1 || code_points.size() == 2) << marker;
    if (code_points.size() == 2) {
      tables->pairs.emplace_back(code_points[0], code_points[1]);
    } else if (code_points[0] < 0x80) {
      tables->ascii.set(code_points[0]);
    } else {
      tables->single.insert(code_points[0]);
    }
  }
  tables->ascii_word_ends = tables->ascii;
  tables->word_ends = tables->single;
  for (const auto& pair : tables->pairs) {
    if (pair.second < 0x80) {
      tables->ascii_word_ends.set(pair.second);
    } else {
      tables->word_ends.insert(pair.second);
    }
  }
  // The marks of single languages (see EndsSentence), closing quotes and
  // the bracket of citations.
  for (int32_t c : {':', '"', '\'', ']'}) tables->ascii_word_ends.set(c);
  for (int32_t c : {0x2026, 0x00BB, 0x201D}) tables->word_ends.insert(c);

  for (const char* marker : {
           "\u2024",  // ONE DOT LEADER
           "\uFE52",  // SMALL FULL STOP
           "\uFF0E",  // FULLWIDTH FULL STOP
           "\u3002",  // IDEOGRAPHIC FULL STOP
           "\u01C3",  // LATIN LETTER RETROFLEX CLICK
           "\u203C",  // DOUBLE EXCLAMATION MARK
           "\u00A1",  // INVERTED EXCLAMATION MARK
           "\uFE57",  // SMALL EXCLAMATION MARK
           "\uFF01",  // FULLWIDTH EXCLAMATION MARK
           "\u00BF",  // INVERTED QUESTION MARK
           "\u203D",  // INTERROBANG
           "\uFE56",  // SMALL QUESTION MARK
           "\uFF1F",  // FULLWIDTH QUESTION MARK
       }) {
    tables->chinese.insert(Codepoints(marker)[0]);
  }
  characters_ = tables;
}

// ------------------------------------------------------------------- tests

int32_t SentenceSplitter::SingleCodepoint(absl::string_view character) {
  if (character.empty()) return -1;
  char32 c;
  const int length =
      UniLib::DecodeStrict(character.data(), character.size(), &c);
  if (length != static_cast<int>(character.size())) return -1;
  // U+FFFD also stands for an ill-formed sequence.
  if (c == UniLib::kReplacementChar && character != "\uFFFD") return -1;
  return c;
}

bool SentenceSplitter::EndsSentence(int32_t prev, int32_t cur,
                                    Language language) {
  if (language == i18n::languages::KOREAN && cur == 0x2026) return true;
  if (language == i18n::languages::AMHARIC && prev == ':' && cur == ':') {
    return true;
  }
  if (language == i18n::languages::ARMENIAN && cur == ':') return true;
  if (prev == '.' && cur == '.') return false;
  if (cur < 0) return false;
  if (cur < 0x80 ? characters_->ascii[cur] : characters_->single.contains(cur)) {
    return true;
  }
  for (const auto& pair : characters_->pairs) {
    if (pair.first == prev && pair.second == cur) return true;
  }
  return false;
}

bool SentenceSplitter::IsSentenceEnd(absl::string_view prev,
                                     absl::string_view cur,
                                     Language language) {
  InitOnce();
  return EndsSentence(SingleCodepoint(prev), SingleCodepoint(cur), language);
}

bool SentenceSplitter::IsAbbreviation(Language language,
                                      absl::string_view word) {
  InitOnce();
  if (language < 0 || language >= i18n::languages::NUM_LANGUAGES) return false;
  std::atomic<Abbreviations*>& slot = abbreviations_by_language[language];
  Abbreviations* abbreviations = slot.load(std::memory_order_acquire);
  if (abbreviations == kUnresolved) {
    // Racing threads find the same entry.
    auto it = abbreviations_->find(internal::AbbreviationListCode(language));
    abbreviations = it == abbreviations_->end() ? nullptr : it->second.get();
    slot.store(abbreviations, std::memory_order_release);
  }
  return abbreviations != nullptr && abbreviations->Words().contains(word);
}

const absl::flat_hash_set<absl::string_view>& internal::LanguageAbbreviations::Words() {
  absl::call_once(once, [this] {
    for (absl::string_view run : runs) {
      for (absl::string_view line : absl::StrSplit(run, '\n', absl::SkipEmpty())) {
        if (line[0] == '#') continue;
        absl::string_view code, abbreviation;
        TwoFields(line, &code, &abbreviation);  // every line was checked by Init
        CHECK(words.insert(abbreviation).second)
            << "InsertIfNotPresent(m, value): duplicate value: " << abbreviation;
      }
    }
  });
  return words;
}

bool SentenceSplitter::LanguageHasOrdinalPeriod(Language language) {
  return language != i18n::languages::ENGLISH &&
         language != i18n::languages::FRENCH &&
         language != i18n::languages::SPANISH;
}

bool SentenceSplitter::HasCitation(absl::string_view word) {
  if (word.empty() || word.back() != ']') return false;
  static const RE2* const citation = new RE2(R"(.+\.(\[\d+\])+)");
  return RE2::FullMatch(re2::StringPiece(word.data(), word.size()), *citation);
}

bool SentenceSplitter::ContainsSEAText(absl::string_view text) {
  static const RE2* const sea = new RE2(R"([\p{Thai}\p{Lao}\p{Myanmar}\p{Khmer}])");
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *sea);
}

bool SentenceSplitter::IsNumber(absl::string_view character) {
  const int32_t c = SingleCodepoint(character);
  return c >= 0 && u_isdigit(c);
}

bool SentenceSplitter::IsQuoteEndMarker(absl::string_view character) {
  return IsQuoteEndCodepoint(SingleCodepoint(character));
}

bool SentenceSplitter::EndsChineseSentence(int32_t c) {
  return characters_->chinese.contains(c);
}

bool SentenceSplitter::IsChineseSentenceEnd(absl::string_view character) {
  InitOnce();
  return EndsChineseSentence(SingleCodepoint(character));
}

int SentenceSplitter::LongSentenceLimit() {
  const int32_t limit = absl::GetFlag(FLAGS_long_sentence_limit);
  if (limit >= 1) return limit;
  LOG_EVERY_T(ERROR, 60) << "--long_sentence_limit must be positive; "
                         << limit << " refused, using "
                         << kDefaultLongSentenceLimit;
  return kDefaultLongSentenceLimit;
}

// ------------------------------------------------------------ entry points

void SentenceSplitter::BreakTextWithType(const SentenceSplitterOptions& options,
                                         absl::string_view text,
                                         std::vector<Range>* out) {
  BreakTextInLanguage(options, LanguageFromCode(options.language_code), text,
                      out);
}

void SentenceSplitter::BreakTextInLanguage(
    const SentenceSplitterOptions& options, Language language,
    absl::string_view text, std::vector<Range>* out) {
  InitOnce();
  CHECK(out != nullptr) << "output";
  CHECK(out->empty()) << "the output list must be empty";
  // Every byte at which no well-formed character starts reads as "?"; the
  // length stays the same, so ranges count the caller's bytes. Most texts
  // need no repair and are read in place.
  std::string repaired;
  absl::string_view valid = text;
  if (!UniLib::IsStructurallyValid(text)) {
    repaired = utf8_conversion::CoercedCopy(text, '?');
    valid = repaired;
  }
  switch (language) {
    case i18n::languages::THAI:
      if (ContainsSEAText(valid)) {
        BreakTextImpl_SEALanguages(options, valid, out);
      } else {
        BreakTextImpl_SpaceAbbreviation(options, valid,
                                        i18n::languages::ENGLISH, out);
      }
      break;
    case i18n::languages::JAPANESE:
    case i18n::languages::CHINESE:
    case i18n::languages::CHINESE_T:
      BreakTextImpl_Chinese(options, valid, out);
      break;
    default:
      BreakTextImpl_SpaceAbbreviation(options, valid, language, out);
      break;
  }
  if (out->empty()) out->emplace_back(valid.size(), kBetweenSentences);

  if (!absl::GetFlag(FLAGS_force_breaking_long_sentences)) return;
  const int limit = LongSentenceLimit();
  std::vector<Range> rebuilt;
  size_t pos = 0;
  for (const Range& range : *out) {
    if (range.second == kSentenceText && range.first >= limit) {
      for (absl::string_view piece :
           absl::StrSplit(valid.substr(pos, range.first),
                          UTF8StringUtils::FixedUTF8Length(limit))) {
        rebuilt.emplace_back(piece.size(), kSentenceText);
      }
    } else {
      rebuilt.push_back(range);
    }
    pos += range.first;
  }
  if (pos < valid.size()) {
    LOG_EVERY_T(ERROR, 5)
        << "invalid sentence_lengths generated by SentenceSplitter; "
        << valid.size() - pos << " of " << valid.size()
        << " bytes of the text remain uncovered";
  }
  *out = std::move(rebuilt);
}

void SentenceSplitter::BreakTextWithType(absl::string_view text,
                                         Language language,
                                         std::vector<Range>* out) {
  SentenceSplitterOptions options;
  BreakTextInLanguage(options, internal::ModelCodeLanguage(language), text, out);
}

void SentenceSplitter::BreakText(absl::string_view text, Language language,
                                 std::vector<std::pair<int, bool>>* out) {
  CHECK(out != nullptr) << "output";
  out->clear();
  std::vector<Range> ranges;
  BreakTextWithType(text, language, &ranges);
  for (const Range& range : ranges) {
    out->emplace_back(range.first, range.second == kSentenceText);
  }
}

namespace {

// Calls `visit(view, type)` for each range, in order, with views into
// `text`.
template <typename Visit>
void WalkRanges(absl::string_view text,
                const std::vector<SentenceSplitter::Range>& ranges,
                Visit visit) {
  size_t pos = 0;
  for (const SentenceSplitter::Range& p : ranges) {
    CHECK(pos + p.first <= text.length())
        << "pos + p.first <= input_text.length()";
    visit(text.substr(pos, p.first), p.second);
    pos += p.first;
  }
}

}  // namespace

void SentenceSplitter::BreakText(absl::string_view text, Language language,
                                 std::vector<std::string>* out) {
  CHECK(out != nullptr) << "output";
  out->clear();
  std::vector<Range> ranges;
  BreakTextWithType(text, language, &ranges);
  WalkRanges(text, ranges, [out](absl::string_view view, RangeType type) {
    if (type == kSentenceText) out->emplace_back(view);
  });
}

void SentenceSplitter::BreakTextWithStringPiece(
    absl::string_view text, Language language,
    std::vector<absl::string_view>* out) {
  CHECK(out != nullptr) << "output";
  out->clear();
  std::vector<Range> ranges;
  BreakTextWithType(text, language, &ranges);
  WalkRanges(text, ranges, [out](absl::string_view view, RangeType type) {
    if (type == kSentenceText) out->push_back(view);
  });
}

std::vector<std::pair<absl::string_view, SentenceSplitter::RangeType>>
SentenceSplitter::SplitWithTypes(const SentenceSplitterOptions& options,
                                 absl::string_view text) {
  std::vector<Range> ranges;
  BreakTextWithType(options, text, &ranges);
  std::vector<std::pair<absl::string_view, RangeType>> result;
  WalkRanges(text, ranges, [&result](absl::string_view view, RangeType type) {
    result.emplace_back(view, type);
  });
  return result;
}

std::vector<absl::string_view> SentenceSplitter::Split(
    const SentenceSplitterOptions& options, absl::string_view text) {
  std::vector<Range> ranges;
  BreakTextWithType(options, text, &ranges);
  std::vector<absl::string_view> result;
  WalkRanges(text, ranges, [&result](absl::string_view view, RangeType type) {
    if (type == kSentenceText) result.push_back(view);
  });
  return result;
}

translating::util::SentenceSplitterOutput
SentenceSplitter::BreakTextPassedByProto(
    const translating::util::SentenceSplitterInput& input) {
  using translating::util::SentenceSplitterOutput;
  SentenceSplitterOutput output;
  const Language language = LanguageFromCode(input.language_code());
  if (language == i18n::languages::UNKNOWN_LANGUAGE) {
    util::SaveStatusToProto(
        absl::InvalidArgumentError(
            absl::StrCat("Unknown language code: ", input.language_code())),
        output.mutable_status());
    return output;
  }
  std::vector<Range> ranges;
  BreakTextWithType(input.text(), language, &ranges);
  for (const Range& range : ranges) {
    SentenceSplitterOutput::Range* out = output.add_range();
    out->set_length(range.first);
    out->set_type(range.second == kSentenceText
                      ? SentenceSplitterOutput::SENTENCE_TEXT
                      : SentenceSplitterOutput::BETWEEN_SENTENCES);
  }
  util::SaveStatusToProto(absl::OkStatus(), output.mutable_status());
  return output;
}

}  // namespace sentence_splitter
}  // namespace translate
