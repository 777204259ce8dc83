// Language-code helpers of the merged-dictionary engine.
//
// Three forms of a language code meet here: the service codes the application
// passes ("zh-CN", "sr"), the decoder codes of the phrase-based decoder
// ("zh-Hans", "sr-Cyrl") and the package codes that appear in file and
// directory names ("zh", "sr").
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_

#include <cstdint>
#include <map>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {

class DictionaryUtil {
 public:
  // The SHA-256 digest of `length` bytes as 64 lower-case hexadecimal
  // characters.
  static std::string GetSHA256Checksum(const void* data, int32_t length);

  // Reads a whole file (at most 1,000,000,000 bytes, not empty) into a new
  // array owned by the caller (released with delete[]). On failure the
  // outputs are null and 0.
  static bool ReadDictFile(const std::string& path, uint8_t** buffer, uint32_t* size);

  // The language of a package code (after GetDLCNameForTavikLang), looked up
  // as a code, then as a name; invalid-argument "Invalid language: <code>"
  // when neither is known.
  static absl::StatusOr<i18n::languages::Language> MergedDictLangToI18nLang(
      absl::string_view code);

  // Exactly "zh-Hans" gives "zh" and exactly "sr-Cyrl" gives "sr"; any other
  // code is returned unchanged.
  static std::string DictSpecLangToMergedDictLang(absl::string_view code);
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

namespace tavik {

// Service code to decoder code: "sr" -> "sr-Cyrl", "zh-CN" -> "zh-Hans",
// "zh-TW" -> "zh-Hant". Built on first use and never freed.
const std::map<std::string, std::string>& GetQXSToTavikLangs();

// The decoder code of a service code; codes outside the table are returned
// unchanged.
std::string GetTavikLangFromQXSLang(absl::string_view code);

// The package code of a decoder code: exactly "zh-Hans" or "zh-Hant" gives
// "zh", exactly "sr-Cyrl" gives "sr", anything else is unchanged.
std::string GetDLCNameForTavikLang(absl::string_view code);

// Whether the base of the code (the text before the first "-") is a
// language written without spaces between words: "ban", "ja", "jv", "jw",
// "km", "ko", "lo", "my", "su", "th", "zh".
bool IsUnsegmentedLanguageCode(absl::string_view code);
// The same for the ones without a word segmenter: "ban", "jv", "jw", "km",
// "lo", "my", "su".
bool IsUnsegmentedNoSegmenterLanguageCode(absl::string_view code);
// The base of the code is exactly "zh".
bool IsChinese(absl::string_view code);
// The whole code is exactly "zh-Hant".
bool IsChineseTraditional(absl::string_view code);

}  // namespace tavik

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_
