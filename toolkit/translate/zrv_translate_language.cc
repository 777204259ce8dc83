/*
 * Holds the fixed set of supported languages and translates between outside tags and the codes
 * used here. Incoming tags are first matched against three alternative codes, then looked up in
 * the set, which is built on first use and shared by the lookup and the public listing. The
 * opposite direction rewrites Hebrew alone and passes other values on unchecked.
 */
#include "toolkit/translate/zrv_translate_language.h"

namespace {

const std::set<ZRVTranslateLanguage>& AllLanguages() {
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are destroyed at exit. Initialization of a function-local static is thread-safe, and the set
  // is const afterwards.
  static const std::set<ZRVTranslateLanguage>* all = new std::set<ZRVTranslateLanguage>{
      ZRVTranslateLanguageAfrikaans,
      ZRVTranslateLanguageArabic,
      ZRVTranslateLanguageBelarusian,
      ZRVTranslateLanguageBulgarian,
      ZRVTranslateLanguageBengali,
      ZRVTranslateLanguageCatalan,
      ZRVTranslateLanguageCzech,
      ZRVTranslateLanguageWelsh,
      ZRVTranslateLanguageDanish,
      ZRVTranslateLanguageGerman,
      ZRVTranslateLanguageGreek,
      ZRVTranslateLanguageEnglish,
      ZRVTranslateLanguageEsperanto,
      ZRVTranslateLanguageSpanish,
      ZRVTranslateLanguageEstonian,
      ZRVTranslateLanguagePersian,
      ZRVTranslateLanguageFinnish,
      ZRVTranslateLanguageFrench,
      ZRVTranslateLanguageIrish,
      ZRVTranslateLanguageGalician,
      ZRVTranslateLanguageGujarati,
      ZRVTranslateLanguageHebrew,
      ZRVTranslateLanguageHindi,
      ZRVTranslateLanguageCroatian,
      ZRVTranslateLanguageHaitianCreole,
      ZRVTranslateLanguageHungarian,
      ZRVTranslateLanguageIndonesian,
      ZRVTranslateLanguageIcelandic,
      ZRVTranslateLanguageItalian,
      ZRVTranslateLanguageJapanese,
      ZRVTranslateLanguageGeorgian,
      ZRVTranslateLanguageKannada,
      ZRVTranslateLanguageKorean,
      ZRVTranslateLanguageLithuanian,
      ZRVTranslateLanguageLatvian,
      ZRVTranslateLanguageMacedonian,
      ZRVTranslateLanguageMarathi,
      ZRVTranslateLanguageMalay,
      ZRVTranslateLanguageMaltese,
      ZRVTranslateLanguageDutch,
      ZRVTranslateLanguageNorwegian,
      ZRVTranslateLanguagePolish,
      ZRVTranslateLanguagePortuguese,
      ZRVTranslateLanguageRomanian,
      ZRVTranslateLanguageRussian,
      ZRVTranslateLanguageSlovak,
      ZRVTranslateLanguageSlovenian,
      ZRVTranslateLanguageAlbanian,
      ZRVTranslateLanguageSwedish,
      ZRVTranslateLanguageSwahili,
      ZRVTranslateLanguageTamil,
      ZRVTranslateLanguageTelugu,
      ZRVTranslateLanguageThai,
      ZRVTranslateLanguageTagalog,
      ZRVTranslateLanguageTurkish,
      ZRVTranslateLanguageUkrainian,
      ZRVTranslateLanguageUrdu,
      ZRVTranslateLanguageVietnamese,
      ZRVTranslateLanguageChinese,
  };
  return *all;
}

}  // namespace

// Returns a copy, so callers may alter their set without affecting the lookups.
std::set<ZRVTranslateLanguage> ZRVTranslateAllLanguages() { return AllLanguages(); }

// Matching is exact: there is no case folding and no stripping of region suffixes, so a tag must
// equal an alias or a set member in full. Anything else, the empty text included, is looked up as
// it stands and yields no language if absent.
std::optional<ZRVTranslateLanguage> ZRVTranslateNormalizeLanguageTag(const std::string& tag) {
  if (tag == "iw") return ZRVTranslateLanguage(ZRVTranslateLanguageHebrew);
  if (tag == "in") return ZRVTranslateLanguage(ZRVTranslateLanguageIndonesian);
  if (tag == "nb") return ZRVTranslateLanguage(ZRVTranslateLanguageNorwegian);
  if (AllLanguages().count(tag) != 0) return tag;
  return std::nullopt;
}

std::optional<std::string> ZRVTranslateInternalLanguageCodeForLanguage(
    const std::optional<ZRVTranslateLanguage>& language) {
  // An empty optional compares unequal to Hebrew and so comes back empty. "iw" survives a round
  // trip through both functions, whereas "in" and "nb" come back as the Indonesian and Norwegian
  // constants.
  if (language == ZRVTranslateLanguageHebrew) return std::string("iw");
  return language;
}
