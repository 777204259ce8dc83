/*
 * Reduces language tags to model codes by expanding a tag to language, script and region, then
 * looking for a shorter form that expands to the same result. The overload taking a parsed code
 * does the work: it turns transformed tags away, sends private-use tags to a fixed table and
 * compares expansions for the rest. The text and enum overloads convert their input and end in it,
 * and the validating and parsing functions use its result to tell bad input from a plain "und". No
 * call has to precede another, since the private-use constants are built on first use.
 */
#include "nlp/nmt/data/language_util.h"

#include <algorithm>
#include <iterator>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "glog/logging.h"
#include "i18n/identifiers/code_converter.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_enum_language_code_converter.h"
#include "i18n/identifiers/language_info.h"
#include "i18n/identifiers/named_language_codes.h"
#include "i18n/identifiers/region_code.h"
#include "i18n/identifiers/script_code.h"
#include "i18n/languages/language_util.h"

namespace nlp {
namespace nmt {
namespace data {
namespace {

using ::i18n_identifiers::ConversionStatus;
using ::i18n_identifiers::LanguageCodeConverter;
using ::i18n_identifiers::LanguageEnumLanguageCodeConverter;
using ::i18n_identifiers::LanguageInfo;
using ::i18n_identifiers::RegionCode;
using ::i18n_identifiers::ScriptCode;
using ::i18n_identifiers::ScriptCodeConverter;

const LanguageCodeConverter& Converter() {
  return LanguageCodeConverter::GetSingleton();
}

// The object is allocated once and never deleted, so references to it stay valid even while other
// statics are destroyed at exit.
#define DEFINE_PRIVATE_USE_CODE(name, text)            \
  const LanguageCode& name() {                         \
    static const LanguageCode* const code =            \
        new LanguageCode(Converter().FromOther(text)); \
    return *code;                                      \
  }

}  // namespace

DEFINE_PRIVATE_USE_CODE(kArGulf, "ar-x-gulf")
DEFINE_PRIVATE_USE_CODE(kArLevant, "ar-x-levant")
DEFINE_PRIVATE_USE_CODE(kArMaghrebi, "ar-x-maghrebi")
DEFINE_PRIVATE_USE_CODE(kCaValencia, "ca-x-valencia")
DEFINE_PRIVATE_USE_CODE(KEnUnified, "en-x-unified")
DEFINE_PRIVATE_USE_CODE(kSkrSindhi, "skr-x-sindhi")
DEFINE_PRIVATE_USE_CODE(kSkrUrdu, "skr-x-urdu")
DEFINE_PRIVATE_USE_CODE(kNrfGallo, "nrf-x-gallo")
DEFINE_PRIVATE_USE_CODE(kZhHansDalu, "zh-x-dalu")

#undef DEFINE_PRIVATE_USE_CODE

namespace {

// Scripts for languages the likely-subtags data does not cover, sorted by
// language.
struct DefaultScript {
  const char* language;
  const char* script;
};
// Keep the rows in ascending order of language when adding one: the lookup is a binary search and
// can miss rows that are out of order.
constexpr DefaultScript kDefaultScripts[] = {
    {"ber", "Tfng"}, {"hlb", "Deva"}, {"kmz", "Arab"}, {"oj", "Cans"},
    {"stv", "Ethi"}, {"trp", "Latn"}, {"vas", "Deva"},
};

// Zzzz (0) when the language has no entry.
ScriptCode DefaultScriptFor(absl::string_view language) {
  const auto* end = std::end(kDefaultScripts);
  const auto* found =
      std::lower_bound(std::begin(kDefaultScripts), end, language,
                       [](const DefaultScript& row, absl::string_view key) {
                         return absl::string_view(row.language) < key;
                       });
  // The search yields the first row not less than the key, which need not be a match: "fr" lands
  // on "hlb", and "zu" runs past the last row.
  if (found == end || absl::string_view(found->language) != language) {
    return i18n_identifiers::kScriptUnknown;
  }
  return ScriptCodeConverter::GetSingleton().FromOther(found->script);
}

// No script subtag (201) and Zzzz (0) alike read as 0.
ScriptCode RealScriptOrZero(ScriptCode script) {
  return script == i18n_identifiers::kNoScript
             ? i18n_identifiers::kScriptUnknown
             : script;
}

bool HasRealScript(const LanguageCode& code) {
  return RealScriptOrZero(code.script()) != i18n_identifiers::kScriptUnknown;
}

// The four-letter name of a script; Zzzz for no real script, empty for a
// value without a name.
std::string ScriptName(ScriptCode script) {
  const ScriptCodeConverter& scripts = ScriptCodeConverter::GetSingleton();
  script = RealScriptOrZero(script);
  if (!scripts.ContainsNorvaleCode(script)) return "";
  return std::string(scripts.ToOther(script));
}

bool HasRegion(const LanguageCode& code) { return code.region_length() > 0; }

// The code with its likely script and region; its own script and region
// always survive. Codes the likely-subtags data does not know get a script
// from kDefaultScripts (else Zzzz) and the region ZZ.
LanguageCode LikelyExpansion(const LanguageCode& code) {
  const LanguageInfo& info = LanguageInfo::GetSingleton();
  const absl::optional<LanguageCode> likely = info.AddLikelySubtags(code);
  if (likely.has_value()) {
    // The likely code supplies what the input lacks; a script or region the input carries is
    // passed explicitly and overrides the inferred one.
    return info.CreateLanguageCode(
        absl::nullopt,
        code.has_script() ? absl::optional<ScriptCode>(code.script())
                          : absl::nullopt,
        HasRegion(code) ? absl::optional<RegionCode>(code.region_subtag())
                        : absl::nullopt,
        absl::nullopt, *likely);
  }
  const std::string language(code.language_subtag().ToString());
  ScriptCode script = RealScriptOrZero(code.script());
  if (!code.has_script()) script = DefaultScriptFor(language);
  // Spelling out all three parts lets the equality tests in NormalizeLanguageCode compare like
  // with like. Plain "ber" becomes "ber-Tfng-ZZ".
  return Converter().FromOther(absl::StrCat(language, "-", ScriptName(script),
                                            "-", code.region_subtag().text()));
}

std::string NormalizePrivateUse(const LanguageCode& code,
                                absl::string_view language) {
  // Minimising first lets a tag with a redundant script match its constant: "ar-Arab-x-gulf" is
  // compared as "ar-x-gulf". Without a minimised form the code is compared as it came.
  const absl::optional<LanguageCode> minimized =
      LanguageInfo::GetSingleton().MinimizeSubtags(code);
  const LanguageCode& reduced = minimized.has_value() ? *minimized : code;
  const struct {
    const LanguageCode& (*constant)();
    const char* model_code;
  } kPrivateUse[] = {
      {&kArGulf, "afb"},    {&kArLevant, "apc"}, {&kArMaghrebi, "ar"},
      {&kCaValencia, "ca"}, {&KEnUnified, "en"}, {&kSkrSindhi, "skr"},
      {&kSkrUrdu, "skr"},   {&kNrfGallo, "und"}, {&kZhHansDalu, "zh"},
  };
  for (const auto& row : kPrivateUse) {
    // A row may itself map to "und", as kNrfGallo does; it returns here and so skips the error log
    // below.
    if (reduced == row.constant()) return row.model_code;
  }
  if (language == "zxx") return std::string(code.ToString());
  LOG_FIRST_N(ERROR, 10) << "Private tag not handled for: " << code;
  return "und";
}

}  // namespace

std::string NormalizeLanguageCode(const LanguageCode& code) {
  const absl::string_view text = code.ToString();
  // This test precedes the private-use one, so a tag with both markers gives "und" without a table
  // lookup or a log message.
  if (absl::StrContains(text, "-t-")) return "und";
  const std::string language(code.language_subtag().ToString());
  if (absl::StrContains(text, "-x-"))
    return NormalizePrivateUse(code, language);

  // The expansion in full is the variety to preserve, and base below is what the language alone
  // selects. For "zh-TW" they are zh-Hant-TW and zh-Hans-CN, so the bare language will not do.
  const LanguageCode full = LikelyExpansion(code);
  const std::string full_script = ScriptName(full.script());
  const std::string full_region(full.region_subtag().text());

  LanguageCode base = LikelyExpansion(code.language_subtag());
  // Where the bare language has no known script or region, an explicit one has nothing to be
  // compared with and does not count as a difference. For "qaa-Latn-US" base is qaa-Zzzz-ZZ, both
  // flags are set and the result is "qaa".
  const bool ignore_script = !HasRealScript(base) && HasRealScript(code);
  const bool ignore_region = base.region_subtag() == RegionCode::Unknown() &&
                             HasRegion(code) &&
                             code.region_subtag() != RegionCode::Unknown();
  if (base == full) return language;
  const bool scripts_differ =
      !ignore_script &&
      RealScriptOrZero(base.script()) != RealScriptOrZero(full.script());
  if (!scripts_differ) {
    const bool regions_differ =
        !ignore_region && base.region_subtag() != full.region_subtag();
    if (!regions_differ) return language;
  }

  // Does the language with the script alone, or with the region alone,
  // expand to the same variety?
  const std::string with_script = absl::StrCat(language, "-", full_script);
  // The script form is tried before the region form, so "pa-PK", which expands to pa-Arab-PK,
  // becomes "pa-Arab". An unknown region in the new expansion also settles on the script:
  // "ber-Latn-MA" becomes "ber-Latn", although ber-Latn-ZZ differs from full.
  base = LikelyExpansion(Converter().FromOther(with_script));
  if (base == full || base.region_subtag() == RegionCode::Unknown()) {
    return with_script;
  }
  const std::string with_region = absl::StrCat(language, "-", full_region);
  base = LikelyExpansion(Converter().FromOther(with_region));
  if (base == full) return with_region;
  // Neither subtag may be enough alone. For "zh-Hans-HK", zh-Hans expands to CN and zh-HK to Hant,
  // so the original text is kept.
  return HasRealScript(base) ? std::string(text) : with_region;
}

std::string NormalizeLanguageCode(absl::string_view text) {
  return NormalizeLanguageCode(Converter().FromOther(text));
}

std::string NormalizeLanguageCode(i18n::languages::Language language) {
  // Portuguese bypasses the enum converter, whose code for this value normalises to "pt-PT" and
  // not "pt".
  if (language == i18n::languages::PORTUGUESE) {
    return NormalizeLanguageCode(i18n_identifiers::language_code::PORTUGUESE());
  }
  const LanguageCode& code =
      LanguageEnumLanguageCodeConverter::GetSingleton().FromOtherRef(language);
  return NormalizeLanguageCode(code.ToString());
}

bool IsNormalized(const LanguageCode& code) {
  return code.ToString() == NormalizeLanguageCode(code);
}

bool IsNormalized(absl::string_view text) {
  return text == NormalizeLanguageCode(text);
}

std::string LanguageCodeFromNameOrCode(absl::string_view text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    i18n::languages::Language language;
    // The variable is uninitialised until the lookup succeeds. A name that is not found falls
    // through and is read as a tag.
    if (i18n::languages::LanguageFromName(text, &language)) {
      return NormalizeLanguageCode(language);
    }
  }
  return NormalizeLanguageCode(text);
}

std::string GetLegacyLanguageString(absl::string_view text) {
  const LanguageCode language = Converter().FromOther(text).language_subtag();
  return i18n::languages::LanguageCode(
      i18n_identifiers::OrvakEnumFromLanguageCode(language));
}

std::string GetBaseLanguage(absl::string_view text) {
  return std::string(Converter().FromOther(text).language_subtag().ToString());
}

absl::Status ValidateLanguage(absl::string_view text) {
  // "und" has to be admitted by name, because its model code is also the failure marker. The empty
  // text passes the second test, since its model code is empty.
  if (absl::EqualsIgnoreCase(text, "und") ||
      NormalizeLanguageCode(text) != "und") {
    return absl::OkStatus();
  }
  return absl::InvalidArgumentError(
      absl::StrCat("Invalid language code [", text, "]"));
}

absl::StatusOr<LanguageCode> ParseAndNormalizeLanguageCode(
    absl::string_view text, EmptyStringMode mode) {
  const LanguageCode code = Converter().FromOther(text);
  const std::string normalized = NormalizeLanguageCode(code);
  if (absl::EqualsIgnoreCase(normalized, "und")) {
    // An unparsable text and a literal "und" both parse to UNDEFINED, so the parse status has to
    // separate them further down.
    if (code != LanguageCode::UNDEFINED()) {
      // Parses, but has no model code (a transformed tag, unhandled
      // private use).
      return absl::InvalidArgumentError(
          "Language code is not valid for use in Translate.");
    }
    switch (Converter().GetStatusFromOther(text)) {
      case i18n_identifiers::ILL_FORMED:
        return absl::InvalidArgumentError(
            "Language code is ill-formed according to BCP-47.");
      case i18n_identifiers::UNKNOWN:
        return absl::InvalidArgumentError(
            "Language code is invalid according to BCP-47.");
      default:
        return i18n_identifiers::language_code::UNDEFINED();
    }
  }
  // The text is tested, not the model code: "root" also has an empty model code but is accepted in
  // both modes.
  if (mode == kEmptyStringIsError && text.empty()) {
    return absl::InvalidArgumentError("Language code is the empty string.");
  }
  return Converter().FromOther(normalized);
}

}  // namespace data
}  // namespace nmt
}  // namespace nlp
