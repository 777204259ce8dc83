/*
 * Fingerprints and loads dictionary files, and maps language codes between the forms that the rest
 * of the engine compares and looks up. Special codes are matched whole and case-sensitively, and a
 * code that no mapping knows passes through unchanged instead of failing. Service codes therefore
 * go through GetTavikLangFromQXSLang first, whose result GetDLCNameForTavikLang can then shorten:
 * "zh-TW" becomes "zh-Hant", then "zh". The unsegmented tests and IsChinese look only at the text
 * before the first hyphen, so they accept either form.
 */
#include "translating/native_app/dictionary/dictionary_util.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/languages/language_util.h"
#include "platform/crypto/sha256.h"

namespace translating {
namespace native_app {
namespace mergeddict {

std::string DictionaryUtil::GetSHA256Checksum(const void* data, int32_t length) {
  platform::SHA256 digest;
  // A zero or negative length hashes no bytes, which keeps a negative value from turning into a
  // huge size_t. An empty result means that hashing failed, since a real digest is never empty.
  if (!digest.Update(data, length > 0 ? static_cast<size_t>(length) : 0)) return "";
  return digest.FinalHex().value_or("");
}

bool DictionaryUtil::ReadDictFile(const std::string& path, uint8_t** buffer, uint32_t* size) {
  constexpr int64_t kMaxDictFileSize = 1000000000;
  *buffer = nullptr;
  *size = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) {
    VLOG(1) << path << " did not open";  // the caller tells whether it had to
    return false;
  }
  struct stat st;
  // The size comes from the open descriptor, so it belongs to the file being read even if the path
  // is replaced meanwhile. The upper limit also keeps the later cast to uint32_t lossless.
  if (fstat(fileno(file.get()), &st) != 0 || st.st_size <= 0 || st.st_size > kMaxDictFileSize) {
    return false;
  }
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(st.st_size)]);
  // A short read counts as failure; `bytes` still owns the array then and frees it, and the
  // outputs keep their null and 0.
  if (std::fread(bytes.get(), 1, static_cast<size_t>(st.st_size), file.get()) !=
      static_cast<size_t>(st.st_size)) {
    return false;
  }
  *buffer = bytes.release();
  *size = static_cast<uint32_t>(st.st_size);
  return true;
}

absl::StatusOr<i18n::languages::Language> DictionaryUtil::MergedDictLangToI18nLang(
    absl::string_view code) {
  i18n::languages::Language language;
  if (!i18n::languages::LanguageFromCodeOrName(tavik::GetDLCNameForTavikLang(code), &language)) {
    return absl::InvalidArgumentError(absl::StrCat("Invalid language: ", code));
  }
  return language;
}

// Unlike GetDLCNameForTavikLang, this leaves "zh-Hant" as it is, so the two are not
// interchangeable.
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

namespace tavik {
namespace {

const char* const kUnsegmentedBaseLanguageCodes[] = {"ban", "ja", "jv", "jw", "km", "ko",
                                                     "lo",  "my", "su", "th", "zh"};
const char* const kUnsegmentedNoSegmenterBaseLanguageCodes[] = {"ban", "jv", "jw", "km",
                                                                "lo",  "my", "su"};

// Without a hyphen, find gives npos and substr keeps the whole code: "ja" stays "ja", "zh-Hant"
// gives "zh".
absl::string_view BaseOf(absl::string_view code) { return code.substr(0, code.find('-')); }

template <size_t N>
bool BaseIn(absl::string_view code, const char* const (&codes)[N]) {
  const absl::string_view base = BaseOf(code);
  for (const char* c : codes) {
    if (base == c) return true;
  }
  return false;
}

}  // namespace

bool IsUnsegmentedLanguageCode(absl::string_view code) {
  return BaseIn(code, kUnsegmentedBaseLanguageCodes);
}

bool IsUnsegmentedNoSegmenterLanguageCode(absl::string_view code) {
  return BaseIn(code, kUnsegmentedNoSegmenterBaseLanguageCodes);
}

bool IsChinese(absl::string_view code) { return BaseOf(code) == "zh"; }

// A service code such as "zh-TW" gives false here, so convert it with GetTavikLangFromQXSLang
// first.
bool IsChineseTraditional(absl::string_view code) { return code == "zh-Hant"; }

}  // namespace tavik
