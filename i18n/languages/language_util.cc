/*
 * Answers questions about language values from one constant table, indexed by the enum value.
 * Forward queries check the range and read a row. Reverse lookups go through two hash maps, one
 * for names and one for codes, each built on first use from the table plus a few extra entries and
 * not changed afterwards. Group predicates compare a value with short fixed lists instead. Row
 * order must follow the enum, since a row's index becomes the value stored in the maps, and a
 * duplicate name or code in the table stops the process when its map is built.
 */
#include "i18n/languages/language_util.h"

#include <cstdint>
#include <cstring>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "glog/logging.h"

namespace i18n {
namespace languages {
namespace {

// Fixes the array size, so an extra row does not compile. A missing row does compile and leaves
// the last entry with a null name, so the enum and the table must grow together.
constexpr int kNumRows = NUM_LANGUAGES;  // 183

constexpr char kInvalidLanguageName[] = "invalid_language";
// The leading space is part of the returned text. At 22 bytes the text is longer than PackCode
// accepts, so feeding it back to LanguageFromCode is a miss.
constexpr char kInvalidLanguageCode[] = " invalid_language_code";
constexpr char kNumLanguagesName[] = "NUM_LANGUAGES";

// One row of the language table. Absent codes are null, never empty.
struct LanguageRow {
  // Also the key in the name map, which refers to these characters without copying them; they must
  // stay string literals or other static storage.
  const char* name;
  // The first choice of LanguageCode, so HEBREW is reported as "iw" although "he" is also accepted
  // on input.
  const char* iso_639_1;
  // Where the standard has two codes, the table may hold the bibliographic one: GERMAN is "ger",
  // and "deu" is not found.
  const char* iso_639_2;
  // Either a further spelling accepted on input ("he" beside "iw") or the only code of the row
  // ("zh-TW" for CHINESE_T).
  const char* alternative;
};

// In enum order.
constexpr LanguageRow kLanguageTable[kNumRows] = {
    {"ENGLISH", "en", "eng", nullptr},  // 0
    {"DANISH", "da", "dan", nullptr},  // 1
    {"DUTCH", "nl", "dut", nullptr},  // 2
    {"FINNISH", "fi", "fin", nullptr},  // 3
    {"FRENCH", "fr", "fre", nullptr},  // 4
    {"GERMAN", "de", "ger", nullptr},  // 5
    {"HEBREW", "iw", "heb", "he"},  // 6
    {"ITALIAN", "it", "ita", nullptr},  // 7
    {"Japanese", "ja", "jpn", nullptr},  // 8
    {"Korean", "ko", "kor", nullptr},  // 9
    {"NORWEGIAN", "no", "nor", "nb"},  // 10
    {"POLISH", "pl", "pol", nullptr},  // 11
    {"PORTUGUESE", "pt", "por", nullptr},  // 12
    {"RUSSIAN", "ru", "rus", nullptr},  // 13
    {"SPANISH", "es", "spa", nullptr},  // 14
    {"SWEDISH", "sv", "swe", nullptr},  // 15
    {"Chinese", "zh", "chi", "zh-CN"},  // 16
    {"CZECH", "cs", "cze", nullptr},  // 17
    {"GREEK", "el", "gre", nullptr},  // 18
    {"ICELANDIC", "is", "ice", nullptr},  // 19
    {"LATVIAN", "lv", "lav", nullptr},  // 20
    {"LITHUANIAN", "lt", "lit", nullptr},  // 21
    {"ROMANIAN", "ro", "rum", nullptr},  // 22
    {"HUNGARIAN", "hu", "hun", nullptr},  // 23
    {"ESTONIAN", "et", "est", nullptr},  // 24
    {"TG_UNKNOWN_LANGUAGE", nullptr, nullptr, "ut"},  // 25
    {"Unknown", nullptr, nullptr, "un"},  // 26
    {"BULGARIAN", "bg", "bul", nullptr},  // 27
    {"CROATIAN", "hr", "scr", nullptr},  // 28
    {"SERBIAN", "sr", "scc", nullptr},  // 29
    {"IRISH", "ga", "gle", nullptr},  // 30
    {"GALICIAN", "gl", "glg", nullptr},  // 31
    {"TAGALOG", "tl", "tgl", "fil"},  // 32
    {"TURKISH", "tr", "tur", nullptr},  // 33
    {"UKRAINIAN", "uk", "ukr", nullptr},  // 34
    {"HINDI", "hi", "hin", nullptr},  // 35
    {"MACEDONIAN", "mk", "mac", nullptr},  // 36
    {"BENGALI", "bn", "ben", nullptr},  // 37
    {"INDONESIAN", "id", "ind", "in"},  // 38
    {"LATIN", "la", "lat", nullptr},  // 39
    {"MALAY", "ms", "may", nullptr},  // 40
    {"MALAYALAM", "ml", "mal", nullptr},  // 41
    {"WELSH", "cy", "wel", nullptr},  // 42
    {"NEPALI", "ne", "nep", nullptr},  // 43
    {"TELUGU", "te", "tel", nullptr},  // 44
    {"ALBANIAN", "sq", "alb", nullptr},  // 45
    {"TAMIL", "ta", "tam", nullptr},  // 46
    {"BELARUSIAN", "be", "bel", nullptr},  // 47
    {"JAVANESE", "jw", "jav", "jv"},  // 48
    {"OCCITAN", "oc", "oci", nullptr},  // 49
    {"URDU", "ur", "urd", nullptr},  // 50
    {"BIHARI", "bh", "bih", nullptr},  // 51
    {"GUJARATI", "gu", "guj", nullptr},  // 52
    {"THAI", "th", "tha", nullptr},  // 53
    {"ARABIC", "ar", "ara", nullptr},  // 54
    {"CATALAN", "ca", "cat", nullptr},  // 55
    {"ESPERANTO", "eo", "epo", nullptr},  // 56
    {"BASQUE", "eu", "baq", nullptr},  // 57
    {"INTERLINGUA", "ia", "ina", nullptr},  // 58
    {"KANNADA", "kn", "kan", nullptr},  // 59
    {"PUNJABI", "pa", "pan", nullptr},  // 60
    {"SCOTS_GAELIC", "gd", "gla", nullptr},  // 61
    {"SWAHILI", "sw", "swa", nullptr},  // 62
    {"SLOVENIAN", "sl", "slv", nullptr},  // 63
    {"MARATHI", "mr", "mar", nullptr},  // 64
    {"MALTESE", "mt", "mlt", nullptr},  // 65
    {"VIETNAMESE", "vi", "vie", nullptr},  // 66
    {"FRISIAN", "fy", "fry", nullptr},  // 67
    {"SLOVAK", "sk", "slo", nullptr},  // 68
    {"ChineseT", nullptr, nullptr, "zh-TW"},  // 69
    {"FAROESE", "fo", "fao", nullptr},  // 70
    {"SUNDANESE", "su", "sun", nullptr},  // 71
    {"UZBEK", "uz", "uzb", nullptr},  // 72
    {"AMHARIC", "am", "amh", nullptr},  // 73
    {"AZERBAIJANI", "az", "aze", nullptr},  // 74
    {"GEORGIAN", "ka", "geo", nullptr},  // 75
    {"TIGRINYA", "ti", "tir", nullptr},  // 76
    {"PERSIAN", "fa", "per", nullptr},  // 77
    {"BOSNIAN", "bs", "bos", nullptr},  // 78
    {"SINHALESE", "si", "sin", nullptr},  // 79
    {"NORWEGIAN_N", "nn", "nno", nullptr},  // 80
    {"PORTUGUESE_P", nullptr, nullptr, "pt-PT"},  // 81
    {"PORTUGUESE_B", nullptr, nullptr, "pt-BR"},  // 82
    {"XHOSA", "xh", "xho", nullptr},  // 83
    {"ZULU", "zu", "zul", nullptr},  // 84
    {"GUARANI", "gn", "grn", nullptr},  // 85
    {"SESOTHO", "st", "sot", nullptr},  // 86
    {"TURKMEN", "tk", "tuk", nullptr},  // 87
    {"KYRGYZ", "ky", "kir", nullptr},  // 88
    {"BRETON", "br", "bre", nullptr},  // 89
    {"TWI", "tw", "twi", nullptr},  // 90
    {"YIDDISH", "yi", "yid", "ji"},  // 91
    {"SERBO_CROATIAN", "sh", nullptr, "sr-Latn"},  // 92
    {"SOMALI", "so", "som", nullptr},  // 93
    {"UIGHUR", "ug", "uig", nullptr},  // 94
    {"KURDISH", "ku", "kur", nullptr},  // 95
    {"MONGOLIAN", "mn", "mon", nullptr},  // 96
    {"ARMENIAN", "hy", "arm", nullptr},  // 97
    {"LAOTHIAN", "lo", "lao", nullptr},  // 98
    {"SINDHI", "sd", "snd", nullptr},  // 99
    {"RHAETO_ROMANCE", "rm", "roh", nullptr},  // 100
    {"AFRIKAANS", "af", "afr", nullptr},  // 101
    {"LUXEMBOURGISH", "lb", "ltz", nullptr},  // 102
    {"BURMESE", "my", "bur", nullptr},  // 103
    {"KHMER", "km", "khm", nullptr},  // 104
    {"TIBETAN", "bo", "tib", nullptr},  // 105
    {"DHIVEHI", "dv", "div", nullptr},  // 106
    {"CHEROKEE", nullptr, "chr", nullptr},  // 107
    {"SYRIAC", nullptr, "syr", nullptr},  // 108
    {"LIMBU", nullptr, nullptr, "sit-NP"},  // 109
    {"ORIYA", "or", "ori", nullptr},  // 110
    {"ASSAMESE", "as", "asm", nullptr},  // 111
    {"CORSICAN", "co", "cos", nullptr},  // 112
    {"INTERLINGUE", "ie", "ine", nullptr},  // 113
    {"KAZAKH", "kk", "kaz", nullptr},  // 114
    {"LINGALA", "ln", "lin", nullptr},  // 115
    {"MOLDAVIAN", "mo", "mol", "ro-MD"},  // 116
    {"PASHTO", "ps", "pus", nullptr},  // 117
    {"QUECHUA", "qu", "que", nullptr},  // 118
    {"SHONA", "sn", "sna", nullptr},  // 119
    {"TAJIK", "tg", "tgk", nullptr},  // 120
    {"TATAR", "tt", "tat", nullptr},  // 121
    {"TONGA", "to", "tog", nullptr},  // 122
    {"YORUBA", "yo", "yor", nullptr},  // 123
    {"CREOLES_AND_PIDGINS_ENGLISH_BASED", nullptr, "cpe", nullptr},  // 124
    {"CREOLES_AND_PIDGINS_FRENCH_BASED", nullptr, "cpf", nullptr},  // 125
    {"CREOLES_AND_PIDGINS_PORTUGUESE_BASED", nullptr, "cpp", nullptr},  // 126
    {"CREOLES_AND_PIDGINS_OTHER", nullptr, "crp", nullptr},  // 127
    {"MAORI", "mi", "mao", nullptr},  // 128
    {"WOLOF", "wo", "wol", nullptr},  // 129
    {"ABKHAZIAN", "ab", "abk", nullptr},  // 130
    {"AFAR", "aa", "aar", nullptr},  // 131
    {"AYMARA", "ay", "aym", nullptr},  // 132
    {"BASHKIR", "ba", "bak", nullptr},  // 133
    {"BISLAMA", "bi", "bis", nullptr},  // 134
    {"DZONGKHA", "dz", "dzo", nullptr},  // 135
    {"FIJIAN", "fj", "fij", nullptr},  // 136
    {"GREENLANDIC", "kl", "kal", nullptr},  // 137
    {"HAUSA", "ha", "hau", nullptr},  // 138
    {"HAITIAN_CREOLE", "ht", "hat", nullptr},  // 139
    {"INUPIAK", "ik", "ipk", nullptr},  // 140
    {"INUKTITUT", "iu", "iku", nullptr},  // 141
    {"KASHMIRI", "ks", "kas", nullptr},  // 142
    {"KINYARWANDA", "rw", "kin", nullptr},  // 143
    {"MALAGASY", "mg", "mlg", nullptr},  // 144
    {"NAURU", "na", "nau", nullptr},  // 145
    {"OROMO", "om", "orm", nullptr},  // 146
    {"RUNDI", "rn", "run", nullptr},  // 147
    {"SAMOAN", "sm", "smo", nullptr},  // 148
    {"SANGO", "sg", "sag", nullptr},  // 149
    {"SANSKRIT", "sa", "san", nullptr},  // 150
    {"SISWANT", "ss", "ssw", nullptr},  // 151
    {"TSONGA", "ts", "tso", nullptr},  // 152
    {"TSWANA", "tn", "tsn", nullptr},  // 153
    {"VOLAPUK", "vo", "vol", nullptr},  // 154
    {"ZHUANG", "za", "zha", nullptr},  // 155
    {"KHASI", nullptr, "kha", nullptr},  // 156
    {"SCOTS", nullptr, "sco", nullptr},  // 157
    {"GANDA", "lg", "lug", nullptr},  // 158
    {"MANX", "gv", "glv", nullptr},  // 159
    {"MONTENEGRIN", nullptr, nullptr, "sr-ME"},  // 160
    {"AKAN", "ak", "aka", nullptr},  // 161
    {"IGBO", "ig", "ibo", nullptr},  // 162
    {"MAURITIAN_CREOLE", nullptr, "mfe", nullptr},  // 163
    {"HAWAIIAN", nullptr, "haw", nullptr},  // 164
    {"CEBUANO", nullptr, "ceb", nullptr},  // 165
    {"EWE", "ee", "ewe", nullptr},  // 166
    {"GA", nullptr, "gaa", nullptr},  // 167
    {"HMONG", nullptr, "hmn", nullptr},  // 168
    {"KRIO", nullptr, "kri", nullptr},  // 169
    {"LOZI", nullptr, "loz", nullptr},  // 170
    {"LUBA_LULUA", nullptr, "lua", nullptr},  // 171
    {"LUO_KENYA_AND_TANZANIA", nullptr, "luo", nullptr},  // 172
    {"NEWARI", nullptr, "new", nullptr},  // 173
    {"NYANJA", "ny", "nya", nullptr},  // 174
    {"OSSETIAN", "os", "oss", nullptr},  // 175
    {"PAMPANGA", nullptr, "pam", nullptr},  // 176
    {"PEDI", nullptr, "nso", nullptr},  // 177
    {"RAJASTHANI", nullptr, "raj", nullptr},  // 178
    {"SESELWA_CREOLE_FRENCH", nullptr, "crs", nullptr},  // 179
    {"TUMBUKA", nullptr, "tum", nullptr},  // 180
    {"VENDA", "ve", "ven", nullptr},  // 181
    {"WARAY_PHILIPPINES", nullptr, "war", nullptr},  // 182
};

// Guards every index into the table that comes from a caller. An enum variable can hold a number
// outside the table, and NUM_LANGUAGES itself is one past the last row.
bool InTable(Language language) {
  const int value = static_cast<int>(language);
  return value >= 0 && value < kNumRows;
}

// ---- Name lookup ----

// Hashes and compares names ignoring ASCII case, without copies.
struct CaseInsensitiveHash {
  // Must fold case exactly as CaseInsensitiveEq does: names that compare equal have to hash
  // equally, or "japanese" would miss the entry "Japanese". The multiplication wraps modulo 2^64,
  // which is well defined for unsigned integers.
  size_t operator()(absl::string_view text) const {
    uint64_t hash = 14695981039346656037ULL;
    for (char c : text) {
      // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended, which
      // would flip the upper bits of the hash where char is signed.
      hash ^= static_cast<unsigned char>(absl::ascii_tolower(c));
      hash *= 1099511628211ULL;
    }
    return static_cast<size_t>(hash);
  }
};
struct CaseInsensitiveEq {
  bool operator()(absl::string_view a, absl::string_view b) const {
    return absl::EqualsIgnoreCase(a, b);
  }
};
using NameMap = absl::flat_hash_map<absl::string_view, Language,
                                    CaseInsensitiveHash, CaseInsensitiveEq>;

// Returns the name map, building it on the first call. The map is never deleted, so it stays
// usable while static objects are being destroyed.
const NameMap& GetNameMap() {
  static absl::once_flag once;
  static NameMap* map = nullptr;
  // Threads that arrive during the build wait here until it has finished, so the pointer read
  // below is set and the map complete. Later reads need no lock because nothing changes the map.
  absl::call_once(once, [] {
    auto* names = new NameMap();
    for (int i = 0; i < kNumRows; ++i) {
      const char* name = kLanguageTable[i].name;
      auto inserted = names->emplace(name, static_cast<Language>(i));
      // Keys ignore case, so two rows that differ only in case also collide here. On a collision
      // emplace returns the entry already present, which supplies the other name for the message.
      CHECK(inserted.second)
          << "The name " << name << " is already defined as "
          << kLanguageTable[inserted.first->second].name;
    }
    // Misspellings kept for older data, and the enumerator names of the
    // rows whose table name differs from them.
    names->emplace("HATIAN_CREOLE", HAITIAN_CREOLE);
    names->emplace("QUECHAU", QUECHUA);
    // "JAPANESE" needs no alias because it differs from "Japanese" only in case, whereas "Unknown"
    // and "ChineseT" differ from their enumerators in more than that. Unlike the table rows, these
    // inserts are unchecked: an alias that is already a key would leave the older entry in place.
    names->emplace("UNKNOWN_LANGUAGE", UNKNOWN_LANGUAGE);
    names->emplace("CHINESE_T", CHINESE_T);
    map = names;
  });
  return *map;
}

// ---- Code lookup ----

constexpr size_t kMaxCodeLength = 8;

// Packs a code of at most 8 bytes into one integer, first byte most
// significant, after normalising it ("_" as "-", ASCII lower case). False
// for longer texts and for texts with a zero byte, which no code holds and
// which would otherwise pack like a shorter code.
bool PackCode(absl::string_view code, uint64_t* key) {
  if (code.size() > kMaxCodeLength) return false;
  uint64_t packed = 0;
  // Runs over all 8 positions whatever the length; the extra rounds shift in the zero padding that
  // keeps the first byte on top.
  for (size_t i = 0; i < kMaxCodeLength; ++i) {
    unsigned char c = 0;
    if (i < code.size()) {
      c = static_cast<unsigned char>(code[i]);
      if (c == 0) return false;
      if (c == '_') c = '-';
      c = static_cast<unsigned char>(absl::ascii_tolower(c));
    }
    packed = (packed << 8) | c;
  }
  *key = packed;
  return true;
}

using CodeMap = absl::flat_hash_map<uint64_t, Language>;

// Adds one code of a row; absent codes are skipped. A code may belong to one language only, and
// repeating it within a row is rejected too.
void AddCode(CodeMap* map, const char* code, Language language) {
  if (code == nullptr) return;
  uint64_t key = 0;
  CHECK(PackCode(code, &key)) << "The code " << code << " is too long";
  // The insertion happens inside CHECK, which is evaluated in every build. DCHECK would drop the
  // insertion along with the test in optimised builds.
  CHECK(map->emplace(key, language).second)
      << "The code " << code << " is already defined";
}

// Built once and kept like the name map, but with up to three entries per row, all sharing one key
// space: an alternative code must not equal any ISO code.
const CodeMap& GetCodeMap() {
  static absl::once_flag once;
  static CodeMap* map = nullptr;
  absl::call_once(once, [] {
    auto* codes = new CodeMap();
    for (int i = 0; i < kNumRows; ++i) {
      const LanguageRow& row = kLanguageTable[i];
      const Language language = static_cast<Language>(i);
      AddCode(codes, row.iso_639_1, language);
      AddCode(codes, row.iso_639_2, language);
      AddCode(codes, row.alternative, language);
    }
    // These three are accepted on input but never returned: LanguageCode gives "sit-NP", "ut" and
    // "un" for the same values.
    AddCode(codes, "lif", LIMBU);
    AddCode(codes, "mul", TG_UNKNOWN_LANGUAGE);
    AddCode(codes, "und", UNKNOWN_LANGUAGE);
    map = codes;
  });
  return *map;
}

// Linear search, meant for short groups. The list does not own its elements; a braced list at the
// call lives until the call returns.
bool IsOneOf(Language language, std::initializer_list<Language> group) {
  if (!InTable(language)) return false;
  for (Language member : group) {
    if (member == language) return true;
  }
  return false;
}

// The array behind this list has static storage because the list is a namespace-scope variable, so
// it can be passed on at any time.
constexpr std::initializer_list<Language> kRightToLeft = {
    HEBREW, URDU,   ARABIC, PERSIAN, YIDDISH, UIGHUR,
    SINDHI, DHIVEHI, SYRIAC, PASHTO, KASHMIRI};

}  // namespace

const char* LanguageName(Language language) {
  return InTable(language) ? kLanguageTable[language].name
                           : kInvalidLanguageName;
}

// The range check comes first because Language_Name yields an empty string for a number without an
// enumerator. The returned pointer stays valid only because Language_Name returns a reference to a
// lasting string, not a temporary.
const char* LanguageEnumName(Language language) {
  if (!InTable(language)) return kNumLanguagesName;
  return Language_Name(language).c_str();
}

// Falls through the three columns in order: ENGLISH gives "en", CHEROKEE has no two-letter code
// and gives "chr", and CHINESE_T has only "zh-TW". Each current row has at least one code, so the
// last return serves a future row without any.
const char* LanguageCode(Language language) {
  if (!InTable(language)) return kInvalidLanguageCode;
  const LanguageRow& row = kLanguageTable[language];
  if (row.iso_639_1 != nullptr) return row.iso_639_1;
  if (row.iso_639_2 != nullptr) return row.iso_639_2;
  if (row.alternative != nullptr) return row.alternative;
  return kInvalidLanguageCode;
}

// Separates the two Chinese values by region: CHINESE would otherwise give plain "zh", while
// CHINESE_T already gives "zh-TW".
const char* LanguageCodeWithDialects(Language language) {
  return language == CHINESE ? "zh-CN" : LanguageCode(language);
}

// Does not fall back to another column, unlike LanguageCode: CHEROKEE gives the invalid text here,
// not "chr".
const char* LanguageCodeISO639_1(Language language) {
  if (!InTable(language) || kLanguageTable[language].iso_639_1 == nullptr) {
    return kInvalidLanguageCode;
  }
  return kLanguageTable[language].iso_639_1;
}

const char* LanguageCodeISO639_2(Language language) {
  // The range test must stay on the left, since it keeps the row from being read for a value
  // outside the table.
  if (!InTable(language) || kLanguageTable[language].iso_639_2 == nullptr) {
    return kInvalidLanguageCode;
  }
  return kLanguageTable[language].iso_639_2;
}

Language default_language() { return ENGLISH; }
const char* default_language_name() { return kLanguageTable[ENGLISH].name; }
const char* default_language_code() { return kLanguageTable[ENGLISH].iso_639_1; }
const char* invalid_language_name() { return kInvalidLanguageName; }
const char* invalid_language_code() { return kInvalidLanguageCode; }

// The output pointer must not be null. The result alone tells a hit from a miss, as "Unknown" is a
// real entry that returns true with the same value a miss writes.
bool LanguageFromName(absl::string_view name, Language* language) {
  const NameMap& map = GetNameMap();
  auto found = map.find(name);
  if (found == map.end()) {
    *language = UNKNOWN_LANGUAGE;
    return false;
  }
  *language = found->second;
  return true;
}

bool LanguageFromCode(absl::string_view code, Language* language) {
  *language = UNKNOWN_LANGUAGE;
  uint64_t key = 0;
  // The output was set before this point, so both failing returns leave UNKNOWN_LANGUAGE in it.
  // Text that cannot be a code is turned away without building the map.
  if (!PackCode(code, &key)) return false;
  const CodeMap& map = GetCodeMap();
  auto found = map.find(key);
  if (found == map.end()) return false;
  *language = found->second;
  return true;
}

// The order decides texts that are both a code and a name: "GA" is the name of one row but, as a
// code, means IRISH, so it yields IRISH here. Only LanguageFromName reaches the row named "GA".
bool LanguageFromCodeOrName(absl::string_view text, Language* language) {
  if (LanguageFromCode(text, language)) return true;
  return LanguageFromName(text, language);
}

// A known code for an unknown language is still a hit: "und" gives "Unknown", not
// "invalid_language".
const char* LanguageNameFromCode(absl::string_view code) {
  Language language = UNKNOWN_LANGUAGE;
  if (!LanguageFromCode(code, &language)) return kInvalidLanguageName;
  return LanguageName(language);
}

// Works on the text alone and does not check that the code exists. The code must not overlap the
// buffer, whose first byte is cleared before the code is read.
bool LanguageCodeToUnderscoreForm(absl::string_view code, char* buffer,
                                  size_t buffer_size) {
  if (buffer == nullptr) return false;
  if (buffer_size >= 1) buffer[0] = '\0';
  // Equality fails too, leaving room for the terminator: "zh-tw" has 5 bytes and needs a buffer of
  // 6. A size of 0 also ends here, with nothing written.
  if (code.size() >= buffer_size) return false;
  bool after_separator = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '-' || c == '_') {
      buffer[i] = '_';
      // Never reset, so later parts are upper case as well: "sr-latn-rs" becomes "sr_LATN_RS".
      after_separator = true;
    } else {
      buffer[i] = after_separator ? absl::ascii_toupper(c)
                                  : absl::ascii_tolower(c);
    }
  }
  buffer[code.size()] = '\0';
  return true;
}

