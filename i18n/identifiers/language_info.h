// LanguageInfo: what the engine knows about how a language is usually
// written. It adds the likely script and region of a code (zh-TW is written
// in Hant; sr is sr-Cyrl-RS), removes the script and region that would be
// added back anyway, and derives the likely script and region, the writing
// direction, capitalization, currency and script density of a code, and
// the script of a Chinese code.
#ifndef I18N_IDENTIFIERS_LANGUAGE_INFO_H_
#define I18N_IDENTIFIERS_LANGUAGE_INFO_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/hash/hash.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/bucketed_lru_cache.h"
#include "i18n/identifiers/currency_code.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/region_code.h"
#include "i18n/identifiers/script_code.h"

namespace i18n_identifiers {

// One row of the likely-subtags table: a key (language, language-Script,
// language-REGION or und-Script-REGION) and its full language-Script-REGION
// tag, which keeps the subtags of the key.
struct LikelySubtagsRow {
  const char* key;
  const char* value;
};

// The compiled-in likely-subtags table, sorted by key in byte order.
extern const LikelySubtagsRow g_likely_subtags[];
extern const size_t g_likely_subtags_size;

// The uncached operations behind LanguageInfo.
class LanguageInfoImpl {
 public:
  LanguageInfoImpl();
  LanguageInfoImpl(const LanguageInfoImpl&) = delete;
  LanguageInfoImpl& operator=(const LanguageInfoImpl&) = delete;

  absl::optional<LanguageCode> AddLikelySubtags(const LanguageCode& code) const;
  absl::optional<LanguageCode> MinimizeSubtags(const LanguageCode& code) const;
  CurrencyCode GetCurrency(const LanguageCode& code,
                           absl::optional<absl::Time> time) const;
  LanguageCode CreateLanguageCode(
      const absl::optional<LanguageCode>& language,
      absl::optional<ScriptCode> script, absl::optional<RegionCode> region,
      const absl::optional<std::vector<absl::string_view>>& variants,
      const LanguageCode& base) const;

  // The language subtag text ("" for the root code), and the script and
  // region texts ("" when the code has none, or has Zzzz or ZZ).
  std::string LanguageText(const LanguageCode& code) const;
  absl::string_view ScriptText(const LanguageCode& code) const;
  absl::string_view RegionText(const LanguageCode& code) const;

  // language[-script][-region][-variants][extensions of base]. An empty
  // script or region is taken from `likely` when given. The language must
  // not be empty (checked).
  std::string CreateTagString(
      absl::string_view language, absl::string_view script,
      absl::string_view region,
      const std::vector<absl::string_view>* variants, const LanguageCode& base,
      const LanguageCode* likely) const;

  const LanguageCodeConverter& code_converter() const {
    return code_converter_;
  }
  const ScriptCodeConverter& script_converter() const {
    return script_converter_;
  }

 private:
  // The strict conversion of an assembled tag; none when it is refused.
  absl::optional<LanguageCode> Convert(const std::string& tag) const;
  // The value of a key in g_likely_subtags, or null.
  static const char* FindLikely(absl::string_view key);

  const std::string empty_;
  const ICUWrapper& icu_wrapper_;
  const LanguageCodeConverter& code_converter_;
  const ScriptCodeConverter& script_converter_;
  const CanonicalRegionConverter& region_converter_;
};

class LanguageInfo {
 public:
  // Capacity of the per-code cache of added and minimized codes.
  static constexpr size_t kCacheCapacity = 1024;

  // The process-wide instance, built on first use and never destroyed.
  static const LanguageInfo& GetSingleton();

  explicit LanguageInfo(size_t cache_capacity = kCacheCapacity);
  LanguageInfo(const LanguageInfo&) = delete;
  LanguageInfo& operator=(const LanguageInfo&) = delete;

  // The code with its likely script and region ("zh-TW" -> "zh-Hant-TW");
  // none when nothing in the table applies (the root code, "qaa").
  absl::optional<LanguageCode> AddLikelySubtags(const LanguageCode& code) const;
  // The shortest code that adds back to the same maximal code
  // ("zh-Hant-TW" -> "zh-TW"); none when the code cannot be maximized.
  absl::optional<LanguageCode> MinimizeSubtags(const LanguageCode& code) const;

  // The code's own script or region, else the likely one; Zzzz (0) or ZZ
  // when there is none.
  ScriptCode GetLikelyScriptCode(const LanguageCode& code) const;
  RegionCode GetLikelyRegionCode(const LanguageCode& code) const;

  static bool IsRightToLeftScript(ScriptCode script);
  static bool ScriptHasCapitalization(ScriptCode script);
  bool IsRightToLeftLanguage(const LanguageCode& code) const;
  bool HasCapitalization(const LanguageCode& code) const;

  // The currency in use where the code is spoken ("XXX" when unknown). A
  // code without a region or a "cu" option is maximized first.
  CurrencyCode GetCurrency(const LanguageCode& code) const;

  // A code from the given parts, the base supplying whatever is absent and
  // its extensions. "und" (logged) when neither gives a language.
  LanguageCode CreateLanguageCode(
      const absl::optional<LanguageCode>& language,
      absl::optional<ScriptCode> script, absl::optional<RegionCode> region,
      const absl::optional<std::vector<absl::string_view>>& variants,
      const LanguageCode& base) const;

  // 3 for the ideographic and Hangul scripts, 2 for syllabaries, 1 else.
  int GetScriptDensity(const LanguageCode& code) const;
  // The script of a Chinese ("zh") code: its own, else its likely one;
  // Zzzz (0) for any other language.
  ScriptCode GetChineseScriptCode(const LanguageCode& code) const;

  // Checks that g_likely_subtags is sorted with no duplicate key.
  void CheckIntegrity() const;

  const LanguageInfoImpl& impl() const { return *impl_; }
  // Codes computed rather than answered by the per-code cache.
  uint64_t GetNumCacheMisses() const { return cache_misses_.load(); }

 private:
  struct Entry {
    absl::optional<LanguageCode> added;
    absl::optional<LanguageCode> minimized;
  };
  using Cache = BucketedLruCache<std::string, Entry, absl::Hash<std::string>>;

  Entry GetEntryForCode(const LanguageCode& code) const;

  std::unique_ptr<LanguageInfoImpl> impl_;
  // Bounded: a long-running process sees any number of distinct codes.
  mutable Cache cache_;
  mutable std::atomic<uint64_t> cache_misses_{0};
};

// Ends the process when the likely-subtags rows are out of order.
void CheckLikelySubtagsIntegrity();

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_INFO_H_
