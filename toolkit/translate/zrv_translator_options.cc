/*
 * Normalizes both tags once, at construction, so the getters and the description show "he" whether
 * the caller passed "iw" or "he".
 */
#include "toolkit/translate/zrv_translator_options.h"

#include "absl/strings/str_cat.h"

ZRVTranslatorOptions::ZRVTranslatorOptions(const std::string& sourceLanguage,
                                           const std::string& targetLanguage)
    : source_language_(ZRVTranslateNormalizeLanguageTag(sourceLanguage)),
      target_language_(ZRVTranslateNormalizeLanguageTag(targetLanguage)) {}

std::string ZRVTranslatorOptions::description() const {
  return absl::StrCat("sourceLanguage: ", source_language_.value_or("(null)"),
                      ", targetLanguage: ", target_language_.value_or("(null)"));
}
