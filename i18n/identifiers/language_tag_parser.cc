// The reading half of LanguageCodeConverter: normalization of tag texts and
// the subtag-by-subtag parse.

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/identifiers/language_code_converter.h"
#include "re2/re2.h"

namespace i18n_identifiers {
namespace {

// The first extension: a singleton between hyphens, or the "@" of the
// legacy keyword form.
constexpr char kExt[] = "(-[a-z0-9]-|@)";
// The three star patterns also match an empty text, so a caller that needs at least one character
// checks the length itself.
constexpr char kAlpha[] = "[a-zA-Z]*";
constexpr char kDigit[] = "[0-9]*";
constexpr char kAlphanum[] = "[0-9a-zA-Z]*";
// Six hex digits reach beyond the Unicode range, so IsValidCodepointsType also checks the number.
constexpr char kCodepointPattern[] = "[[:xdigit:]]{4,6}";

// The compiled patterns, built once and kept for the process.
const RE2& ExtPattern() {
  static const RE2* const pattern = new RE2(kExt);
  return *pattern;
}

// Chooses by the address of the pattern constant, not by its characters. Pass one of the four
// constants above; anything else gets the codepoint pattern.
const RE2& WholeTextPattern(const char* text) {
  static const RE2* const alpha = new RE2(kAlpha);
  static const RE2* const digit = new RE2(kDigit);
  static const RE2* const alphanum = new RE2(kAlphanum);
  static const RE2* const codepoint = new RE2(kCodepointPattern);
  if (text == kAlpha) return *alpha;
  if (text == kDigit) return *digit;
  if (text == kAlphanum) return *alphanum;
  return *codepoint;
}

re2::StringPiece Piece(absl::string_view text) {
  return re2::StringPiece(text.data(), text.size());
}

bool FullMatch(absl::string_view text, const char* pattern) {
  return RE2::FullMatch(Piece(text), WholeTextPattern(pattern));
}

bool IsAlpha(absl::string_view text) { return FullMatch(text, kAlpha); }
bool IsDigit(absl::string_view text) { return FullMatch(text, kDigit); }

using LCC = LanguageCodeConverter;

// Maps a converter status of a script or region subtag to a parse status;
// NO_ERROR for a usable subtag.
LCC::ParsingStatus SubtagParsingStatus(ConversionStatus status) {
  switch (status) {
    case ILL_FORMED:
      return LCC::ILLFORMED_LANGUAGE_CODE;
    case UNKNOWN:
      return LCC::INVALID_LANGUAGE_CODE;
    default:
      return LCC::NO_ERROR;
  }
}

// Every part must be four to six hex digits and at most 10FFFF: "0061-1f600" passes, while
// "110000" fits the pattern but fails the range check. An empty value counts as one empty part and
// fails.
bool IsValidCodepointsType(absl::string_view value) {
  for (absl::string_view part : absl::StrSplit(value, '-')) {
    if (!FullMatch(part, kCodepointPattern)) return false;
    const unsigned long codepoint =
        std::strtoul(std::string(part).c_str(), nullptr, 16);
    if (codepoint > 0x10FFFF) return false;
  }
  return true;
}

}  // namespace

// Walks the subtags of a text in place, so the text must outlive the cursor. In "en-gb" the cursor
// stands at [0, 2), then at [3, 5), and then begin_ is 6, past the size of 5, which is what done()
// tests.
class LanguageCodeConverter::SubtagCursor {
 public:
  // At the subtag that starts at `start`; a start at the end of the text is
  // one empty subtag, as after a trailing "-".
  SubtagCursor(absl::string_view text, size_t start)
      : text_(text), begin_(start) {
    FindEnd();
  }

  // Past the last subtag.
  bool done() const { return begin_ > text_.size(); }
  // The current subtag, which lies at [begin(), end()) in the text.
  absl::string_view subtag() const {
    // Call this just while done() is false: past the end begin_ is larger than the text size, and
    // substr does not accept that.
    return text_.substr(begin_, end_ - begin_);
  }
  size_t begin() const { return begin_; }
  size_t end() const { return end_; }

  void Advance() {
    begin_ = end_ + 1;
    FindEnd();
  }
  void SkipToEnd() {
    begin_ = text_.size() + 1;
    FindEnd();
  }
  // Stores the current subtag in `subtag`, advances and returns the
  // subtag's status.
  ParsingStatus Take(absl::string_view* subtag) {
    *subtag = this->subtag();
    Advance();
    return GetSubtagStatus(*subtag);
  }

