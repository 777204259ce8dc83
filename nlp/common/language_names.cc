/*
 * Converts between display names, language codes and Language values, and parses and prints pairs
 * of them. GetLanguageCode tries a local name table before handing over to the library converters,
 * and GetDisplayLanguageNames reads the same table in reverse. Pairs come in two families: those
 * of Language values log an error and fall back to UNKNOWN_LANGUAGE, while those of code strings
 * bypass the local table, log nothing here and give "und" for an empty side. In both, the string
 * form splits its input and delegates to the form that takes two names. The tables are built once
 * and never freed.
 */
#include "nlp/common/language_names.h"

#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/languages/language_util.h"
#include "nlp/nmt/data/language_util.h"

namespace nlp {
namespace {

using ::i18n::languages::Language;

// A row of kLanguageNames. The name must be in lower case, because lookups lower-case their input
// and would never find a capital. The code keeps its case, as in "zh-CN", since it is handed on as
// it stands. Names are unique, but codes may repeat: "central kurdish" and "sorani" both give
// "ckb".
struct NameAndCode {
  const char* name;
  const char* code;
};

// Lower-case display names and their codes as stored.
constexpr NameAndCode kLanguageNames[] = {
    {"acoli", "ach"},
    {"akan", "ak"},
    {"assamese", "as"},
    {"aymara", "ay"},
    {"balinese", "ban"},
    {"bambara", "bm"},
    {"bashkir", "ba"},
    {"bhojpuri", "bho"},
    {"bodo (india)", "brx"},
    {"cantonese", "yue"},
    {"central khmer", "km"},
    {"central kurdish", "ckb"},
    {"chichewa", "ny"},
    {"chinese (china)", "zh-CN"},
    {"chinese (hong kong)", "zh-HK"},
    {"chinese (taiwan)", "zh-TW"},
    {"divehi", "dv"},
    {"dari", "fa-AF"},
    {"dogri", "doi"},
    {"english (british)", "en-GB"},
    {"ewe", "ee"},
    {"farsi", "fa"},
    {"filipino", "fil"},
    {"french (canadian)", "fr-CA"},
    {"fulah", "ff"},
    {"fyro macedonian", "mk"},
    {"ganda", "lg"},
    {"goan konkani", "gom"},
    {"guarani", "gn"},
    {"haitian", "ht"},
    {"ilocano", "ilo"},
    {"javanese", "jw"},
    {"k'iche'", "quc"},
    {"kalaallisut", "kl"},
    {"kashmiri", "ks"},
    {"kashmiri (latin)", "ks-Deva"},
    {"krio", "kri"},
    {"lao", "lo"},
    {"lingala", "ln"},
    {"lozi", "loz"},
    {"luba-lulua", "lua"},
    {"maithili", "mai"},
    {"manipuri", "mni"},
    {"mauritian creole", "mfe"},
    {"mizo", "lus"},
    {"montenegrin", "sr-ME"},
    {"nigerian pidgin", "pcm"},
    {"nyankole", "nyn"},
    {"nynorsk", "nn"},
    {"oromo", "om"},
    {"pedi", "nso"},
    {"portuguese (brazilian)", "pt-BR"},
    {"portuguese (european)", "pt-PT"},
    {"quechua", "qu"},
    {"romanian (moldova)", "ro-MD"},
    {"romansh", "rm"},
    {"rundi", "rn"},
    {"sanskrit", "sa"},
    {"santali (latin)", "sat-Latn"},
    {"santali", "sat"},
    {"seselwa creole french", "crs"},
    {"sinhala", "si"},
    {"sorani", "ckb"},
    {"sotho", "st"},
    {"spanish (american)", "es-419"},
    {"tigrinya", "ti"},
    {"taiwanese mandarin", "zh-Hant"},
    {"tsonga", "ts"},
    {"yucateco", "yua"},
    {"swati", "ss"},
    {"tswana", "tn"},
    {"jamaican patois", "jam"},
    {"fijian", "fj"},
    {"faroese", "fo"},
    {"venda", "ve"},
    {"papiamento", "pap"},
    {"waray", "war"},
    {"occitan", "oc"},
    {"tonga (tonga islands)", "to"},
    {"chhattisgarhi", "hne"},
    {"kedah malay", "meo"},
    {"malay (jawi script)", "ms-Arab"},
    {"ligurian", "lij"},
    {"bemba (zambia)", "bem"},
    {"north ndebele", "nd"},
    {"minangkabau", "min"},
    {"hiligaynon", "hil"},
    {"latgalian", "ltg"},
    {"awadhi", "awa"},
    {"venetian", "vec"},
    {"friulian", "fur"},
    {"bicolano", "bik"},
    {"sicilian", "scn"},
    {"tetum", "tet"},
    {"banjar", "bjn"},
    {"tahitian", "ty"},
    {"hunsrik", "hrx"},
    {"south ndebele", "nr"},
    {"kara-kalpak", "kaa"},
    {"egyptian arabic", "arz"},
    {"acehnese", "ace"},
    {"adyghe", "ady"},
    {"tok pisin", "tpi"},
    {"lahnda punjabi (pakistan)", "pa-Arab"},
    {"crimean tatar", "crh"},
    {"pangasinan", "pag"},
    {"silesian", "szl"},
    {"sudanese arabic", "apd-SD"},
    {"madurese", "mad"},
    {"lombard", "lmo"},
    {"batak simalungun", "bts"},
    {"kituba (democratic republic of congo)", "ktu"},
    {"betawi", "bew"},
    {"breton", "br"},
    {"marwadi", "mwr"},
    {"avar", "av"},
    {"romani", "rom"},
    {"chittagonian", "ctg"},
    {"libyan arabic", "ayl"},
    {"darija", "ar-MA"},
    {"efik", "efi"},
    {"khasi", "kha"},
    {"chuvash", "cv"},
    {"newari", "new"},
    {"makasar", "mak"},
    {"ossetian", "os"},
    {"chechen", "ce"},
    {"meadow mari", "chm"},
    {"northern sami", "se"},
    {"buryat", "bua"},
    {"shan", "shn"},
    {"tunisian arabic", "aeb"},
    {"kapampangan", "pam"},
    {"hakha chin", "cnh"},
    {"saraiki", "skr"},
    {"batak toba", "bbc"},
    {"kongo", "kg"},
    {"buginese", "bug"},
    {"tuvinian", "tyv"},
    {"abkhaz", "ab"},
    {"tamazight (tifinagh script)", "ber"},
    {"tulu", "tcy"},
    {"komi", "kv"},
    {"tumbuka", "tum"},
    {"limburgan", "li"},
    {"yakut", "sah"},
    {"udmurt", "udm"},
    {"kabardian", "kbd"},
    {"iban", "iba"},
    {"chiga", "cgg"},
    {"tibetan", "bo"},
    {"ga (ghana)", "gaa"},
    {"kachin", "kac"},
    {"batak karo", "btx"},
    {"kanuri", "kr"},
    {"kikuyu", "ki"},
    {"inuktitut", "iu"},
    {"assyrian", "aii"},
    {"dombe", "dov"},
    {"marshallese", "mh"},
    {"nuer", "nus"},
    {"dzongkha", "dz"},
    {"chuukese", "chk"},
    {"eastern huasteca nahuatl", "nhe"},
    {"tamazight (latin script)", "ber-Latn"},
    {"wolof", "wo"},
    {"luo", "luo"},
    {"fon", "fon"},
    {"kekchí", "kek"},
    {"kok borok", "trp"},
    {"dinka", "din"},
    {"balochi, baluchi", "bal"},
    {"mam", "mam"},
    {"chamorro", "ch"},
    {"isoko", "iso"},
    {"alur", "alz"},
    {"luba-katanga", "lu"},
    {"ndau", "ndc-ZW"},
    {"rohingya", "rhg-Latn"},
    {"navajo", "nv"},
    {"dyula", "dyu"},
    {"manx", "gv"},
    {"mapudungun", "arn"},
    {"baoulé", "bci"},
    {"susu", "sus"},
    {"zazaki", "zza"},
    {"afar", "aa"},
    {"zapotec", "zap"},
    {"sango", "sg"},
    {"mooré", "mos"},
    {"tiv", "tiv"},
    {"nko", "nqo"},
    {"cree (latin script)", "cr-Latn"},
    {"cherokee", "chr"},
    {"bambara (n'ko script)", "bm-Nkoo"},
};

using NameMap = absl::flat_hash_map<std::string, std::string>;

// Display name -> code.
const NameMap& LanguageNameToCode() {
  static const NameMap* const map = [] {
    auto* names = new NameMap();
    for (const NameAndCode& row : kLanguageNames) {
      // emplace keeps the first row of a repeated name and ignores later ones without a message.
      names->emplace(row.name, row.code);
    }
    return names;
  }();
  return *map;
}

// Lower-cased code -> its display names.
const absl::flat_hash_map<std::string, std::set<std::string>>& CodeToNames() {
  // Built from the name table, so a row added there shows up in both directions. "ckb" collects
  // "central kurdish" and "sorani"; the std::set puts them in order although the hash map is
  // walked in no fixed order. Keys are lower-cased, so "zh-CN" is stored under "zh-cn".
  static const auto* const map = [] {
    auto* names = new absl::flat_hash_map<std::string, std::set<std::string>>();
    for (const auto& [name, code] : LanguageNameToCode()) {
      (*names)[absl::AsciiStrToLower(code)].insert(name);
    }
    return names;
  }();
  return *map;
}

// Splits at every occurrence of the separator; an empty separator leaves
// the text whole.
std::vector<absl::string_view> SplitAt(absl::string_view text,
                                       absl::string_view separator) {
  // ByString with an empty delimiter splits between single characters: "en" would become "e" and
  // "n" and pass for a pair.
  if (separator.empty()) return {text};
  return absl::StrSplit(text, absl::ByString(separator));
}

// Lets the printing functions take a null separator, which prints as nothing.
const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

i18n_identifiers::LanguageCode GetLanguageCode(absl::string_view text) {
  const NameMap& names = LanguageNameToCode();
  // Only ASCII letters are lowered: "Mooré" finds its row, but a capital "É" keeps its bytes and
  // does not match.
  const auto found = names.find(absl::AsciiStrToLower(text));
  // A table hit replaces the text by its code, "Cantonese" by "yue"; otherwise the text goes on
  // unchanged, in its own case. The view into found->second stays valid because the map is never
  // changed or freed.
  const absl::string_view name_or_code =
      found == names.end() ? text : absl::string_view(found->second);
  const i18n_identifiers::LanguageCode code =
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(
          nmt::data::LanguageCodeFromNameOrCode(name_or_code));
  // Escaping keeps control characters and raw non-ASCII bytes in the input from reaching the log.
  VLOG(1) << "Normalized code for '" << absl::CHexEscape(text)
          << "': " << code.ToString();
  return code;
}

std::set<std::string> GetDisplayLanguageNames(absl::string_view code) {
  const auto& names = CodeToNames();
  // Matches the whole code without regard to case: "ZH-cn" finds "chinese (china)", while plain
  // "zh" finds nothing, as the table only holds longer codes for it.
  const auto found = names.find(absl::AsciiStrToLower(code));
  // An empty set means only that the table has no row for the code. "en" gives one too, because
  // the table lists just "en-GB".
  if (found == names.end()) return {};
  return found->second;
}

LanguagePair GetLanguagePairFromNames(absl::string_view source,
                                      absl::string_view target) {
  Language source_language = Language::UNKNOWN_LANGUAGE;
  Language target_language = Language::UNKNOWN_LANGUAGE;
  // The two sides are parsed independently, so an unreadable source still leaves a usable target
  // in the result.
  if (!i18n::languages::LanguageFromCodeOrName(source, &source_language)) {
    LOG(ERROR) << "Could not parse language " << absl::CHexEscape(source);
    // Set again so that the result does not depend on what the failed call left in its output.
    source_language = Language::UNKNOWN_LANGUAGE;
  }
  if (!i18n::languages::LanguageFromCodeOrName(target, &target_language)) {
    LOG(ERROR) << "Could not parse target language "
               << absl::CHexEscape(target);
    target_language = Language::UNKNOWN_LANGUAGE;
  }
  return {source_language, target_language};
}

LanguagePair GetLanguagePairFromString(absl::string_view text,
                                       absl::string_view separator) {
  const std::vector<absl::string_view> pieces = SplitAt(text, separator);
  // Exactly two pieces are required. "en-fr-de" split at "-" gives three, and so does "zh-CN-en",
  // so a separator that also occurs inside codes makes both sides unknown. An empty separator
  // gives one piece and ends here as well.
  if (pieces.size() != 2) {
    LOG(ERROR) << "Expected two languages separated by '"
               << absl::CHexEscape(separator) << "' but got '"
               << absl::CHexEscape(text) << "'";
    return {Language::UNKNOWN_LANGUAGE, Language::UNKNOWN_LANGUAGE};
  }
  // The pieces are not trimmed: "en, fr" split at "," passes " fr" on with its space.
  return GetLanguagePairFromNames(pieces[0], pieces[1]);
}

std::string PrintLanguagePair(const LanguagePair& pair) {
  return PrintLanguagePair(pair, " ", /*use_codes=*/false);
}

std::string PrintLanguagePair(const LanguagePair& pair, const char* separator,
                              bool use_codes) {
  if (use_codes) {
    return absl::StrCat(i18n::languages::LanguageCode(pair.first),
                        OrEmpty(separator),
                        i18n::languages::LanguageCode(pair.second));
  }
  return absl::StrCat(i18n::languages::LanguageName(pair.first),
                      OrEmpty(separator),
                      i18n::languages::LanguageName(pair.second));
}

LanguageCodePair GetLanguageCodePairFromNames(absl::string_view source,
                                              absl::string_view target,
                                              bool backwards_compatible) {
  auto convert = [backwards_compatible](absl::string_view side) {
    // "und" is the standard tag for an undetermined language. An empty side is answered here and
    // never reaches the converters. The explicit std::string is needed because the return
    // statements of this lambda must deduce one type.
    if (side.empty()) return std::string("und");
    return backwards_compatible ? GetBackwardsCompatibleLanguageCode(side)
                                : nmt::data::LanguageCodeFromNameOrCode(side);
  };
  return {convert(source), convert(target)};
}

// More lenient than GetLanguagePairFromString: a wrong number of pieces is neither logged nor
// rejected. With "," as separator, "en" yields "und" as its target, and "en,fr,de" uses the first
// two pieces and ignores the third.
LanguageCodePair GetLanguageCodePairFromString(absl::string_view text,
                                               absl::string_view separator,
                                               bool backwards_compatible) {
  const std::vector<absl::string_view> pieces = SplitAt(text, separator);
  // An empty piece list and a missing second piece both become an empty side, which
  // GetLanguageCodePairFromNames turns into "und".
  const absl::string_view source = pieces.empty() ? "" : pieces[0];
  const absl::string_view target = pieces.size() < 2 ? "" : pieces[1];
  return GetLanguageCodePairFromNames(source, target, backwards_compatible);
}

std::string PrintLanguageCodePair(const LanguageCodePair& pair,
                                  const char* separator) {
  // The codes are joined as they stand, with no conversion or check; "en" and "fr" with a null
  // separator give "enfr".
  return absl::StrCat(pair.first, OrEmpty(separator), pair.second);
}

std::string GetBackwardsCompatibleLanguageCode(absl::string_view text) {
  // Maps a newer code to the older one expected by callers that ask for compatibility. The keys
  // are compared with the converter's output, not with the caller's text.
  static const NameMap* const kCompatibilityMap =
      new NameMap{{"fil", "tl"}, {"jv", "jw"}};
  const std::string code = nmt::data::LanguageCodeFromNameOrCode(text);
  // The whole code must match, case included: "fil" becomes "tl", but a code with a region or
  // script suffix passes through unchanged.
  const auto found = kCompatibilityMap->find(code);
  return found == kCompatibilityMap->end() ? code : found->second;
}

}  // namespace nlp
