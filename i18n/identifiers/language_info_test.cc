/*
 * Checks language lookups at two levels: the raw likely-subtags table, and the LanguageInfo
 * queries that complete, shorten, describe or assemble language codes. Several tests run a local
 * array of inputs and expected texts through the shared instance and compare results as strings.
 * The cache test builds its own small instance so that its miss count starts from nothing, while
 * the last test calls the shared instance from eight threads at once.
 */
#include "i18n/identifiers/language_info.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/named_language_codes.h"
#include "i18n/identifiers/test_codes.h"

namespace i18n_identifiers {
namespace {

ScriptCode Script(absl::string_view text) {
  return ScriptCodeConverter::GetSingleton().FromOther(text);
}

// Turns an absent result into plain text, so that a case row can expect "(none)" in the same way
// as it expects a code.
std::string OrNone(const absl::optional<LanguageCode>& code) {
  return code.has_value() ? std::string(code->ToString()) : "(none)";
}

const LanguageInfo& Info() { return LanguageInfo::GetSingleton(); }

TEST(LikelySubtagsTableTest, IsSortedAndHoldsTheEnginesRows) {
  Info().CheckIntegrity();
  const struct {
    const char* key;
    const char* value;  // null: the key must be absent
  } kRows[] = {
      {"und", "en-Latn-US"},        {"en", "en-Latn-US"},
      {"zh", "zh-Hans-CN"},         {"zh-TW", "zh-Hant-TW"},
      {"zh-HK", "zh-Hant-HK"},      {"zh-Hant", "zh-Hant-TW"},
      {"und-Hant", "zh-Hant-TW"},   {"und-TW", "zh-Hant-TW"},
      {"sr", "sr-Cyrl-RS"},         {"sr-ME", "sr-Latn-ME"},
      {"pa", "pa-Guru-IN"},         {"pa-PK", "pa-Arab-PK"},
      {"pa-Arab", "pa-Arab-PK"},    {"yue", "yue-Hant-HK"},
      {"yue-CN", "yue-Hans-CN"},    {"mn-Mong", "mn-Mong-CN"},
      {"az-IR", "az-Arab-IR"},      {"ja", "ja-Jpan-JP"},
      {"ko", "ko-Kore-KR"},         {"und-Arab", "ar-Arab-EG"},
      {"und-419", "es-Latn-419"},   {"und-Arab-AF", "fa-Arab-AF"},
      {"und-Latn-CN", "za-Latn-CN"}, {"pt", "pt-Latn-BR"},
      {"no", "no-Latn-NO"},         {"iw", "iw-Hebr-IL"},
      {"und-IL", "iw-Hebr-IL"},     {"in", "in-Latn-ID"},
      {"id", "id-Latn-ID"},         {"jw", "jw-Latn-ID"},
      {"jv", "jv-Latn-ID"},         {"mo", "mo-Latn-RO"},
      {"ro", "ro-Latn-RO"},         {"tl", "tl-Latn-PH"},
      {"fil", "fil-Latn-PH"},       {"nb", "nb-Latn-NO"},
      {"he", nullptr},              {"sr-Latn", nullptr},
      {"qaa", nullptr},
  };
  // The copy allows lookup by exact key without relying on the array's order. Should a key occur
  // twice, the later value would win here.
  std::map<std::string, std::string> table;
  for (size_t i = 0; i < g_likely_subtags_size; ++i) {
    table[g_likely_subtags[i].key] = g_likely_subtags[i].value;
  }
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.key);
    auto found = table.find(row.key);
    if (row.value == nullptr) {
      // A null value asserts that the table itself has no such row. A query may still answer for
      // the key by falling back, as AddLikelySubtags does for "sr-Latn".
      EXPECT_EQ(found, table.end());
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the iterator and must not
      // run on end().
      ASSERT_NE(found, table.end());
      EXPECT_EQ(found->second, row.value);
    }
  }
  // Every value is language-Script-REGION and keeps its key's subtags.
  for (const auto& row : table) {
    const std::vector<std::string> key = absl::StrSplit(row.first, '-');
    const std::vector<std::string> value = absl::StrSplit(row.second, '-');
    // Ends the test before value[1] and value[2] could be read from a shorter vector.
    ASSERT_EQ(value.size(), 3u) << row.second;
    // A key starting with "und" is exempt because its value supplies a real language, as in
    // "und-TW" giving "zh-Hant-TW".
    if (key[0] != "und") {
      EXPECT_EQ(key[0], value[0]) << row.first;
    }
    // A later key subtag may be a script or a region, so either place will do. For "und-Arab-AF"
    // with value "fa-Arab-AF", "Arab" equals value[1] and "AF" equals value[2].
    for (size_t i = 1; i < key.size(); ++i) {
      EXPECT_TRUE(key[i] == value[1] || key[i] == value[2]) << row.first;
    }
  }
}