bool IsCJKLanguage(Language language) {
  return IsOneOf(language, {JAPANESE, KOREAN, CHINESE, CHINESE_T});
}

bool IsChineseLanguage(Language language) {
  return IsOneOf(language, {CHINESE, CHINESE_T});
}

bool IsNorwegianLanguage(Language language) {
  return IsOneOf(language, {NORWEGIAN, NORWEGIAN_N});
}

bool IsPortugueseLanguage(Language language) {
  return IsOneOf(language, {PORTUGUESE, PORTUGUESE_P, PORTUGUESE_B});
}

bool IsRomanianLanguage(Language language) {
  return IsOneOf(language, {ROMANIAN, MOLDAVIAN});
}

bool IsRightToLeftLanguage(Language language) {
  return IsOneOf(language, kRightToLeft);
}

// A superset of IsRightToLeftLanguage. The additional values depend on the script in use, so a
// true result does not settle the direction of a text.
bool IsMaybeRightToLeftLanguage(Language language) {
  return IsRightToLeftLanguage(language) ||
         IsOneOf(language, {PUNJABI, UZBEK, AZERBAIJANI, TURKMEN, KYRGYZ,
                            KURDISH, KAZAKH, TAJIK, TATAR, WOLOF, HAUSA});
}

// The range check precedes the comparison, so two equal values outside the table are not the same
// language.
bool IsSameLanguage(Language a, Language b) {
  if (!InTable(a) || !InTable(b)) return false;
  if (a == b) return true;
  using Predicate = bool (*)(Language);
  for (Predicate in_group : {&IsChineseLanguage, &IsNorwegianLanguage,
                             &IsPortugueseLanguage, &IsRomanianLanguage}) {
    // The first group holding a settles the answer, which is correct only while the groups share
    // no member. For MOLDAVIAN and ROMANIAN three predicates fail and the fourth returns true;
    // CHINESE and KOREAN stop at the first with false.
    if (in_group(a)) return in_group(b);
  }
  return false;
}

}  // namespace languages
}  // namespace i18n
