/*
 * Turns flag text into language and region codes, singly or as lists, and back into text.
 * Single-value parsers ask a shared converter for the code and fetch its status when the answer is
 * the unknown value. List parsers split the text and hand each item to the matching single-value
 * parser, so an item obeys the same rules and produces the same message as a lone value. The
 * unparsers write text that the parsers can read again.
 */
#include "i18n/identifiers/language_code_flags.h"

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/identifiers/code_converter.h"
#include "i18n/identifiers/language_code_converter.h"

namespace i18n_identifiers {
namespace {

bool IsRefused(ConversionStatus status) {
  return status == ILL_FORMED || status == UNKNOWN;
}

// Parses each non-blank item of a ","-separated list with `parse_one`,
// appending the values to `values` and stopping at the first failure.
template <typename Value, typename List>
bool ParseList(absl::string_view text, List* values, std::string* error) {
  values->clear();
  // " uk, ,de ," splits into " uk", " ", "de " and "" pieces around the commas; the blank ones are
  // skipped, which leaves GB and DE.
  for (absl::string_view item : absl::StrSplit(text, ',')) {
    item = absl::StripAsciiWhitespace(item);
    if (item.empty()) continue;
    Value value;
    // The type of `value` selects the overload, so Value must be named explicitly by the caller.
    if (!AbslParseFlag(item, &value, error)) return false;
    values->push_back(value);
  }
  return true;
}

}  // namespace

bool AbslParseFlag(absl::string_view text, LanguageCode* code,
                   std::string* error) {
  const LanguageCodeConverter& converter =
      LanguageCodeConverter::GetSingleton();
  LanguageCode result = converter.FromOther(text);
  // An undefined result alone is no failure, because "und" legitimately converts to it. The status
  // separates that from "12", which is refused.
  if (result == LanguageCode::UNDEFINED() &&
      IsRefused(converter.GetStatusFromOther(text))) {
    absl::StrAppend(error, "Can't convert '", text,
                    "' to a valid language code. ");
    return false;
  }
  *code = std::move(result);
  return true;
}

bool AbslParseFlag(absl::string_view text, LanguageCodeList* language_codes,
                   std::string* error) {
  CHECK(language_codes);
  return ParseList<LanguageCode>(text, language_codes, error);
}

bool AbslParseFlag(absl::string_view text, RegionCode* code,
                   std::string* error) {
  const CanonicalRegionConverter& converter =
      CanonicalRegionConverter::GetSingleton();
  const RegionCode result = converter.FromOther(text);
  // "zz" yields the unknown region and is accepted; "QQ" yields it too but has a refused status.
  if (result == RegionCode::Unknown() &&
      IsRefused(converter.GetStatusFromOther(text))) {
    absl::StrAppend(error, "Can't convert '", text,
                    "' to a valid region code. ");
    return false;
  }
  *code = result;
  return true;
}

bool AbslParseFlag(absl::string_view text,
                   std::vector<RegionCode>* region_codes, std::string* error) {
  CHECK(region_codes);
  return ParseList<RegionCode>(text, region_codes, error);
}

std::string AbslUnparseFlag(const LanguageCode& code) {
  return std::string(code.ToString());
}

std::string AbslUnparseFlag(const LanguageCodeList& language_codes) {
  // No blank follows the comma. An empty list becomes "", which parses back to an empty list.
  return absl::StrJoin(language_codes, ",",
                       [](std::string* out, const LanguageCode& code) {
                         absl::StrAppend(out, code.ToString());
                       });
}

std::string AbslUnparseFlag(RegionCode code) { return code.ToString(); }

std::string AbslUnparseFlag(const std::vector<RegionCode>& region_codes) {
  return absl::StrJoin(region_codes, ",",
                       [](std::string* out, const RegionCode& code) {
                         absl::StrAppend(out, code.text());
                       });
}

}  // namespace i18n_identifiers