TEST(LanguageInfoTest, AddLikelySubtags) {
  // Some rows show that a query is more than a table lookup. "he" has no row of its own yet gives
  // "iw-Hebr-IL", and "nb" gives "no-Latn-NO" although its table row says "nb-Latn-NO". Variants
  // and extensions must come through unchanged behind the added subtags, and a region that was
  // given, such as CH in "de-CH-1901", must not be replaced by the likely one.
  const struct {
    const char* code;
    const char* added;
  } kCases[] = {
      {"zh-TW", "zh-Hant-TW"},
      {"zh", "zh-Hans-CN"},
      {"und", "en-Latn-US"},
      {"sr-ME", "sr-Latn-ME"},
      {"en-u-ca-gregory", "en-Latn-US-u-ca-gregory"},
      {"sr-Latn", "sr-Latn-RS"},  // falls back to "sr", keeps its script
      {"zh-Hant", "zh-Hant-TW"},
      {"und-Hant", "zh-Hant-TW"},
      {"und-TW", "zh-Hant-TW"},
      {"und-419", "es-Latn-419"},
      {"und-Arab-AF", "fa-Arab-AF"},
      {"pa-PK", "pa-Arab-PK"},
      {"he", "iw-Hebr-IL"},
      {"nb", "no-Latn-NO"},
      {"de-CH-1901", "de-Latn-CH-1901"},
      {"fr-t-en-m0-ungegn-x-foo", "fr-Latn-FR-t-en-m0-ungegn-x-foo"},
      {"ja-JP", "ja-Jpan-JP"},
      {"qaa", "(none)"},
      {"", "(none)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(OrNone(Info().AddLikelySubtags(Code(c.code))), c.added);
  }
  // The root code has no completion, unlike "und" above, which expands to "en-Latn-US".
  EXPECT_FALSE(Info().AddLikelySubtags(LanguageCode::ROOT()).has_value());
}

TEST(LanguageInfoTest, MinimizeSubtags) {
  // A shorter form is right only if it still expands to the same full code. "sr-Latn-RS" can lose
  // RS, since "sr-Latn" expands back to it, but not Latn, since "sr" alone means Cyrl.
  // "zh-Hant-TW" becomes "zh-TW" while the input "zh-Hant" stays as it is, so the outcome depends
  // on which subtags the caller gave. A code without likely subtags, "qaa", gives no result rather
  // than itself.
  const struct {
    const char* code;
    const char* minimized;
  } kCases[] = {
      {"zh-Hant-TW", "zh-TW"},   {"zh-Hans-CN", "zh"},
      {"sr-Latn-RS", "sr-Latn"}, {"en-US", "en"},
      {"und-TW", "und-TW"},      {"en-Latn-US-u-ca-gregory", "en-u-ca-gregory"},
      {"sr-Cyrl-RS", "sr"},      {"pa-Arab-PK", "pa-PK"},
      {"zh-Hant", "zh-Hant"},    {"qaa", "(none)"},
      {"de-CH-1901", "de-CH-1901"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(OrNone(Info().MinimizeSubtags(Code(c.code))), c.minimized);
  }
}

TEST(LanguageInfoTest, LikelyScriptRegionAndProperties) {
  EXPECT_EQ(Info().GetLikelyScriptCode(Code("ja")), Script("Jpan"));
  EXPECT_EQ(Info().GetLikelyScriptCode(Code("sr-Latn")), Script("Latn"));
  // Unlike the two subtag queries, the script and region queries have no empty result: an unknown
  // language gives a placeholder code, here kScriptUnknown and below the region "ZZ".
  EXPECT_EQ(Info().GetLikelyScriptCode(Code("qaa")), kScriptUnknown);
  EXPECT_EQ(Info().GetLikelyScriptCode(LanguageCode::ROOT()), kScriptUnknown);
  EXPECT_EQ(Info().GetLikelyRegionCode(Code("pt")).text(), "BR");
  // A region in the code takes precedence over the likely one, which is BR for plain "pt".
  EXPECT_EQ(Info().GetLikelyRegionCode(Code("pt-PT")).text(), "PT");
  EXPECT_EQ(Info().GetLikelyRegionCode(Code("qaa")).text(), "ZZ");

  EXPECT_EQ(Info().GetScriptDensity(Code("ja")), 2);
  EXPECT_EQ(Info().GetScriptDensity(Code("zh")), 3);
  EXPECT_EQ(Info().GetScriptDensity(Code("ko")), 3);
  EXPECT_EQ(Info().GetScriptDensity(Code("en")), 1);
  // An unknown language gets the same density as "en", not zero.
  EXPECT_EQ(Info().GetScriptDensity(Code("qaa")), 1);

  // Direction follows the script, whether it is written in the code, as in "und-Hebr", or is the
  // likely one, as in "iw".
  for (const char* rtl : {"iw", "ar", "ur-IN", "fa", "und-Hebr"}) {
    EXPECT_TRUE(Info().IsRightToLeftLanguage(Code(rtl))) << rtl;
  }
  // "pa" counts as left-to-right because its likely script is Guru; the table gives Arab only with
  // PK or an explicit Arab. The unknown "qaa" also answers false.
  for (const char* ltr : {"en", "zh", "pa", "qaa"}) {
    EXPECT_FALSE(Info().IsRightToLeftLanguage(Code(ltr))) << ltr;
  }
  EXPECT_TRUE(LanguageInfo::IsRightToLeftScript(Script("Phlv")));
  EXPECT_FALSE(LanguageInfo::IsRightToLeftScript(kNoScript));
  EXPECT_FALSE(LanguageInfo::IsRightToLeftScript(Script("Aran")));
  EXPECT_TRUE(Info().HasCapitalization(Code("ru")));
  EXPECT_FALSE(Info().HasCapitalization(Code("zh")));
  EXPECT_FALSE(LanguageInfo::ScriptHasCapitalization(kNoScript));

  EXPECT_EQ(Info().GetChineseScriptCode(Code("zh-TW")), Script("Hant"));
  // The explicit Hans wins over the region, since "zh-HK" alone would give Hant.
  EXPECT_EQ(Info().GetChineseScriptCode(Code("zh-Hans-HK")), Script("Hans"));
  EXPECT_EQ(Info().GetChineseScriptCode(Code("zh")), Script("Hans"));
  // "yue" has a likely script, Hant, in the table, but this query still answers unknown for it.
  EXPECT_EQ(Info().GetChineseScriptCode(Code("yue")), kScriptUnknown);
}

TEST(LanguageInfoTest, Currency) {
  // The currency comes from the region, and a code without one uses its likely region: "en" goes
  // through US to USD. A "cu" extension overrides that and is returned in upper case, so
  // "en-u-cu-eur" gives EUR. "XXX" is the answer when there is no single country to go by, as with
  // 419.
  const struct {
    const char* code;
    const char* currency;
  } kCases[] = {
      {"en-US", "USD"}, {"en", "USD"},        {"de", "EUR"},
      {"ja", "JPY"},    {"de-CH", "CHF"},     {"en-u-cu-eur", "EUR"},
      {"qaa", "XXX"},   {"es-419", "XXX"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Info().GetCurrency(Code(c.code)).text(), c.currency);
  }
  EXPECT_EQ(Info().GetCurrency(LanguageCode::ROOT()).text(), "XXX");
}

TEST(LanguageInfoTest, CreateLanguageCode) {
  // The base carries a script, a region and an extension, so each case below shows which parts are
  // replaced and which are kept.
  const LanguageCode base = Code("sr-Latn-RS-u-ca-gregory");
  EXPECT_EQ(Info()
                .CreateLanguageCode(absl::nullopt, absl::nullopt,
                                    absl::nullopt, absl::nullopt, base)
                .ToString(),
            "sr-Latn-RS-u-ca-gregory");
  // Only the language is taken from the first argument. The Cyrl of "bs-Cyrl" is ignored and Latn
  // stays from the base, because the script argument is unset.
  EXPECT_EQ(Info()
                .CreateLanguageCode(Code("bs-Cyrl"), absl::nullopt,
                                    RegionCode("BA"), absl::nullopt, base)
                .ToString(),
            "bs-Latn-BA-u-ca-gregory");
  // Variants are placed after the region and before the extension, and come out in upper case.
  EXPECT_EQ(Info()
                .CreateLanguageCode(absl::nullopt, Script("Cyrl"),
                                    absl::nullopt,
                                    std::vector<absl::string_view>{"ekavsk"},
                                    base)
                .ToString(),
            "sr-Cyrl-RS-EKAVSK-u-ca-gregory");
  // The root base has no language to give: "und" rather than an abort.
  EXPECT_EQ(Info().CreateLanguageCode(absl::nullopt, Script("Latn"),
                                      absl::nullopt, absl::nullopt,
                                      language_code::ROOT()),
            LanguageCode::UNDEFINED());
}

TEST(LanguageInfoTest, CacheIsBoundedAndAnswersRepeats) {
  LanguageInfo info(/*cache_capacity=*/18);
  EXPECT_EQ(OrNone(info.AddLikelySubtags(Code("zh-TW"))), "zh-Hant-TW");
  EXPECT_EQ(OrNone(info.MinimizeSubtags(Code("zh-TW"))), "zh-TW");
  // Completing and minimizing the same code cost one miss together, so both queries must share one
  // cache entry.
  EXPECT_EQ(info.GetNumCacheMisses(), 1u);
  // Many distinct codes: answers stay right while old entries go.
  const char* kLanguages[] = {"en", "fr", "de", "es", "it", "pt", "ru", "ja",
                              "ko", "ar", "hi", "bn", "pa", "ta", "te", "ml",
                              "kn", "gu", "mr", "ur", "fa", "tr", "pl", "nl"};
  for (const char* language : kLanguages) {
    ASSERT_TRUE(info.AddLikelySubtags(Code(language)).has_value()) << language;
  }
  // One miss for "zh-TW" plus one for each of the 24 languages makes 25, which is more than the
  // capacity of 18, so entries had to be dropped on the way.
  EXPECT_EQ(info.GetNumCacheMisses(), 25u);
  // No miss count is checked here: the answer must be right whether or not the entry survived.
  EXPECT_EQ(OrNone(info.AddLikelySubtags(Code("zh-TW"))), "zh-Hant-TW");
}

TEST(LanguageInfoTest, ConcurrentCallers) {
  std::vector<std::thread> threads;
  // Sized before any thread starts, so the vector never reallocates, and each thread writes only
  // its own element without a lock.
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t, &results] {
      std::string out;
      for (int i = 0; i < 50; ++i) {
        // The two codes alternate, so threads ask for different entries at the same time. The last
        // round has i = 49, which is odd, so `out` ends as the answer for "sr-ME".
        out = OrNone(Info().AddLikelySubtags(Code(i % 2 ? "sr-ME" : "zh-HK")));
      }
      results[t] = out;
    });
  }
  // Joining comes first, because it makes the threads' writes visible and complete before the
  // results are read.
  for (auto& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "sr-Latn-ME");
}

}  // namespace
}  // namespace i18n_identifiers
