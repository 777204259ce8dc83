/*
 * Converts between a language enum and language codes, exactly or by nearest match. The
 * constructor reads three mapping tables and fills a map from code text to language, a vector
 * indexed by enum value and the list of codes offered to the matcher. Exact conversions just read
 * the map or the vector. An inexact one tries the map, then a cache of earlier answers, then
 * special cases, and last a matcher built on first need. The free functions at the end use the
 * shared converter and adjust its answers for certain languages and scripts.
 */
#include "i18n/identifiers/language_enum_language_code_converter.h"

#include <vector>

#include "absl/strings/string_view.h"
#include "glog/logging.h"
#include "i18n/identifiers/named_language_codes.h"
#include "i18n/identifiers/script_code.h"

namespace i18n_identifiers {
namespace {

using ::i18n::languages::Language;

// Sizes the vector indexed by enum value. A new enum value above the range needs a larger number
// here, or AddForward ends the program when its mapping is added.
constexpr int kNumTableLanguages = 183;  // values 0 to 182

// Both ends are tested because the value becomes a vector index, and an enum variable can hold a
// number that has no name.
bool InTable(Language language) {
  return static_cast<int>(language) >= 0 &&
         static_cast<int>(language) < kNumTableLanguages;
}

// Every value except PORTUGUESE, TWI and MOLDAVIAN, in enum order. "bh" and
// "sh" are read as their current codes "bho" and "sr-Latn".
constexpr LanguageEnumLanguageCodeConverter::Mapping kBothDirections[] = {
    {Language::ENGLISH, "en"},
    {Language::DANISH, "da"},
    {Language::DUTCH, "nl"},
    {Language::FINNISH, "fi"},
    {Language::FRENCH, "fr"},
    {Language::GERMAN, "de"},
    {Language::HEBREW, "iw"},
    {Language::ITALIAN, "it"},
    {Language::JAPANESE, "ja"},
    {Language::KOREAN, "ko"},
    {Language::NORWEGIAN, "no"},
    {Language::POLISH, "pl"},
    {Language::RUSSIAN, "ru"},
    {Language::SPANISH, "es"},
    {Language::SWEDISH, "sv"},
    {Language::CHINESE, "zh"},
    {Language::CZECH, "cs"},
    {Language::GREEK, "el"},
    {Language::ICELANDIC, "is"},
    {Language::LATVIAN, "lv"},
    {Language::LITHUANIAN, "lt"},
    {Language::ROMANIAN, "ro"},
    {Language::HUNGARIAN, "hu"},
    {Language::ESTONIAN, "et"},
    {Language::TG_UNKNOWN_LANGUAGE, "mul"},
    {Language::UNKNOWN_LANGUAGE, "und"},
    {Language::BULGARIAN, "bg"},
    {Language::CROATIAN, "hr"},
    {Language::SERBIAN, "sr"},
    {Language::IRISH, "ga"},
    {Language::GALICIAN, "gl"},
    {Language::TAGALOG, "fil"},
    {Language::TURKISH, "tr"},
    {Language::UKRAINIAN, "uk"},
    {Language::HINDI, "hi"},
    {Language::MACEDONIAN, "mk"},
    {Language::BENGALI, "bn"},
    {Language::INDONESIAN, "id"},
    {Language::LATIN, "la"},
    {Language::MALAY, "ms"},
    {Language::MALAYALAM, "ml"},
    {Language::WELSH, "cy"},
    {Language::NEPALI, "ne"},
    {Language::TELUGU, "te"},
    {Language::ALBANIAN, "sq"},
    {Language::TAMIL, "ta"},
    {Language::BELARUSIAN, "be"},
    {Language::JAVANESE, "jv"},
    {Language::OCCITAN, "oc"},
    {Language::URDU, "ur"},
    {Language::BIHARI, "bh"},
    {Language::GUJARATI, "gu"},
    {Language::THAI, "th"},
    {Language::ARABIC, "ar"},
    {Language::CATALAN, "ca"},
    {Language::ESPERANTO, "eo"},
    {Language::BASQUE, "eu"},
    {Language::INTERLINGUA, "ia"},
    {Language::KANNADA, "kn"},
    {Language::PUNJABI, "pa"},
    {Language::SCOTS_GAELIC, "gd"},
    {Language::SWAHILI, "sw"},
    {Language::SLOVENIAN, "sl"},
    {Language::MARATHI, "mr"},
    {Language::MALTESE, "mt"},
    {Language::VIETNAMESE, "vi"},
    {Language::FRISIAN, "fy"},
    {Language::SLOVAK, "sk"},
    {Language::CHINESE_T, "zh-Hant"},
    {Language::FAROESE, "fo"},
    {Language::SUNDANESE, "su"},
    {Language::UZBEK, "uz"},
    {Language::AMHARIC, "am"},
    {Language::AZERBAIJANI, "az"},
    {Language::GEORGIAN, "ka"},
    {Language::TIGRINYA, "ti"},
    {Language::PERSIAN, "fa"},
    {Language::BOSNIAN, "bs"},
    {Language::SINHALESE, "si"},
    {Language::NORWEGIAN_N, "nn"},
    {Language::PORTUGUESE_P, "pt-PT"},
    {Language::PORTUGUESE_B, "pt"},
    {Language::XHOSA, "xh"},
    {Language::ZULU, "zu"},
    {Language::GUARANI, "gn"},
    {Language::SESOTHO, "st"},
    {Language::TURKMEN, "tk"},
    {Language::KYRGYZ, "ky"},
    {Language::BRETON, "br"},
    {Language::YIDDISH, "yi"},
    {Language::SERBO_CROATIAN, "sh"},
    {Language::SOMALI, "so"},
    {Language::UIGHUR, "ug"},
    {Language::KURDISH, "ku"},
    {Language::MONGOLIAN, "mn"},
    {Language::ARMENIAN, "hy"},
    {Language::LAOTHIAN, "lo"},
    {Language::SINDHI, "sd"},
    {Language::RHAETO_ROMANCE, "rm"},
    {Language::AFRIKAANS, "af"},
    {Language::LUXEMBOURGISH, "lb"},
    {Language::BURMESE, "my"},
    {Language::KHMER, "km"},
    {Language::TIBETAN, "bo"},
    {Language::DHIVEHI, "dv"},
    {Language::CHEROKEE, "chr"},
    {Language::SYRIAC, "syr"},
    {Language::LIMBU, "sit-NP"},
    {Language::ORIYA, "or"},
    {Language::ASSAMESE, "as"},
    {Language::CORSICAN, "co"},
    {Language::INTERLINGUE, "ie"},
    {Language::KAZAKH, "kk"},
    {Language::LINGALA, "ln"},
    {Language::PASHTO, "ps"},
    {Language::QUECHUA, "qu"},
    {Language::SHONA, "sn"},
    {Language::TAJIK, "tg"},
    {Language::TATAR, "tt"},
    {Language::TONGA, "to"},
    {Language::YORUBA, "yo"},
    {Language::CREOLES_AND_PIDGINS_ENGLISH_BASED, "cpe"},
    {Language::CREOLES_AND_PIDGINS_FRENCH_BASED, "cpf"},
    {Language::CREOLES_AND_PIDGINS_PORTUGUESE_BASED, "cpp"},
    {Language::CREOLES_AND_PIDGINS_OTHER, "crp"},
    {Language::MAORI, "mi"},
    {Language::WOLOF, "wo"},
    {Language::ABKHAZIAN, "ab"},
    {Language::AFAR, "aa"},
    {Language::AYMARA, "ay"},
    {Language::BASHKIR, "ba"},
    {Language::BISLAMA, "bi"},
    {Language::DZONGKHA, "dz"},
    {Language::FIJIAN, "fj"},
    {Language::GREENLANDIC, "kl"},
    {Language::HAUSA, "ha"},
    {Language::HAITIAN_CREOLE, "ht"},
    {Language::INUPIAK, "ik"},
    {Language::INUKTITUT, "iu"},
    {Language::KASHMIRI, "ks"},
    {Language::KINYARWANDA, "rw"},
    {Language::MALAGASY, "mg"},
    {Language::NAURU, "na"},
    {Language::OROMO, "om"},
    {Language::RUNDI, "rn"},
    {Language::SAMOAN, "sm"},
    {Language::SANGO, "sg"},
    {Language::SANSKRIT, "sa"},
    {Language::SISWANT, "ss"},
    {Language::TSONGA, "ts"},
    {Language::TSWANA, "tn"},
    {Language::VOLAPUK, "vo"},
    {Language::ZHUANG, "za"},
    {Language::KHASI, "kha"},
    {Language::SCOTS, "sco"},
    {Language::GANDA, "lg"},
    {Language::MANX, "gv"},
    {Language::MONTENEGRIN, "sr-ME"},
    {Language::AKAN, "ak"},
    {Language::IGBO, "ig"},
    {Language::MAURITIAN_CREOLE, "mfe"},
    {Language::HAWAIIAN, "haw"},
    {Language::CEBUANO, "ceb"},
    {Language::EWE, "ee"},
    {Language::GA, "gaa"},
    {Language::HMONG, "hmn"},
    {Language::KRIO, "kri"},
    {Language::LOZI, "loz"},
    {Language::LUBA_LULUA, "lua"},
    {Language::LUO_KENYA_AND_TANZANIA, "luo"},
    {Language::NEWARI, "new"},
    {Language::NYANJA, "ny"},
    {Language::OSSETIAN, "os"},
    {Language::PAMPANGA, "pam"},
    {Language::PEDI, "nso"},
    {Language::RAJASTHANI, "raj"},
    {Language::SESELWA_CREOLE_FRENCH, "crs"},
    {Language::TUMBUKA, "tum"},
    {Language::VENDA, "ve"},
    {Language::WARAY_PHILIPPINES, "war"},
};

// Extra codes that lead to a language but are not the answer for it: "ckb" and "kmr" both give
// KURDISH, while KURDISH gives "ku". A code may appear once across this table and the one above,
// since AddBackward stops the program on a repeat.
constexpr LanguageEnumLanguageCodeConverter::Mapping kBackwardsOnly[] = {
    {Language::KURDISH, "ckb"},
    {Language::KURDISH, "kmr"},
    {Language::HEBREW, "he"},
    {Language::INDONESIAN, "in"},
    {Language::JAVANESE, "jw"},
    {Language::YIDDISH, "ji"},
    {Language::TAGALOG, "tl"},
    {Language::PORTUGUESE_B, "pt-BR"},
    {Language::NORWEGIAN, "nb"},
    {Language::MOLDAVIAN, "mo"},
    {Language::TWI, "tw"},
    {Language::SINDHI, "sd-IN"},
    {Language::CREOLES_AND_PIDGINS_ENGLISH_BASED, "pcm"},
};

// Languages whose code leads elsewhere or is listed for the way back separately. PORTUGUESE gives
// "pt-PT", but "pt-PT" gives PORTUGUESE_P; MOLDAVIAN gives "ro", which gives ROMANIAN. TWI does
// return to itself, through the "tw" entry above.
constexpr LanguageEnumLanguageCodeConverter::Mapping kForwardsOnly[] = {
    {Language::PORTUGUESE, "pt-PT"},
    {Language::MOLDAVIAN, "ro"},
    {Language::TWI, "tw"},
};

}  // namespace

LanguageEnumLanguageCodeConverter::Tables
LanguageEnumLanguageCodeConverter::DefaultTables() {
  // The position of each array decides its role, so swapping two would compile and change the
  // conversions.
  return Tables{kBothDirections, kBackwardsOnly, kForwardsOnly};
}

const LanguageEnumLanguageCodeConverter&
LanguageEnumLanguageCodeConverter::GetSingleton() {
  // Built once, on first use, and never deleted, so references handed out by FromOtherRef stay
  // valid until the program ends.
  static const LanguageEnumLanguageCodeConverter* const converter =
      new LanguageEnumLanguageCodeConverter(DefaultTables());
  return *converter;
}

// Fills the lookup structures in table order. Each forward slot starts as undefined, which
// AddForward takes to mean free. A conflicting table entry ends the program here rather than
// giving a wrong answer later.
LanguageEnumLanguageCodeConverter::LanguageEnumLanguageCodeConverter(
    const Tables& tables)
    : code_converter_(LanguageCodeConverter::GetSingleton()),
      from_enum_(kNumTableLanguages, LanguageCode::UNDEFINED()),
      best_match_cache_(kBestMatchCacheCapacity) {
  // "und" comes first because the matcher takes the first code as its default.
  std::vector<LanguageCode> supported = {LanguageCode::UNDEFINED()};
  for (const Mapping& mapping : tables.both_directions) {
    const LanguageCode code = code_converter_.FromOther(mapping.code);
    AddBackward(code, mapping.language);
    AddForward(mapping.language, code);
    // UNKNOWN_LANGUAGE maps to "und", which is already in the list, so adding it would make a
    // duplicate.
    if (mapping.language != Language::UNKNOWN_LANGUAGE) supported.push_back(code);
  }
  for (const Mapping& mapping : tables.backwards_only) {
    // Synonyms must stay distinct here. Converted the ordinary way, "he" would become "iw", which
    // HEBREW already owns, and AddBackward would fail.
    const LanguageCode code =
        code_converter_.FromOtherGeneral(mapping.code, DISTINGUISH_SYNONYMS);
    AddBackward(code, mapping.language);
    supported.push_back(code);
  }
  supported_.AddLangSet(supported);
  // These codes are not added to the supported list. The matcher may answer only codes that
  // FindExact can turn back into a language, and this loop makes no backward entries.
  for (const Mapping& mapping : tables.forwards_only) {
    AddForward(mapping.language, code_converter_.FromOtherGeneral(
                                     mapping.code, DISTINGUISH_SYNONYMS));
  }
}

// Built on the first inexact lookup, so callers that convert exactly never pay for it. call_once
// lets several threads arrive here together; one builds and the others wait.
const LanguageMatcher& LanguageEnumLanguageCodeConverter::matcher() const {
  // Every weight is 1: the codes keep their order and "und" is the default.
  absl::call_once(matcher_once_,
                  [this] { matcher_ = std::make_unique<LanguageMatcher>(supported_); });
  return *matcher_;
}

LanguageEnumLanguageCodeConverter::~LanguageEnumLanguageCodeConverter() =
    default;

// The key is the code's text, so a later lookup succeeds when the text is the same. A code that is
// already present is a table error and ends the program, even if it names the same language.
void LanguageEnumLanguageCodeConverter::AddBackward(const LanguageCode& code,
                                                    Language language) {
  const std::string s(code.ToString());
  // Looked up before the check so that the message can name the earlier language. It is
  // dereferenced only when the check fails, which is when the entry exists.
  const auto found = frozen_cache_.find(s);
  CHECK(!frozen_cache_.contains(s))
      << s << " is already mapped to "
      << i18n::languages::Language_Name(found->second) << ". Can't map it to "
      << i18n::languages::Language_Name(language);
  frozen_cache_.emplace(s, language);
}

void LanguageEnumLanguageCodeConverter::AddForward(Language language,
                                                   const LanguageCode& code) {
  CHECK(InTable(language)) << "language value " << static_cast<int>(language)
                           << " is outside the language table";
  const LanguageCode& mapping = from_enum_[language];
  // A slot still holding "und" counts as free. Giving one language two forward codes ends the
  // program; further codes belong in the backwards table.
  CHECK(mapping == LanguageCode::UNDEFINED())
      << i18n::languages::Language_Name(language) << " is already mapped to "
      << mapping << ". Can't map it to " << code;
  from_enum_[language] = code;
}

// On a miss `language` is left untouched, so callers set their fallback first.
bool LanguageEnumLanguageCodeConverter::FindExact(const LanguageCode& code,
                                                  Language* language) const {
  const auto found = frozen_cache_.find(code.ToString());
  if (found == frozen_cache_.end()) return false;
  *language = found->second;
  return true;
}

// Exact text lookup with no matching: "pt-BR" is listed and gives PORTUGUESE_B, while a code
// absent from the tables gives UNKNOWN_LANGUAGE.
Language LanguageEnumLanguageCodeConverter::ToOther(
    const LanguageCode& code) const {
  Language language = Language::UNKNOWN_LANGUAGE;
  FindExact(code, &language);
  return language;
}

// Returns a reference into the table, or to the undefined constant for a number outside it. A
// number inside the table that has no mapping also reads as undefined.
const LanguageCode& LanguageEnumLanguageCodeConverter::FromOtherRef(
    Language language) const {
  if (!InTable(language)) return language_code::UNDEFINED();
  return from_enum_[language];
}

LanguageCode LanguageEnumLanguageCodeConverter::FromOther(
    Language language) const {
  return FromOtherRef(language);
}

// Numbers outside the table are ill-formed. For the rest the status is that of the mapped code, so
// an unmapped slot reports whatever "und" reports.
ConversionStatus LanguageEnumLanguageCodeConverter::GetStatusFromOther(
    Language language) const {
  if (!InTable(language)) return ILL_FORMED;
  return code_converter_.GetStatus(FromOtherRef(language));
}

ConversionStatus LanguageEnumLanguageCodeConverter::GetStatus(
    const LanguageCode& code) const {
  // UNKNOWN_LANGUAGE is the right answer for "und", so that code must not be reported as a failed
  // lookup.
  if (ToOther(code) == Language::UNKNOWN_LANGUAGE &&
      code != LanguageCode::UNDEFINED()) {
    return UNKNOWN;
  }
  return code_converter_.GetStatus(code);
}

LanguageCode LanguageEnumLanguageCodeConverter::GetUnknown() const {
  return language_code::UNDEFINED();
}

// Tries the cheapest source first: the fixed map, then remembered answers, then the rules and the
// matcher. Only codes missing from the fixed map reach the cache, and UNKNOWN_LANGUAGE is
// remembered too, so a code without a match runs the matcher once while its entry lasts.
Language LanguageEnumLanguageCodeConverter::ToOtherBestMatch(
    const LanguageCode& code) const {
  Language result = Language::UNKNOWN_LANGUAGE;
  if (FindExact(code, &result)) return result;
  const std::string text(code.ToString());
  if (best_match_cache_.Lookup(text, &result)) return result;

  static const LanguageCode* const kMoldavian =
      new LanguageCode(LanguageCodeConverter::GetSingleton().FromOtherGeneral(
          "mo", DISTINGUISH_SYNONYMS));
  // Distinguishing synonyms keeps "sh" a language of its own. Read the ordinary way it becomes
  // "sr-Latn", whose language subtag is "sr", and the comparison below would never hold for "sh".
  static const LanguageCode* const kSerboCroatian =
      new LanguageCode(LanguageCodeConverter::GetSingleton().FromOtherGeneral(
          "sh", DISTINGUISH_SYNONYMS));

  // Set again so that the fallback does not depend on what the failed lookup did to the variable.
  result = Language::UNKNOWN_LANGUAGE;
  const LanguageCode language = code.language_subtag();
  const ScriptCode script = code.script();
  // A missing or unknown script counts as Latin, the usual script of the languages tested below.
  const bool latin_like =
      script == kScriptLatin || script == kNoScript || script == kScriptUnknown;
  bool decided = false;
  // Settles these languages without the matcher when the script allows it. "ro-MD" is in no table;
  // its language is "ro" and it has no script, so the result is ROMANIAN. With a Cyrillic script
  // the code goes on to the matcher.
  if (language == *kMoldavian || language == language_code::ROMANIAN()) {
    if (latin_like) {
      result =
          language == *kMoldavian ? Language::MOLDAVIAN : Language::ROMANIAN;
      decided = true;
    }
  } else if (language == *kSerboCroatian && latin_like) {
    // Codes such as "sh" itself arrive here, because the table stores that entry under "sr-Latn"
    // and the exact lookup misses.
    result = Language::SERBO_CROATIAN;
    decided = true;
  }
  if (!decided) {
    // The matcher answers only listed codes, and "und" when nothing is
    // close enough.
    const absl::optional<LanguageCode> match =
        matcher().GetBestMatchForLang(code);
    // A match is one of the supported codes, so its language is in the fixed map; "und" finds
    // UNKNOWN_LANGUAGE. Without a match the fallback stays.
    if (match.has_value()) FindExact(*match, &result);
  }
  best_match_cache_.Insert(text, result);
  return result;
}

// Asks the best-match conversion first and uses the rules below only if that finds nothing. They
// accept certain languages in a script the matcher did not link to them, and compare language and
// script alone: "ru-Latn-RU" is tested as "ru-Latn" and gives RUSSIAN.
Language HackEnumFromLangIdLanguageCode(const LanguageCode& code) {
  const Language result =
      LanguageEnumLanguageCodeConverter::GetSingleton().ToOtherBestMatch(code);
  if (result != Language::UNKNOWN_LANGUAGE) return result;
  // Every rule names a script, so a code without one cannot match.
  if (!code.has_script()) return Language::UNKNOWN_LANGUAGE;
  struct Rule {
    const char* written_language;
    Language language;
  };
  static constexpr Rule kRules[] = {
      {"bg-Latn", Language::BULGARIAN}, {"el-Latn", Language::GREEK},
      {"ks-Deva", Language::KASHMIRI},  {"ms-Arab", Language::MALAY},
      {"pa-Arab", Language::PUNJABI},   {"ru-Latn", Language::RUSSIAN},
  };
  const LanguageCode written = code.written_language();
  for (const Rule& rule : kRules) {
    if (written.ToString() == rule.written_language) return rule.language;
  }
  return Language::UNKNOWN_LANGUAGE;
}

// Differs from the shared converter for Portuguese, where the table gives PORTUGUESE_B for a plain
// "pt". Here the region decides: BR gives PORTUGUESE_B, PT gives PORTUGUESE_P, and none gives
// PORTUGUESE, so "pt-Latn" is PORTUGUESE as well. Another region, as in "pt-AO", falls through to
// the best match.
Language OrvakEnumFromLanguageCode(const LanguageCode& code) {
  if (code.language_subtag().ToString() == "pt") {
    if (code == language_code::PORTUGUESE()) return Language::PORTUGUESE;
    const RegionCode region = code.region_subtag();
    if (region.text() == "BR") return Language::PORTUGUESE_B;
    if (region.text() == "PT") return Language::PORTUGUESE_P;
    if (region == RegionCode::Unknown()) return Language::PORTUGUESE;
  }
  return LanguageEnumLanguageCodeConverter::GetSingleton().ToOtherBestMatch(
      code);
}

// Replaces the table's answer for four languages: the table would give "pt-PT" for PORTUGUESE,
// "zh" for CHINESE, "zh-Hant" for CHINESE_T and "pt" for PORTUGUESE_B. Other values use the table,
// so PORTUGUESE_P still gives "pt-PT" and a number outside it gives the undefined code. The result
// is a reference that the caller does not own.
const LanguageCode& OrvakLanguageCodeFromEnum(Language language) {
  switch (language) {
    case Language::PORTUGUESE:
      return language_code::PORTUGUESE();
    case Language::CHINESE:
      return language_code::CHINA_CHINESE();
    case Language::CHINESE_T:
      return language_code::TAIWAN_CHINESE();
    case Language::PORTUGUESE_B:
      return language_code::BRAZILIAN_PORTUGUESE();
    default:
      return LanguageEnumLanguageCodeConverter::GetSingleton().FromOtherRef(
          language);
  }
}

}  // namespace i18n_identifiers