 private:
  void FindEnd() {
    if (done()) {
      // end_ follows begin_ here; the search below would set end_ to the text size, which lies
      // before begin_.
      end_ = begin_;
      return;
    }
    end_ = text_.find('-', begin_);
    if (end_ == absl::string_view::npos) end_ = text_.size();
  }

  absl::string_view text_;
  size_t begin_;
  size_t end_;
};

namespace {

using SubtagCursor = LanguageCodeConverter::SubtagCursor;

// A key of a transform field: a letter and a digit ("m0").
bool IsTransformKey(absl::string_view subtag) {
  // The digit separates a key from a region: in "de-at-m0" the "at" stays part of the source
  // language.
  return subtag.size() == 2 && absl::ascii_isalpha(subtag[0]) &&
         absl::ascii_isdigit(subtag[1]);
}

// Reads the fields of a transform extension, from the cursor at a key to the
// next singleton or the end: each key ("m0") takes the values of three to
// eight characters after it. False when a key has no value, a value no key,
// or a subtag is ill-formed. A two-character subtag that is no key closes
// the open field.
bool ReadTransformFields(absl::string_view text, SubtagCursor& cursor,
                         LanguageCodeConverter::Extra* extra) {
  bool key_open = false;
  absl::string_view key;
  size_t value_begin = 0;
  size_t value_end = 0;
  bool has_value = false;
  // Ends the open field, if there is one, and stores its value subtags as one piece of the text:
  // "m0-abc-defg" gives the key "m0" and the value "abc-defg".
  auto close_field = [&]() {
    if (!key_open) return true;
    key_open = false;
    if (!has_value) return false;
    if (extra != nullptr) {
      extra->transform_fields.emplace(
          key, text.substr(value_begin, value_end - value_begin));
    }
    return true;
  };
  for (; !cursor.done(); cursor.Advance()) {
    const absl::string_view subtag = cursor.subtag();
    if (LanguageCodeConverter::GetSubtagStatus(subtag) !=
        LanguageCodeConverter::NO_ERROR) {
      return false;
    }
    if (subtag.size() == 1) break;
    if (IsTransformKey(subtag)) {
      if (!close_field()) return false;
      key_open = true;
      key = subtag;
      has_value = false;
    } else if (subtag.size() >= 3) {
      if (!key_open) return false;
      if (!has_value) value_begin = cursor.begin();
      has_value = true;
      value_end = cursor.end();
    } else if (!close_field()) {
      return false;
    }
  }
  // No key follows the last field, so it is closed here, and a last key without a value fails too.
  return close_field();
}

}  // namespace

// Works on characters alone: "En_US" becomes "en-us", a comma becomes a semicolon so that keyword
// items have one separator, and any other character, a space or a non-ASCII byte included, gives
// nullopt. The shape is not checked, so "en--us" passes here and fails in the subtag parse.
absl::optional<std::string> LanguageCodeConverter::NormalizeAndTestLanguageTag(
    absl::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') {
      c = c - 'A' + 'a';
    } else if (c == '_') {
      c = '-';
    } else if (c == ',') {
      c = ';';
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == ';' || c == '=' || c == '@')) {
      return absl::nullopt;
    }
  }
  return result;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::GetSubtagStatus(
    absl::string_view subtag) {
  // The length comes first because kAlphanum would accept an empty subtag.
  if (subtag.empty() || subtag.size() > 8) return ILLEGAL_SUBTAG_LENGTH;
  if (!FullMatch(subtag, kAlphanum)) return ILLEGAL_CHARACTERS;
  return NO_ERROR;
}

bool LanguageCodeConverter::IsValidLanguageSubtag(absl::string_view subtag) {
  const int index = tag_tables::LanguageSubtagIndex(subtag);
  if (index < 0) return false;
  // The table packs 64 subtags into a word: index 70 is bit 6 of word 1. A negative index has no
  // bit and is refused above.
  return (tag_tables::kLanguageSubtagBitset[index / 64] >> (index % 64)) & 1;
}

bool LanguageCodeConverter::IsAllowedKeyValuePair(
    const tag_tables::MacrolanguageMap& map, absl::string_view key,
    absl::string_view value) {
  auto found = map.find(key);
  return found != map.end() && found->second.contains(value);
}

