/*
 * Converts between script values, their long names and ICU script codes. Value to name is an index
 * into kScriptNames, ICU code to value is an index into a table from the props tables header, and
 * name to value goes through a hash map derived from kScriptNames. The name array is thus the
 * single source for both name directions, and its order must follow the enum.
 */
#include "util/utf8/unicode_script.h"

#include <string>
#include <unordered_map>

#include <glog/logging.h>

#include "util/utf8/unicode_props_tables.h"

namespace {

// Names of the UnicodeScript values, in value order.
const char* const kScriptNames[] = {
    "Common", "Latin", "Greek", "Cyrillic", "Armenian", "Hebrew", "Arabic",
    "Syriac", "Thaana", "Devanagari", "Bengali", "Gurmukhi", "Gujarati",
    "Oriya", "Tamil", "Telugu", "Kannada", "Malayalam", "Sinhala", "Thai",
    "Lao", "Tibetan", "Myanmar", "Georgian", "Hangul", "Ethiopic", "Cherokee",
    "Canadian_Aboriginal", "Ogham", "Runic", "Khmer", "Mongolian", "Hiragana",
    "Katakana", "Bopomofo", "Han", "Yi", "Old_Italic", "Gothic", "Deseret",
    "Inherited", "Tagalog", "Hanunoo", "Buhid", "Tagbanwa", "Limbu", "Tai_Le",
    "Linear_B", "Ugaritic", "Shavian", "Osmanya", "Cypriot", "Braille",
    "Buginese", "Coptic", "New_Tai_Lue", "Glagolitic", "Tifinagh",
    "Syloti_Nagri", "Old_Persian", "Kharoshthi", "Balinese", "Cuneiform",
    "Phoenician", "Phags_Pa", "Nko", "Sundanese", "Lepcha", "Ol_Chiki", "Vai",
    "Saurashtra", "Kayah_Li", "Rejang", "Lycian", "Carian", "Lydian", "Cham",
    "Tai_Tham", "Tai_Viet", "Avestan", "Egyptian_Hieroglyphs", "Samaritan",
    "Lisu", "Bamum", "Javanese", "Meetei_Mayek", "Imperial_Aramaic",
    "Old_South_Arabian", "Inscriptional_Parthian", "Inscriptional_Pahlavi",
    "Old_Turkic", "Kaithi", "Batak", "Brahmi", "Mandaic", "Chakma",
    "Meroitic_Cursive", "Meroitic_Hieroglyphs", "Miao", "Sharada",
    "Sora_Sompeng", "Takri", "Caucasian_Albanian", "Bassa_Vah", "Duployan",
    "Elbasan", "Grantha", "Pahawh_Hmong", "Khojki", "Linear_A", "Mahajani",
    "Manichaean", "Mende_Kikakui", "Modi", "Mro", "Old_North_Arabian",
    "Nabataean", "Palmyrene", "Pau_Cin_Hau", "Old_Permic", "Psalter_Pahlavi",
    "Siddham", "Khudawadi", "Tirhuta", "Warang_Citi", "Ahom",
    "Anatolian_Hieroglyphs", "Hatran", "Multani", "Old_Hungarian",
    "SignWriting", "Adlam", "Bhaiksuki", "Marchen", "Newa", "Osage", "Tangut",
    "Masaram_Gondi", "Nushu", "Soyombo", "Zanabazar_Square", "Dogra",
    "Gunjala_Gondi", "Makasar", "Medefaidrin", "Hanifi_Rohingya", "Sogdian",
    "Old_Sogdian", "Elymaic", "Nandinagari", "Nyiakeng_Puachue_Hmong", "Wancho",
    "Chorasmian", "Dives_Akuru", "Khitan_Small_Script", "Yezidi",
    "Cypro_Minoan", "Old_Uyghur", "Tangsa", "Toto", "Vithkuqi", "Kawi",
    "Nag_Mundari",
};

// Catches a missing or surplus name, but not two names in the wrong order, which would silently
// mislabel scripts.
static_assert(sizeof(kScriptNames) / sizeof(kScriptNames[0]) ==
                  UScript_NUM_SCRIPTS,
              "one name per script");

constexpr int kNumIcuScriptCodes =
    sizeof(unicode_props_tables::kFromIcu) /
    sizeof(unicode_props_tables::kFromIcu[0]);

// Folds only A to Z, independent of the locale, and leaves other bytes alone. The argument must
// not be null, since std::string is built from it.
std::string AsciiLower(const char* s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Lower-cased name -> script, built on first use and never freed.
const std::unordered_map<std::string, UnicodeScript>& NameMap() {
  // The initializer of a local static runs once even if several threads arrive together. Holding a
  // pointer means no destructor runs at exit, so lookups during shutdown still work.
  static const auto* const map = [] {
    auto* m = new std::unordered_map<std::string, UnicodeScript>(
        UScript_NUM_SCRIPTS);
    for (int s = 0; s < UScript_NUM_SCRIPTS; ++s) {
      // Stores, for example, "han" with value 35, the index of "Han" in the array.
      m->emplace(AsciiLower(kScriptNames[s]), static_cast<UnicodeScript>(s));
    }
    return m;
  }();
  return *map;
}

}  // namespace

UnicodeScript UnicodeScriptFromIcuScriptCode(int icu_script_code) {
  // Codes beyond the table, such as those of a newer ICU, become Common instead of reading outside
  // the array.
  if (icu_script_code < 0 || icu_script_code >= kNumIcuScriptCodes) {
    return UScript_Common;
  }
  return static_cast<UnicodeScript>(
      unicode_props_tables::kFromIcu[icu_script_code]);
}

const char* UnicodeScriptName(int script) {
  if (script < 0 || script >= UScript_NUM_SCRIPTS) {
    LOG(ERROR) << "UnicodeScriptName: no script has the value " << script;
    // An empty string rather than null, so callers can print or compare the result unchecked.
    return "";
  }
  return kScriptNames[script];
}

UnicodeScript UnicodeScriptFromName(const char* script_name) {
  if (script_name == nullptr) {
    LOG(ERROR) << "UnicodeScriptFromName: null script name";
    return UScript_NUM_SCRIPTS;
  }
  const auto& map = NameMap();
  // The key is folded by the same function that built the map, which makes the lookup ignore case.
  auto it = map.find(AsciiLower(script_name));
  return it == map.end() ? UScript_NUM_SCRIPTS : it->second;
}
