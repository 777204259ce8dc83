/*
 * Maps script subtags to small numbers through one table in which a text's position is its
 * ScriptCode. The converter's constructor registers the table with its base class, and the status
 * methods then judge texts by pattern and lookup, and codes by range. Two free functions translate
 * to and from ICU's numbering, which differs only in that 0 and 103 are exchanged.
 */
#include "i18n/identifiers/script_code.h"

#include "re2/re2.h"

namespace i18n_identifiers {
namespace {

// Script subtags by ScriptCode value.
constexpr const char* kScriptTexts[kNumScriptCodes] = {
    "Zzzz", "Qaai", "Arab", "Armn", "Beng", "Bopo", "Cher", "Copt", "Cyrl", "Dsrt",
    "Deva", "Ethi", "Geor", "Goth", "Grek", "Gujr", "Guru", "Hani", "Hang", "Hebr",
    "Hira", "Knda", "Kana", "Khmr", "Laoo", "Latn", "Mlym", "Mong", "Mymr", "Ogam",
    "Ital", "Orya", "Runr", "Sinh", "Syrc", "Taml", "Telu", "Thaa", "Thai", "Tibt",
    "Cans", "Yiii", "Tglg", "Hano", "Buhd", "Tagb", "Brai", "Cprt", "Limb", "Linb",
    "Osma", "Shaw", "Tale", "Ugar", "Hrkt", "Bugi", "Glag", "Khar", "Sylo", "Talu",
    "Tfng", "Xpeo", "Bali", "Batk", "Blis", "Brah", "Cham", "Cirt", "Cyrs", "Egyd",
    "Egyh", "Egyp", "Geok", "Hans", "Hant", "Hmng", "Hung", "Inds", "Java", "Kali",
    "Latf", "Latg", "Lepc", "Lina", "Mand", "Maya", "Mero", "Nkoo", "Orkh", "Perm",
    "Phag", "Phnx", "Plrd", "Roro", "Sara", "Syre", "Syrj", "Syrn", "Teng", "Vaii",
    "Visp", "Xsux", "Zxxx", "Zyyy", "Cari", "Jpan", "Lana", "Lyci", "Lydi", "Olck",
    "Rjng", "Saur", "Sgnw", "Sund", "Moon", "Mtei", "Armi", "Avst", "Cakm", "Kore",
    "Kthi", "Mani", "Phli", "Phlp", "Phlv", "Prti", "Samr", "Tavt", "Zmth", "Zsym",
    "Bamu", "Lisu", "Nkgb", "Sarb", "Bass", "Dupl", "Elba", "Gran", "Kpel", "Loma",
    "Mend", "Merc", "Narb", "Nbat", "Palm", "Sind", "Wara", "Afak", "Jurc", "Mroo",
    "Nshu", "Shrd", "Sora", "Takr", "Tang", "Wole", "Hluw", "Khoj", "Tirh", "Aghb",
    "Mahj", "Ahom", "Hatr", "Modi", "Mult", "Pauc", "Sidd", "Adlm", "Bhks", "Marc",
    "Newa", "Osge", "Hanb", "Jamo", "Zsye", "Gonm", "Soyo", "Zanb", "Dogr", "Gong",
    "Maka", "Medf", "Rohg", "Sogd", "Sogo", "Elym", "Hmnp", "Nand", "Wcho", "Chrs",
    "Diak", "Kits", "Yezi", "Cpmn", "Ougr", "Tnsa", "Toto", "Vith", "Kawi", "Nagm",
    "Aran",
};

}  // namespace

const ScriptCodeConverter& ScriptCodeConverter::GetSingleton() {
  static const ScriptCodeConverter* const converter = new ScriptCodeConverter();
  return *converter;
}

ScriptCodeConverter::ScriptCodeConverter()
    : CaseNormalizingStringConverter<ScriptCode>(CaseMode::kCapitalized) {
  // The index becomes the code, so entries must not be reordered: Latn converts to 25 because it
  // stands at index 25. A table with too few texts would still compile and leave null pointers at
  // its end.
  for (int i = 0; i < kNumScriptCodes; ++i) {
    Add(kScriptTexts[i], static_cast<ScriptCode>(i));
  }
}

ConversionStatus ScriptCodeConverter::GetStatusFromOther(
    absl::string_view other) const {
  // Compiled on the first call and kept, so later calls only match.
  static const RE2* const well_formed = new RE2(kWellFormedPattern);
  // FullMatch must cover the whole text, so Latin fails although it contains four letters in a
  // row.
  if (!RE2::FullMatch(re2::StringPiece(other.data(), other.size()),
                      *well_formed)) {
    return ILL_FORMED;
  }
  // The stored keys are normalized, so hans has to become Hans before the lookup.
  return map_from_other_.contains(Normalize(other)) ? CANONICAL : UNKNOWN;
}

ConversionStatus ScriptCodeConverter::GetStatus(const ScriptCode& code) const {
  // ScriptCode is unsigned, so the upper bound is enough. kNoScript (201) is ILL_FORMED.
  return code < kNumScriptCodes ? CANONICAL : ILL_FORMED;
}

}  // namespace i18n_identifiers

namespace i18n_utils {

i18n_identifiers::ScriptCode ScriptCodeFromUScriptCode(int code) {
  // The range is checked on the int, before narrowing: 281 cast to a byte would become 25, which
  // is Latn. ICU's 103 has to be caught here too, since 103 means Zyyy in this numbering.
  if (code < 0 || code == i18n_identifiers::kScriptCommon ||
      code >= i18n_identifiers::kNumScriptCodes) {
    return i18n_identifiers::kScriptUnknown;
  }
  if (code == 0) return i18n_identifiers::kScriptCommon;
  return static_cast<i18n_identifiers::ScriptCode>(code);
}

UScriptCode UScriptCodeFromScriptCode(i18n_identifiers::ScriptCode code) {
  if (code == i18n_identifiers::kScriptUnknown) {
    // The constant is used for its number: 103 is what ICU calls unknown. For codes 0 to 200 this
    // undoes ScriptCodeFromUScriptCode.
    return static_cast<UScriptCode>(i18n_identifiers::kScriptCommon);
  }
  if (code == i18n_identifiers::kScriptCommon) return USCRIPT_COMMON;
  return static_cast<UScriptCode>(code);
}

}  // namespace i18n_utils
