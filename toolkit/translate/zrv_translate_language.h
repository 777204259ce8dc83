// The languages of the translator API: the 59 supported codes, the aliases
// callers may use for them, and the code used in model and file names.
#ifndef TOOLKIT_TRANSLATE_ZRV_TRANSLATE_LANGUAGE_H_
#define TOOLKIT_TRANSLATE_ZRV_TRANSLATE_LANGUAGE_H_

#include <optional>
#include <set>
#include <string>

// A supported language code: two lower-case letters.
using ZRVTranslateLanguage = std::string;

inline constexpr char ZRVTranslateLanguageAfrikaans[] = "af";
inline constexpr char ZRVTranslateLanguageArabic[] = "ar";
inline constexpr char ZRVTranslateLanguageBelarusian[] = "be";
inline constexpr char ZRVTranslateLanguageBulgarian[] = "bg";
inline constexpr char ZRVTranslateLanguageBengali[] = "bn";
inline constexpr char ZRVTranslateLanguageCatalan[] = "ca";
inline constexpr char ZRVTranslateLanguageCzech[] = "cs";
inline constexpr char ZRVTranslateLanguageWelsh[] = "cy";
inline constexpr char ZRVTranslateLanguageDanish[] = "da";
inline constexpr char ZRVTranslateLanguageGerman[] = "de";
inline constexpr char ZRVTranslateLanguageGreek[] = "el";
inline constexpr char ZRVTranslateLanguageEnglish[] = "en";
inline constexpr char ZRVTranslateLanguageEsperanto[] = "eo";
inline constexpr char ZRVTranslateLanguageSpanish[] = "es";
inline constexpr char ZRVTranslateLanguageEstonian[] = "et";
inline constexpr char ZRVTranslateLanguagePersian[] = "fa";
inline constexpr char ZRVTranslateLanguageFinnish[] = "fi";
inline constexpr char ZRVTranslateLanguageFrench[] = "fr";
inline constexpr char ZRVTranslateLanguageIrish[] = "ga";
inline constexpr char ZRVTranslateLanguageGalician[] = "gl";
inline constexpr char ZRVTranslateLanguageGujarati[] = "gu";
inline constexpr char ZRVTranslateLanguageHebrew[] = "he";
inline constexpr char ZRVTranslateLanguageHindi[] = "hi";
inline constexpr char ZRVTranslateLanguageCroatian[] = "hr";
inline constexpr char ZRVTranslateLanguageHaitianCreole[] = "ht";
inline constexpr char ZRVTranslateLanguageHungarian[] = "hu";
inline constexpr char ZRVTranslateLanguageIndonesian[] = "id";
inline constexpr char ZRVTranslateLanguageIcelandic[] = "is";
inline constexpr char ZRVTranslateLanguageItalian[] = "it";
inline constexpr char ZRVTranslateLanguageJapanese[] = "ja";
inline constexpr char ZRVTranslateLanguageGeorgian[] = "ka";
inline constexpr char ZRVTranslateLanguageKannada[] = "kn";
inline constexpr char ZRVTranslateLanguageKorean[] = "ko";
inline constexpr char ZRVTranslateLanguageLithuanian[] = "lt";
inline constexpr char ZRVTranslateLanguageLatvian[] = "lv";
inline constexpr char ZRVTranslateLanguageMacedonian[] = "mk";
inline constexpr char ZRVTranslateLanguageMarathi[] = "mr";
inline constexpr char ZRVTranslateLanguageMalay[] = "ms";
inline constexpr char ZRVTranslateLanguageMaltese[] = "mt";
inline constexpr char ZRVTranslateLanguageDutch[] = "nl";
inline constexpr char ZRVTranslateLanguageNorwegian[] = "no";
inline constexpr char ZRVTranslateLanguagePolish[] = "pl";
inline constexpr char ZRVTranslateLanguagePortuguese[] = "pt";
inline constexpr char ZRVTranslateLanguageRomanian[] = "ro";
inline constexpr char ZRVTranslateLanguageRussian[] = "ru";
inline constexpr char ZRVTranslateLanguageSlovak[] = "sk";
inline constexpr char ZRVTranslateLanguageSlovenian[] = "sl";
inline constexpr char ZRVTranslateLanguageAlbanian[] = "sq";
inline constexpr char ZRVTranslateLanguageSwedish[] = "sv";
inline constexpr char ZRVTranslateLanguageSwahili[] = "sw";
inline constexpr char ZRVTranslateLanguageTamil[] = "ta";
inline constexpr char ZRVTranslateLanguageTelugu[] = "te";
inline constexpr char ZRVTranslateLanguageThai[] = "th";
inline constexpr char ZRVTranslateLanguageTagalog[] = "tl";
inline constexpr char ZRVTranslateLanguageTurkish[] = "tr";
inline constexpr char ZRVTranslateLanguageUkrainian[] = "uk";
inline constexpr char ZRVTranslateLanguageUrdu[] = "ur";
inline constexpr char ZRVTranslateLanguageVietnamese[] = "vi";
inline constexpr char ZRVTranslateLanguageChinese[] = "zh";

// The 59 supported codes.
std::set<ZRVTranslateLanguage> ZRVTranslateAllLanguages();

// The supported code for `tag`: "iw", "in" and "nb" give "he", "id" and
// "no"; a supported code gives itself; anything else (other case, regions,
// scripts, the empty text) gives none.
std::optional<ZRVTranslateLanguage> ZRVTranslateNormalizeLanguageTag(const std::string& tag);

// The code of `language` in model and file names and engine specs: "iw" for
// "he"; every other value, an absent one included, unchanged.
std::optional<std::string> ZRVTranslateInternalLanguageCodeForLanguage(
    const std::optional<ZRVTranslateLanguage>& language);

#endif  // TOOLKIT_TRANSLATE_ZRV_TRANSLATE_LANGUAGE_H_
