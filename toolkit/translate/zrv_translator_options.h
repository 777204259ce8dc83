// The source and target language of a translator, normalized.
#ifndef TOOLKIT_TRANSLATE_ZRV_TRANSLATOR_OPTIONS_H_
#define TOOLKIT_TRANSLATE_ZRV_TRANSLATOR_OPTIONS_H_

#include <optional>
#include <string>

#include "toolkit/translate/zrv_translate_language.h"

// Options have no equality of their own; translators are matched by the
// options' description.
class ZRVTranslatorOptions {
 public:
  // Keeps both tags normalized; an unsupported tag leaves its language absent.
  ZRVTranslatorOptions(const std::string& sourceLanguage, const std::string& targetLanguage);

  const std::optional<ZRVTranslateLanguage>& sourceLanguage() const { return source_language_; }
  const std::optional<ZRVTranslateLanguage>& targetLanguage() const { return target_language_; }

  // "sourceLanguage: he, targetLanguage: en"; an absent code prints "(null)".
  std::string description() const;

 private:
  const std::optional<ZRVTranslateLanguage> source_language_;
  const std::optional<ZRVTranslateLanguage> target_language_;
};

#endif  // TOOLKIT_TRANSLATE_ZRV_TRANSLATOR_OPTIONS_H_
