#include "translating/native_app/dictionary/dictionary_util.h"

namespace translating {
namespace native_app {
namespace mergeddict {

std::string DictionaryUtil::DictSpecLangToMergedDictLang(absl::string_view code) {
  if (code == "zh-Hans") return "zh";
  if (code == "sr-Cyrl") return "sr";
  return std::string(code);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

namespace tavik {

const std::map<std::string, std::string>& GetQXSToTavikLangs() {
  static const auto* const kLangs = new std::map<std::string, std::string>{
      {"sr", "sr-Cyrl"},
      {"zh-CN", "zh-Hans"},
      {"zh-TW", "zh-Hant"},
  };
  return *kLangs;
}

std::string GetTavikLangFromQXSLang(absl::string_view code) {
  const auto& langs = GetQXSToTavikLangs();
  auto it = langs.find(std::string(code));
  return it == langs.end() ? std::string(code) : it->second;
}

std::string GetDLCNameForTavikLang(absl::string_view code) {
  if (code == "zh-Hans" || code == "zh-Hant") return "zh";
  if (code == "sr-Cyrl") return "sr";
  return std::string(code);
}

}  // namespace tavik
