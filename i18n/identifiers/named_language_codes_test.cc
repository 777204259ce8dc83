/*
 * Checks the accessor functions for predefined language codes by value and by object identity.
 * Values are compared through ToString and against codes the converter builds, while addresses
 * show which accessors return the same object and which own separate ones. The last test calls one
 * accessor from several threads at once.
 */
#include "i18n/identifiers/named_language_codes.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"

namespace i18n_identifiers {
namespace {

// Addresses are compared, not just values: these two accessors must forward to the objects of
// LanguageCode and not create equal copies.
TEST(NamedLanguageCodesTest, RootAndUndefinedAreTheTypesOwnObjects) {
  EXPECT_EQ(&language_code::ROOT(), &LanguageCode::ROOT());
  EXPECT_EQ(language_code::ROOT().ToString(), "");
  EXPECT_EQ(&language_code::UNDEFINED(), &LanguageCode::UNDEFINED());
  EXPECT_EQ(language_code::UNDEFINED().ToString(), "und");
}

TEST(NamedLanguageCodesTest, Values) {
  using Accessor = const LanguageCode& (*)();
  // Stores function pointers, so no accessor runs until the loop calls it.
  const struct {
    Accessor accessor;
    const char* text;
  } kCases[] = {
      {&language_code::ENGLISH, "en"},
      {&language_code::HEBREW, "iw"},
      {&language_code::NORWEGIAN, "no"},
      {&language_code::INDONESIAN, "id"},
      {&language_code::YIDDISH, "yi"},
      {&language_code::FILIPINO, "fil"},
      {&language_code::PORTUGUESE, "pt"},
      {&language_code::BRAZILIAN_PORTUGUESE, "pt-BR"},
      {&language_code::CHINA, "zh-Hans-CN"},
      {&language_code::CHINA_CHINESE, "zh-CN"},
      {&language_code::TAIWAN_CHINESE, "zh-TW"},
      {&language_code::TAIWAN_CHINESE_TRADITIONAL, "zh-Hant-TW"},
      {&language_code::HONGKONG_CHINESE_TRADITIONAL, "zh-Hant-HK"},
      {&language_code::CHINESE_TRADITIONAL, "zh-Hant"},
      {&language_code::MONTENEGRIN, "sr-ME"},
      {&language_code::SPANISH_LATIN_AMERICAN, "es-419"},
      {&language_code::NO_LANGUAGE, "zxx"},
      {&language_code::CANTONESE, "yue"},
      {&language_code::US, "en-US"},
      {&language_code::ZULU, "zu"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.accessor().ToString(), c.text);
  }
  const LanguageCodeConverter& converter = LanguageCodeConverter::GetSingleton();
  // HEBREW and NORWEGIAN equal what the converter makes of he and nb, so both sides use the folded
  // forms iw and no.
  EXPECT_EQ(language_code::HEBREW(), converter.FromOther("he"));
  EXPECT_EQ(language_code::NORWEGIAN(), converter.FromOther("nb"));
  // CHINA includes the script, zh-Hans-CN, and CHINA_CHINESE does not, so the two are not
  // interchangeable.
  EXPECT_NE(language_code::CHINA_CHINESE(), language_code::CHINA());
  // The converter recorded the subtags, not only the text.
  EXPECT_EQ(language_code::CHINA().language_subtag().ToString(), "zh");
  EXPECT_EQ(language_code::CHINA().region_subtag().text(), "CN");
}

// Accessors in a group return equal codes at different addresses, so code must compare codes by
// value and not by pointer. Each accessor still returns the same address on repeated calls.
TEST(NamedLanguageCodesTest, SynonymAccessorsOwnSeparateEqualObjects) {
  using Accessor = const LanguageCode& (*)();
  const std::vector<std::vector<Accessor>> kGroups = {
      {&language_code::UK, &language_code::BRITISH_ENGLISH,
       &language_code::ENGLISH_GB},
      {&language_code::US, &language_code::ENGLISH_US},
      {&language_code::CANADA, &language_code::ENGLISH_CANADA},
      {&language_code::CANADA_FRENCH, &language_code::FRENCH_CANADA},
      {&language_code::CHINA, &language_code::CHINA_CHINESE_SIMPLIFIED},
      {&language_code::FRANCE, &language_code::FRENCH_FRANCE},
      {&language_code::GERMANY, &language_code::GERMAN_GERMANY},
      {&language_code::ITALY, &language_code::ITALIAN_ITALY},
      {&language_code::JAPAN, &language_code::JAPANESE_JAPAN},
      {&language_code::KOREA, &language_code::KOREAN_KOREA},
  };
  for (const auto& group : kGroups) {
    SCOPED_TRACE(group[0]().ToString());
    for (size_t i = 1; i < group.size(); ++i) {
      EXPECT_EQ(group[i](), group[0]());
      EXPECT_NE(&group[i](), &group[0]());
    }
    for (Accessor accessor : group) EXPECT_EQ(&accessor(), &accessor());
  }
  EXPECT_EQ(language_code::UK().ToString(), "en-GB");
}

TEST(NamedLanguageCodesTest, ConcurrentFirstCallsShareOneObject) {
  // Holds the threads back until all have been created, so that their calls overlap as much as
  // possible.
  std::atomic<bool> go{false};
  // Sized in advance so that each thread writes only its own element and no lock is needed. The
  // vector must not grow while the threads run.
  std::vector<const LanguageCode*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = &language_code::KOREAN_KOREA();
    });
  }
  go = true;
  // Joining comes before the reads below: it guarantees that every slot is written and visible to
  // this thread.
  for (auto& thread : threads) thread.join();
  for (const LanguageCode* code : seen) EXPECT_EQ(code, seen[0]);
  EXPECT_EQ(seen[0]->ToString(), "ko-KR");
}

}  // namespace
}  // namespace i18n_identifiers