// Parses the base first, then the extensions one after another, where the "t" and "u" parsers hand
// back the position of the next singleton. The text must be normalized already, since the
// extension pattern knows lower case and hyphens only. The output pointers may be null when just
// the status is wanted.
LanguageCodeConverter::ParsingStatus LanguageCodeConverter::InternalParse(
    absl::string_view text, Extra* extra, LanguageCode* code,
    absl::string_view* language, SynonymConversion conversion) const {
  // A "und-" before a pseudo locale is dropped. The language is set here because ParseBaseLocale
  // does not store one that is its whole input.
  if (absl::StartsWith(text, "und-") &&
      pseudo_locales_.contains(text.substr(4))) {
    text = text.substr(4);
    if (language != nullptr) *language = text;
  }

  re2::StringPiece match;
  const bool has_extensions =
      RE2::PartialMatch(Piece(text), ExtPattern(), &match);
  size_t position = text.size();
  if (has_extensions) {
    // The match points into the text: in "en-us-u-ca-abc" it is "-u-" and position is 5, so the
    // base is "en-us".
    position = static_cast<size_t>(match.data() - text.data());
    if (position == 0) return INVALID_LANGUAGE_CODE;
    // A hyphen extension cannot be followed by the "@" form.
    if (match[0] == '-' && text.find('@', position) != absl::string_view::npos) {
      return INVALID_LANGUAGE_CODE;
    }
  }

  const ParsingStatus base_status =
      ParseBaseLocale(text.substr(0, position), extra, code, language,
                      conversion, has_extensions);
  if (base_status != NO_ERROR) return base_status;
  if (!has_extensions) return NO_ERROR;

  if (match[0] == '@') {
    return ParseOldCldrSyntaxExtensions(text.substr(position + 1), extra) == 0
               ? NO_ERROR
               : ILLFORMED_LANGUAGE_CODE;
  }

  size_t singleton = position + 1;
  while (true) {
    // A later singleton may be the last character: in "en-u-ca-t" the "t" is at 8 of 9 characters,
    // and nothing follows it.
    if (singleton + 1 >= text.size()) return INVALID_LANGUAGE_CODE;
    ParsingStatus status = NO_ERROR;
    absl::optional<size_t> next;
    switch (text[singleton]) {
      case 't':
        next = ParseTransforms(text, singleton + 2, extra, status, conversion);
        break;
      case 'u':
        next = ParseOptions(text, singleton + 2, extra, status);
        break;
      case 'x':
        ParsePrivateUse(text, singleton + 2, extra, status);
        return status;
      default:
        return INVALID_LANGUAGE_CODE;
    }
    // The status is tested before next, as the parsers return nullopt both on an error and at the
    // end of the text.
    if (status != NO_ERROR) return status;
    if (!next.has_value()) return NO_ERROR;
    singleton = *next;
  }
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseBaseLocale(
    absl::string_view base, Extra* extra, LanguageCode* code,
    absl::string_view* language, SynonymConversion conversion,
    bool has_extensions) const {
  bool grandfathered = false;
  auto replacement = grandfathered_.find(base);
  if (replacement != grandfathered_.end()) {
    base = replacement->second;
    grandfathered = true;
  }
  SubtagCursor cursor(base, 0);
  absl::string_view lang;
  // Holds an error found after the language subtag, so that the language and its alias are still
  // applied before it is returned.
  ParsingStatus deferred = NO_ERROR;
  // A pseudo locale is a language as a whole, so a hyphen in it does not start a script or region.
  if (pseudo_locales_.contains(base)) {
    lang = base;
    cursor.SkipToEnd();
  } else {
    const ParsingStatus status = ParseLanguageSubtags(cursor, &lang, &deferred);
    if (status != NO_ERROR) return status;
  }
  // The language is stored just where it may differ from the caller's own text: "en" alone is not
  // stored, "en-us" stores "en".
  const ParsingStatus alias_status = ApplyLanguageAlias(
      lang, grandfathered || has_extensions || lang.size() != base.size(),
      extra, code, language, conversion);
  if (alias_status != NO_ERROR) return alias_status;
  if (deferred != NO_ERROR) return deferred;
  if (cursor.done()) return NO_ERROR;
  return ParseScriptRegionAndVariants(cursor, extra, code);
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseLanguageSubtags(
    SubtagCursor& cursor, absl::string_view* lang,
    ParsingStatus* deferred) const {
  const ParsingStatus status = cursor.Take(lang);
  if (status != NO_ERROR) return status;
  if (lang->size() < 2 || !IsAlpha(*lang)) return ILLFORMED_LANGUAGE_CODE;
  if (!IsValidLanguageSubtag(*lang)) return INVALID_LANGUAGE_CODE;
  if (cursor.done()) return NO_ERROR;
  // An extended language subtag names a language of the macrolanguage.
  const absl::string_view second = cursor.subtag();
  const ParsingStatus second_status = GetSubtagStatus(second);
  if (second_status != NO_ERROR) {
    *deferred = second_status;
  } else if (second.size() == 3 && IsAlpha(second)) {
    // If macrolanguages_ lists "yue" under "zh", then "zh-yue" gives the language "yue" and the
    // "zh" is dropped. A three-letter subtag without such a pair is an error, since it can be
    // neither a script nor a region.
    if (IsValidLanguageSubtag(second) &&
        IsAllowedKeyValuePair(macrolanguages_, *lang, second)) {
      *lang = second;
      cursor.Advance();
      if (!cursor.done()) {
        const ParsingStatus next_status = GetSubtagStatus(cursor.subtag());
        if (next_status != NO_ERROR) *deferred = next_status;
      }
    } else {
      *deferred = INVALID_LANGUAGE_CODE;
    }
  }
  return NO_ERROR;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ApplyLanguageAlias(
    absl::string_view lang, bool store_language, Extra* extra,
    LanguageCode* code, absl::string_view* language,
    SynonymConversion conversion) const {
  auto alias =
      conversion == FOLD_SYNONYMS ? aliases_.find(lang) : aliases_.end();
  if (alias == aliases_.end()) {
    if (store_language && language != nullptr) *language = lang;
    return NO_ERROR;
  }
  const absl::string_view target = alias->second;
  // A target of two or three letters is a plain language; a longer one is parsed as a tag that can
  // bring a script or region.
  if (target.size() < 4) {
    if (language != nullptr) *language = target;
    return NO_ERROR;
  }
  std::unique_ptr<LanguageCode> alias_obj =
      NormalizeParseCanonicalize(target, FOLD_SYNONYMS, /*strict=*/true);
  if (alias_obj == nullptr) {
    LOG(ERROR) << "Language alias does not parse: " << target;
    return INVALID_LANGUAGE_CODE;
  }
  // The view is cut from the alias table's text, not from alias_obj, which is destroyed on return.
  if (language != nullptr) {
    *language = target.substr(0, alias_obj->language_length());
  }
  // Set before the rest of the tag is read, so a script written in the tag itself replaces this
  // one; the same holds for the region below.
  if (code != nullptr && alias_obj->has_script()) {
    code->script_ = alias_obj->script();
  }
  if (extra != nullptr && alias_obj->region_length() > 0) {
    extra->region = alias_obj->region_subtag();
  }
  return NO_ERROR;
}

// Reads an optional script, an optional region and then variants, in that order, and takes another
// subtag only if one is left. The caller makes sure that the cursor is not done at the start.
LanguageCodeConverter::ParsingStatus
LanguageCodeConverter::ParseScriptRegionAndVariants(SubtagCursor& cursor,
                                                    Extra* extra,
                                                    LanguageCode* code) const {
  absl::string_view subtag;
  ParsingStatus status = cursor.Take(&subtag);
  if (status != NO_ERROR) return status;
  // Four letters are a script, while "1996" starts with a digit and falls through to the variants.
  if (subtag.size() == 4 && IsAlpha(subtag)) {
    status = SubtagParsingStatus(script_converter_.GetStatusFromOther(subtag));
    if (status != NO_ERROR) return status;
    if (code != nullptr) code->script_ = script_converter_.FromOther(subtag);
    if (cursor.done()) return NO_ERROR;
    status = cursor.Take(&subtag);
    if (status != NO_ERROR) return status;
  }

  if ((subtag.size() == 2 && IsAlpha(subtag)) ||
      (subtag.size() == 3 && IsDigit(subtag))) {
    status = SubtagParsingStatus(region_converter_.GetStatusFromOther(subtag));
    if (status != NO_ERROR) return status;
    if (extra != nullptr) extra->region = region_converter_.FromOther(subtag);
    if (cursor.done()) return NO_ERROR;
    status = cursor.Take(&subtag);
    if (status != NO_ERROR) return status;
  }

  while (true) {
    // Variants have five to eight characters, or four with a leading digit. In "en-us-latn" the
    // script comes too late and is refused here.
    if (subtag.size() < 4 ||
        (subtag.size() == 4 && !absl::ascii_isdigit(subtag[0]))) {
      return ILLEGAL_SUBTAG;
    }
    if (!variants_.contains(subtag)) return INVALID_LANGUAGE_CODE;
    if (extra != nullptr) {
      // A repeated variant is accepted but kept once, at its first place.
      bool seen = false;
      for (absl::string_view variant : extra->variants) {
        if (variant == subtag) seen = true;
      }
      if (!seen) extra->variants.push_back(subtag);
    }
    if (cursor.done()) return NO_ERROR;
    status = cursor.Take(&subtag);
    if (status != NO_ERROR) return status;
  }
}

// Returns the index of the next singleton, or nullopt at the end of the text or on an error;
// status tells those two apart.
absl::optional<size_t> LanguageCodeConverter::ParseTransforms(
    absl::string_view text, size_t start, Extra* extra, ParsingStatus& status,
    SynonymConversion conversion) const {
  if (extra != nullptr && (extra->transform_language.has_value() ||
                           !extra->transform_fields.empty())) {
    status = ILLFORMED_LANGUAGE_CODE;
    return absl::nullopt;
  }
  // The source language: the subtags before the first field key, singleton
  // or the end.
  SubtagCursor cursor(text, start);
  for (; !cursor.done(); cursor.Advance()) {
    const absl::string_view subtag = cursor.subtag();
    if (GetSubtagStatus(subtag) != NO_ERROR) {
      status = ILLFORMED_LANGUAGE_CODE;
      return absl::nullopt;
    }
    if (subtag.size() == 1 || IsTransformKey(subtag)) break;
  }
  // In "en-t-de-m0-abc" start is 5 and the key is at 8, so source_end is 8, source_stop is 7 and
  // the source is "de".
  const size_t source_end = cursor.done() ? text.size() : cursor.begin();
  // Must be read before ReadTransformFields moves the cursor.
  const bool at_singleton = !cursor.done() && cursor.subtag().size() == 1;
  if (at_singleton && source_end == start) {
    status = ILLFORMED_LANGUAGE_CODE;  // an empty extension
    return absl::nullopt;
  }
  if (!cursor.done() && !at_singleton &&
      !ReadTransformFields(text, cursor, extra)) {
    status = ILLFORMED_LANGUAGE_CODE;
    return absl::nullopt;
  }
  const absl::optional<size_t> next_singleton =
      cursor.done() ? absl::nullopt : absl::make_optional(cursor.begin());

  // The source ends before the hyphen in front of the first key or singleton.
  const size_t source_stop =
      source_end == text.size() ? source_end
                                : (source_end > start ? source_end - 1 : start);
  if (source_stop > start) {
    status = ParseTransformSource(text.substr(start, source_stop - start),
                                  extra, conversion);
    if (status != NO_ERROR) return absl::nullopt;
  }
  return next_singleton;
}

LanguageCodeConverter::ParsingStatus LanguageCodeConverter::ParseTransformSource(
    absl::string_view source, Extra* extra,
    SynonymConversion conversion) const {
  LanguageCode source_code = FromOtherGeneral(source, conversion);
  // An undefined result may come from a real "und" or from a failure, so the status decides, and
  // "und" itself is kept.
  if (source_code == LanguageCode::UNDEFINED()) {
    const ConversionStatus source_status =
        GetStatusFromOtherGeneral(source, conversion);
    if (source_status == ILL_FORMED) return ILLFORMED_LANGUAGE_CODE;
    if (source_status == UNKNOWN) return INVALID_LANGUAGE_CODE;
  }
  if (extra != nullptr) extra->transform_language = std::move(source_code);
  return NO_ERROR;
}

// Reads keys of two characters, each followed by any number of longer value subtags, zero
// included. A longer subtag before the first key is refused.
absl::optional<size_t> LanguageCodeConverter::ParseOptions(
    absl::string_view text, size_t start, Extra* extra,
    ParsingStatus& status) const {
  if (extra != nullptr && !extra->options.empty()) {
    status = ILLFORMED_LANGUAGE_CODE;
    return absl::nullopt;
  }
  absl::optional<size_t> next_singleton;
  bool empty = true;
  bool key_open = false;
  absl::string_view key;
  size_t value_begin = 0;
  size_t value_end = 0;
  bool has_value = false;

  auto close_key = [&]() {
    if (!key_open) return;
    key_open = false;
    absl::string_view value;
    if (has_value) value = text.substr(value_begin, value_end - value_begin);
    // "true" is stored like a missing value: "kn-true" and "kn" both give "kn" an empty value.
    if (value == "true") value = absl::string_view();
    if (extra != nullptr) extra->options.emplace(key, value);
  };

  for (SubtagCursor cursor(text, start); !cursor.done(); cursor.Advance()) {
    const absl::string_view subtag = cursor.subtag();
    if (GetSubtagStatus(subtag) != NO_ERROR) {
      status = ILLFORMED_LANGUAGE_CODE;
      return absl::nullopt;
    }
    if (subtag.size() == 1) {
      next_singleton = cursor.begin();
      break;
    }
    empty = false;
    if (subtag.size() == 2) {
      // Must run before key is overwritten, because it stores the previous pair.
      close_key();
      key_open = true;
      key = subtag;
      has_value = false;
    } else if (!key_open) {  // attributes are not supported
      status = ILLFORMED_LANGUAGE_CODE;
      return absl::nullopt;
    } else {
      // Value subtags are joined with their hyphens, so "ca-islamic-civil" gives the single value
      // "islamic-civil".
      if (!has_value) value_begin = cursor.begin();
      has_value = true;
      value_end = cursor.end();
    }
  }
  // Catches a "u" followed at once by another singleton, as in "en-u-x-a".
  if (empty) {
    status = ILLFORMED_LANGUAGE_CODE;
    return absl::nullopt;
  }
  close_key();
  return next_singleton;
}

// Keeps the whole rest of the text, single characters included: "en-x-a-b" stores "a-b". An empty
// rest is one empty subtag, so "en-x-" is ill-formed. The result is nullopt in both outcomes, so
// status alone tells an error.
absl::optional<size_t> LanguageCodeConverter::ParsePrivateUse(
    absl::string_view text, size_t start, Extra* extra,
    ParsingStatus& status) const {
  const absl::string_view rest =
      start <= text.size() ? text.substr(start) : absl::string_view();
  for (SubtagCursor cursor(rest, 0); !cursor.done(); cursor.Advance()) {
    if (GetSubtagStatus(cursor.subtag()) != NO_ERROR) {
      status = ILLFORMED_LANGUAGE_CODE;
      return absl::nullopt;
    }
  }
  if (extra != nullptr) extra->private_use = rest;
  return absl::nullopt;
}

// Returns 0 when every item was read and 1 at the first that fails; extra may then hold the items
// before it. Empty items are skipped, so an empty text gives 0.
int LanguageCodeConverter::ParseOldCldrSyntaxExtensions(absl::string_view text,
                                                        Extra* extra) const {
  for (absl::string_view item : absl::StrSplit(text, ';', absl::SkipEmpty())) {
    const std::vector<absl::string_view> parts = absl::StrSplit(item, '=');
    if (parts.size() != 2) return 1;
    const tag_tables::Bcp47KeywordEntry* entry =
        tag_tables::FindBcp47Keyword(parts[0]);
    if (entry == nullptr) return 1;
    absl::string_view value = parts[1];
    const absl::string_view key = entry->bcp47_key;
    // An alias is replaced by its type before the value is tested as an allowed type; "kr" and
    // "vt" take further values, which are checked part by part.
    if (const auto* alias = tag_tables::FindBcp47TypeAlias(*entry, value)) {
      value = alias->bcp47_type;
    } else if (tag_tables::IsAllowedBcp47Type(*entry, value)) {
      // kept as it is
    } else if (key == "kr") {
      for (absl::string_view part : absl::StrSplit(value, '-')) {
        if (part != "others" && !tag_tables::IsAllowedBcp47Type(*entry, part) &&
            script_converter_.GetStatusFromOther(part) != CANONICAL) {
          return 1;
        }
      }
    } else if (key == "vt") {
      if (!IsValidCodepointsType(value)) return 1;
    } else {
      return 1;
    }
    if (extra != nullptr) extra->options.emplace(key, value);
  }
  return 0;
}

}  // namespace i18n_identifiers
