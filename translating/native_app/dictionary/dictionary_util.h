// Language-code helpers of the merged-dictionary engine.
//
// Three forms of a language code meet here: the service codes the application
// passes ("zh-CN", "sr"), the decoder codes of the phrase-based decoder
// ("zh-Hans", "sr-Cyrl") and the package codes that appear in file and
// directory names ("zh", "sr").
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_

#include <map>
#include <string>

#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

class DictionaryUtil {
 public:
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

}  // namespace tavik

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_DICTIONARY_UTIL_H_
