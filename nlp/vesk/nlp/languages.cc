/*
 * Maps languages to names and codes and back, from one constant table. Going from a language to
 * text indexes the table directly by the enum value. Going from text to a language uses two hash
 * maps, one of codes and one of names, both built from the table and keyed in lower case. Building
 * them also checks the table: a repeated key or a row without a code ends the process. Once built,
 * the maps are only read.
 */
#include "nlp/vesk/nlp/languages.h"

#include <glog/logging.h>

#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"

namespace vesk_nlp {
namespace {

using i18n::languages::Language;
using LanguageMap = absl::flat_hash_map<std::string, Language>;

// Each row holds the language, its name, its two-letter code, its three-letter code and a fallback
// code. Entry() indexes by enum value, so the row order must follow the Language values from 0
// without gaps; a row out of place would give another language's name and code. The compiler
// rejects surplus rows but does not notice wrong order. Names must differ from each other without
// regard to case, and so must codes, though a name may equal a code. The fallback is used only
// where both ISO columns are empty, as for ChineseT with "zh-TW".
const Languages::LanguageEntry kLanguageTable[Languages::kNumEntries] = {
    {i18n::languages::ENGLISH, "ENGLISH", "en", "eng", ""},
    {i18n::languages::DANISH, "DANISH", "da", "dan", ""},
    {i18n::languages::DUTCH, "DUTCH", "nl", "dut", ""},
    {i18n::languages::FINNISH, "FINNISH", "fi", "fin", ""},
    {i18n::languages::FRENCH, "FRENCH", "fr", "fre", ""},
    {i18n::languages::GERMAN, "GERMAN", "de", "ger", ""},
    {i18n::languages::HEBREW, "HEBREW", "iw", "heb", ""},
    {i18n::languages::ITALIAN, "ITALIAN", "it", "ita", ""},
    {i18n::languages::JAPANESE, "Japanese", "ja", "jpn", ""},
    {i18n::languages::KOREAN, "Korean", "ko", "kor", ""},
    {i18n::languages::NORWEGIAN, "NORWEGIAN", "no", "nor", ""},
    {i18n::languages::POLISH, "POLISH", "pl", "pol", ""},
    {i18n::languages::PORTUGUESE, "PORTUGUESE", "pt", "por", ""},
    {i18n::languages::RUSSIAN, "RUSSIAN", "ru", "rus", ""},
    {i18n::languages::SPANISH, "SPANISH", "es", "spa", ""},
    {i18n::languages::SWEDISH, "SWEDISH", "sv", "swe", ""},
    {i18n::languages::CHINESE, "Chinese", "zh", "chi", ""},
    {i18n::languages::CZECH, "CZECH", "cs", "cze", ""},
    {i18n::languages::GREEK, "GREEK", "el", "gre", ""},
    {i18n::languages::ICELANDIC, "ICELANDIC", "is", "ice", ""},
    {i18n::languages::LATVIAN, "LATVIAN", "lv", "lav", ""},
    {i18n::languages::LITHUANIAN, "LITHUANIAN", "lt", "lit", ""},
    {i18n::languages::ROMANIAN, "ROMANIAN", "ro", "rum", ""},
    {i18n::languages::HUNGARIAN, "HUNGARIAN", "hu", "hun", ""},
    {i18n::languages::ESTONIAN, "ESTONIAN", "et", "est", ""},
    {i18n::languages::TG_UNKNOWN_LANGUAGE, "TG_UNKNOWN_LANGUAGE", "", "", "ut"},
    {i18n::languages::UNKNOWN_LANGUAGE, "Unknown", "", "", "un"},
    {i18n::languages::BULGARIAN, "BULGARIAN", "bg", "bul", ""},
    {i18n::languages::CROATIAN, "CROATIAN", "hr", "scr", ""},
    {i18n::languages::SERBIAN, "SERBIAN", "sr", "scc", ""},
    {i18n::languages::IRISH, "IRISH", "ga", "gle", ""},
    {i18n::languages::GALICIAN, "GALICIAN", "gl", "glg", ""},
    {i18n::languages::TAGALOG, "TAGALOG", "tl", "tgl", ""},
    {i18n::languages::TURKISH, "TURKISH", "tr", "tur", ""},
    {i18n::languages::UKRAINIAN, "UKRAINIAN", "uk", "ukr", ""},
    {i18n::languages::HINDI, "HINDI", "hi", "hin", ""},
    {i18n::languages::MACEDONIAN, "MACEDONIAN", "mk", "mac", ""},
    {i18n::languages::BENGALI, "BENGALI", "bn", "ben", ""},
    {i18n::languages::INDONESIAN, "INDONESIAN", "id", "ind", ""},
    {i18n::languages::LATIN, "LATIN", "la", "lat", ""},
    {i18n::languages::MALAY, "MALAY", "ms", "may", ""},
    {i18n::languages::MALAYALAM, "MALAYALAM", "ml", "mal", ""},
    {i18n::languages::WELSH, "WELSH", "cy", "wel", ""},
    {i18n::languages::NEPALI, "NEPALI", "ne", "nep", ""},
    {i18n::languages::TELUGU, "TELUGU", "te", "tel", ""},
    {i18n::languages::ALBANIAN, "ALBANIAN", "sq", "alb", ""},
    {i18n::languages::TAMIL, "TAMIL", "ta", "tam", ""},
    {i18n::languages::BELARUSIAN, "BELARUSIAN", "be", "bel", ""},
    {i18n::languages::JAVANESE, "JAVANESE", "jw", "jav", ""},
    {i18n::languages::OCCITAN, "OCCITAN", "oc", "oci", ""},
    {i18n::languages::URDU, "URDU", "ur", "urd", ""},
    {i18n::languages::BIHARI, "BIHARI", "bh", "bih", ""},
    {i18n::languages::GUJARATI, "GUJARATI", "gu", "guj", ""},
    {i18n::languages::THAI, "THAI", "th", "tha", ""},
    {i18n::languages::ARABIC, "ARABIC", "ar", "ara", ""},
    {i18n::languages::CATALAN, "CATALAN", "ca", "cat", ""},
    {i18n::languages::ESPERANTO, "ESPERANTO", "eo", "epo", ""},
    {i18n::languages::BASQUE, "BASQUE", "eu", "baq", ""},
    {i18n::languages::INTERLINGUA, "INTERLINGUA", "ia", "ina", ""},
    {i18n::languages::KANNADA, "KANNADA", "kn", "kan", ""},
    {i18n::languages::PUNJABI, "PUNJABI", "pa", "pan", ""},
    {i18n::languages::SCOTS_GAELIC, "SCOTS_GAELIC", "gd", "gla", ""},
    {i18n::languages::SWAHILI, "SWAHILI", "sw", "swa", ""},
    {i18n::languages::SLOVENIAN, "SLOVENIAN", "sl", "slv", ""},
    {i18n::languages::MARATHI, "MARATHI", "mr", "mar", ""},
    {i18n::languages::MALTESE, "MALTESE", "mt", "mlt", ""},
    {i18n::languages::VIETNAMESE, "VIETNAMESE", "vi", "vie", ""},
    {i18n::languages::FRISIAN, "FRISIAN", "fy", "fry", ""},
    {i18n::languages::SLOVAK, "SLOVAK", "sk", "slo", ""},
    {i18n::languages::CHINESE_T, "ChineseT", "", "", "zh-TW"},
    {i18n::languages::FAROESE, "FAROESE", "fo", "fao", ""},
    {i18n::languages::SUNDANESE, "SUNDANESE", "su", "sun", ""},
    {i18n::languages::UZBEK, "UZBEK", "uz", "uzb", ""},
    {i18n::languages::AMHARIC, "AMHARIC", "am", "amh", ""},
    {i18n::languages::AZERBAIJANI, "AZERBAIJANI", "az", "aze", ""},
    {i18n::languages::GEORGIAN, "GEORGIAN", "ka", "geo", ""},
    {i18n::languages::TIGRINYA, "TIGRINYA", "ti", "tir", ""},
    {i18n::languages::PERSIAN, "PERSIAN", "fa", "per", ""},
    {i18n::languages::BOSNIAN, "BOSNIAN", "bs", "bos", ""},
    {i18n::languages::SINHALESE, "SINHALESE", "si", "sin", ""},
    {i18n::languages::NORWEGIAN_N, "NORWEGIAN_N", "nn", "nno", ""},
    {i18n::languages::PORTUGUESE_P, "PORTUGUESE_P", "", "", "pt-PT"},
    {i18n::languages::PORTUGUESE_B, "PORTUGUESE_B", "", "", "pt-BR"},
    {i18n::languages::XHOSA, "XHOSA", "xh", "xho", ""},
    {i18n::languages::ZULU, "ZULU", "zu", "zul", ""},
    {i18n::languages::GUARANI, "GUARANI", "gn", "grn", ""},
    {i18n::languages::SESOTHO, "SESOTHO", "st", "sot", ""},
    {i18n::languages::TURKMEN, "TURKMEN", "tk", "tuk", ""},
    {i18n::languages::KYRGYZ, "KYRGYZ", "ky", "kir", ""},
    {i18n::languages::BRETON, "BRETON", "br", "bre", ""},
    {i18n::languages::TWI, "TWI", "tw", "twi", ""},
    {i18n::languages::YIDDISH, "YIDDISH", "yi", "yid", ""},
    {i18n::languages::SERBO_CROATIAN, "SERBO_CROATIAN", "sh", "", ""},
    {i18n::languages::SOMALI, "SOMALI", "so", "som", ""},
    {i18n::languages::UIGHUR, "UIGHUR", "ug", "uig", ""},
    {i18n::languages::KURDISH, "KURDISH", "ku", "kur", ""},
    {i18n::languages::MONGOLIAN, "MONGOLIAN", "mn", "mon", ""},
    {i18n::languages::ARMENIAN, "ARMENIAN", "hy", "arm", ""},
    {i18n::languages::LAOTHIAN, "LAOTHIAN", "lo", "lao", ""},
    {i18n::languages::SINDHI, "SINDHI", "sd", "snd", ""},
    {i18n::languages::RHAETO_ROMANCE, "RHAETO_ROMANCE", "rm", "roh", ""},
    {i18n::languages::AFRIKAANS, "AFRIKAANS", "af", "afr", ""},
    {i18n::languages::LUXEMBOURGISH, "LUXEMBOURGISH", "lb", "ltz", ""},
    {i18n::languages::BURMESE, "BURMESE", "my", "bur", ""},
    {i18n::languages::KHMER, "KHMER", "km", "khm", ""},
    {i18n::languages::TIBETAN, "TIBETAN", "bo", "tib", ""},
    {i18n::languages::DHIVEHI, "DHIVEHI", "dv", "div", ""},
    {i18n::languages::CHEROKEE, "CHEROKEE", "", "chr", ""},
    {i18n::languages::SYRIAC, "SYRIAC", "", "syr", ""},
    {i18n::languages::LIMBU, "LIMBU", "", "", "sit-NP"},
    {i18n::languages::ORIYA, "ORIYA", "or", "ori", ""},
    {i18n::languages::ASSAMESE, "ASSAMESE", "as", "asm", ""},
    {i18n::languages::CORSICAN, "CORSICAN", "co", "cos", ""},
    {i18n::languages::INTERLINGUE, "INTERLINGUE", "ie", "ine", ""},
    {i18n::languages::KAZAKH, "KAZAKH", "kk", "kaz", ""},
    {i18n::languages::LINGALA, "LINGALA", "ln", "lin", ""},
    {i18n::languages::MOLDAVIAN, "MOLDAVIAN", "mo", "mol", ""},
    {i18n::languages::PASHTO, "PASHTO", "ps", "pus", ""},
    {i18n::languages::QUECHUA, "QUECHUA", "qu", "que", ""},
    {i18n::languages::SHONA, "SHONA", "sn", "sna", ""},
    {i18n::languages::TAJIK, "TAJIK", "tg", "tgk", ""},
    {i18n::languages::TATAR, "TATAR", "tt", "tat", ""},
    {i18n::languages::TONGA, "TONGA", "to", "tog", ""},
    {i18n::languages::YORUBA, "YORUBA", "yo", "yor", ""},
    {i18n::languages::CREOLES_AND_PIDGINS_ENGLISH_BASED, "CREOLES_AND_PIDGINS_ENGLISH_BASED", "", "cpe", ""},
    {i18n::languages::CREOLES_AND_PIDGINS_FRENCH_BASED, "CREOLES_AND_PIDGINS_FRENCH_BASED", "", "cpf", ""},
    {i18n::languages::CREOLES_AND_PIDGINS_PORTUGUESE_BASED, "CREOLES_AND_PIDGINS_PORTUGUESE_BASED", "", "cpp", ""},
    {i18n::languages::CREOLES_AND_PIDGINS_OTHER, "CREOLES_AND_PIDGINS_OTHER", "", "crp", ""},
    {i18n::languages::MAORI, "MAORI", "mi", "mao", ""},
    {i18n::languages::WOLOF, "WOLOF", "wo", "wol", ""},
    {i18n::languages::ABKHAZIAN, "ABKHAZIAN", "ab", "abk", ""},
    {i18n::languages::AFAR, "AFAR", "aa", "aar", ""},
    {i18n::languages::AYMARA, "AYMARA", "ay", "aym", ""},
    {i18n::languages::BASHKIR, "BASHKIR", "ba", "bak", ""},
    {i18n::languages::BISLAMA, "BISLAMA", "bi", "bis", ""},
    {i18n::languages::DZONGKHA, "DZONGKHA", "dz", "dzo", ""},
    {i18n::languages::FIJIAN, "FIJIAN", "fj", "fij", ""},
    {i18n::languages::GREENLANDIC, "GREENLANDIC", "kl", "kal", ""},
    {i18n::languages::HAUSA, "HAUSA", "ha", "hau", ""},
    {i18n::languages::HAITIAN_CREOLE, "HAITIAN_CREOLE", "ht", "hat", ""},
    {i18n::languages::INUPIAK, "INUPIAK", "ik", "ipk", ""},
    {i18n::languages::INUKTITUT, "INUKTITUT", "iu", "iku", ""},
    {i18n::languages::KASHMIRI, "KASHMIRI", "ks", "kas", ""},
    {i18n::languages::KINYARWANDA, "KINYARWANDA", "rw", "kin", ""},
    {i18n::languages::MALAGASY, "MALAGASY", "mg", "mlg", ""},
    {i18n::languages::NAURU, "NAURU", "na", "nau", ""},
    {i18n::languages::OROMO, "OROMO", "om", "orm", ""},
    {i18n::languages::RUNDI, "RUNDI", "rn", "run", ""},
    {i18n::languages::SAMOAN, "SAMOAN", "sm", "smo", ""},
    {i18n::languages::SANGO, "SANGO", "sg", "sag", ""},
    {i18n::languages::SANSKRIT, "SANSKRIT", "sa", "san", ""},
    {i18n::languages::SISWANT, "SISWANT", "ss", "ssw", ""},
    {i18n::languages::TSONGA, "TSONGA", "ts", "tso", ""},
    {i18n::languages::TSWANA, "TSWANA", "tn", "tsn", ""},
    {i18n::languages::VOLAPUK, "VOLAPUK", "vo", "vol", ""},
    {i18n::languages::ZHUANG, "ZHUANG", "za", "zha", ""},
    {i18n::languages::KHASI, "KHASI", "", "kha", ""},
    {i18n::languages::SCOTS, "SCOTS", "", "sco", ""},
    {i18n::languages::GANDA, "GANDA", "lg", "lug", ""},
    {i18n::languages::MANX, "MANX", "gv", "glv", ""},
    {i18n::languages::MONTENEGRIN, "MONTENEGRIN", "", "", "sr-ME"},
    {i18n::languages::AKAN, "AKAN", "ak", "aka", ""},
    {i18n::languages::IGBO, "IGBO", "ig", "ibo", ""},
    {i18n::languages::MAURITIAN_CREOLE, "MAURITIAN_CREOLE", "", "mfe", ""},
    {i18n::languages::HAWAIIAN, "HAWAIIAN", "", "haw", ""},
    {i18n::languages::CEBUANO, "CEBUANO", "", "ceb", ""},
    {i18n::languages::EWE, "EWE", "ee", "ewe", ""},
    {i18n::languages::GA, "GA", "", "gaa", ""},
    {i18n::languages::HMONG, "HMONG", "", "hmn", ""},
    {i18n::languages::KRIO, "KRIO", "", "kri", ""},
    {i18n::languages::LOZI, "LOZI", "", "loz", ""},
    {i18n::languages::LUBA_LULUA, "LUBA_LULUA", "", "lua", ""},
    {i18n::languages::LUO_KENYA_AND_TANZANIA, "LUO_KENYA_AND_TANZANIA", "", "luo", ""},
    {i18n::languages::NEWARI, "NEWARI", "", "new", ""},
    {i18n::languages::NYANJA, "NYANJA", "ny", "nya", ""},
    {i18n::languages::OSSETIAN, "OSSETIAN", "os", "oss", ""},
    {i18n::languages::PAMPANGA, "PAMPANGA", "", "pam", ""},
    {i18n::languages::PEDI, "PEDI", "", "nso", ""},
    {i18n::languages::RAJASTHANI, "RAJASTHANI", "", "raj", ""},
    {i18n::languages::SESELWA_CREOLE_FRENCH, "SESELWA_CREOLE_FRENCH", "", "crs", ""},
    {i18n::languages::TUMBUKA, "TUMBUKA", "", "tum", ""},
    {i18n::languages::VENDA, "VENDA", "ve", "ven", ""},
    {i18n::languages::WARAY_PHILIPPINES, "WARAY_PHILIPPINES", "", "war", ""},
};

// Adds one lower-cased key to a map under construction. Keys are compared after lowering, so "GA"
// and "ga" would clash within one map. A repeat is an error even if both keys belong to the same
// language, so a row must not give the same text in both of its ISO columns.
void InsertUnique(LanguageMap* map, absl::string_view text,
                  Language language) {
  const std::string key = absl::AsciiStrToLower(text);
  // emplace leaves an existing entry alone, so without the check the later row would silently lose
  // its key. The insertion happens inside CHECK, which is evaluated in every build; DCHECK would
  // drop it from optimized ones.
  CHECK(map->emplace(key, language).second) << "duplicate key: " << key;
}

// Returns the map from codes to languages. A row adds one key for each ISO code it has: German is
// found under "de" and "ger", Cherokee only under "chr".
const LanguageMap& GetCodeToLang() {
  // The lambda runs on the first call only, and the language makes concurrent first calls wait for
  // it. Since the map is built on demand, a caller that runs during another file's static
  // initialization gets a filled map too. It is never deleted, so the returned reference stays
  // valid until the process ends.
  static const LanguageMap* const kCodeToLang = [] {
    auto* map = new LanguageMap;
    for (const auto& entry : kLanguageTable) {
      const absl::string_view iso_639_1 = entry.iso_639_1;
      const absl::string_view iso_639_2 = entry.iso_639_2;
      if (!iso_639_1.empty()) InsertUnique(map, iso_639_1, entry.language);
      if (!iso_639_2.empty()) InsertUnique(map, iso_639_2, entry.language);
      // A fallback code beside an ISO code would be ignored here, just as LanguageCode() would
      // never return it. A row with no code at all stops the process, so every language can be
      // reached through at least one code.
      if (iso_639_1.empty() && iso_639_2.empty()) {
        CHECK(*entry.other != '\0') << "!entry.other.empty()";
        // The key is lowered like the others: "zh-TW" is stored as "zh-tw".
        InsertUnique(map, entry.other, entry.language);
      }
    }
    return map;
  }();
  return *kCodeToLang;
}

// Returns the map from names to languages, built once in the same way as the codes. The two cannot
// be merged: the name "GA" lowers to "ga", which is the code of Irish, and "EWE" and "TWI" equal
// their own three-letter codes, so a shared map would fail the duplicate check.
const LanguageMap& GetNameToLang() {
  static const LanguageMap* const kNameToLang = [] {
    auto* map = new LanguageMap;
    for (const auto& entry : kLanguageTable) {
      InsertUnique(map, entry.name, entry.language);
    }
    // The table's own name lowers to "chineset". This second key also accepts the spelling of the
    // enum constant, with the underscore. Renaming the row to CHINESE_T would make this line a
    // duplicate and end the process at startup.
    InsertUnique(map, "chinese_t", i18n::languages::CHINESE_T);
    return map;
  }();
  return *kNameToLang;
}

// Looks up the whole text without regard to ASCII case. Nothing is trimmed and separators are not
// unified, so "zh_TW" misses although "ZH-tw" is found. The output is written in both cases. A
// miss sets UNKNOWN_LANGUAGE, but so does a successful lookup of "un" or "Unknown"; only the
// return value tells them apart.
bool Find(const LanguageMap& map, absl::string_view text,
          Language* language) {
  auto it = map.find(absl::AsciiStrToLower(text));
  if (it == map.end()) {
    *language = i18n::languages::UNKNOWN_LANGUAGE;
    return false;
  }
  *language = it->second;
  return true;
}

// Finds a row by position and does not look at its language field. Values outside the table,
// including negative ones that a cast can produce, end the process before the array is read.
const Languages::LanguageEntry& Entry(Language language) {
  CHECK(language >= 0 && language < Languages::kNumEntries)
      << "l < kNumEntries (" << static_cast<int>(language) << ")";
  return kLanguageTable[language];
}

// Builds both maps before main, in the order table, codes, names.
[[maybe_unused]] const bool kMapsBuilt = (GetCodeToLang(), GetNameToLang(), true);

}  // namespace

// Points at the first row of static storage, which the caller must not free. The pointer carries
// no length; kNumEntries bounds it.
const Languages::LanguageEntry* Languages::Table() { return kLanguageTable; }

// Accepts just the codes listed in the table. German answers to "ger" but not to "deu", and Hebrew
// to "iw" and "heb" but not to "he".
bool Languages::LanguageFromCode(absl::string_view text, Language* language) {
  return Find(GetCodeToLang(), text, language);
}

// Names need the table's underscores: "scots_gaelic" is found, "scots gaelic" is not.
bool Languages::LanguageFromName(absl::string_view text, Language* language) {
  return Find(GetNameToLang(), text, language);
}

bool Languages::LanguageFromCodeOrName(absl::string_view text,
                                       Language* language) {
  // Codes win over names. "GA" therefore gives Irish, and the language named GA is reached by its
  // code "gaa". For "German" the code lookup fails and writes UNKNOWN_LANGUAGE, then the name
  // lookup overwrites it with GERMAN. If both fail, UNKNOWN_LANGUAGE remains.
  return LanguageFromCode(text, language) || LanguageFromName(text, language);
}

// Gives the name in the table's own case, which varies: "GERMAN" but "Japanese".
// LanguageFromName() reads each such name back as the same language.
std::string Languages::LanguageName(Language language) {
  return Entry(language).name;
}

// Prefers the shortest standard code: "de" for German, "chr" for Cherokee, which has no two-letter
// code, and "zh-TW" for ChineseT, which has neither. The order matches what GetCodeToLang()
// stores, so LanguageFromCode() accepts whatever is returned here.
std::string Languages::LanguageCode(Language language) {
  const LanguageEntry& entry = Entry(language);
  if (*entry.iso_639_1 != '\0') return entry.iso_639_1;
  if (*entry.iso_639_2 != '\0') return entry.iso_639_2;
  // Reached only when both ISO columns are empty, where building the code map has already required
  // a fallback that is not empty.
  return entry.other;
}

}  // namespace vesk_nlp
