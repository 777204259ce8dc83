/*
 * Checks Config from both of its constructors: the parsed maps, the languages, the id and the
 * comparisons, then the inputs that must end the process. The expected id is computed here with
 * the same two hash functions, so the tests pin how the hashes are combined and not their values.
 * One test builds a pair from every language value to show that names survive the trip through
 * text.
 */
#include "nlp/vesk/nlp/config.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/languages/language_util.h"
#include "util/hash/hash.h"

namespace vesk_nlp {
namespace {

using i18n::languages::Language;

// The remainder by 65536 keeps the same low 16 bits as the mask in Config. Overflow of the 64-bit
// sum does no harm, as it drops only higher bits.
uint32_t ExpectedId(const std::map<std::string, std::string>& pairs) {
  uint64_t sum = 0;
  for (const auto& [key, value] : pairs) {
    sum += ZARVOx_Hash64StringWithSeed(value.data(), value.size(),
                                       FingerprintInterleavedImplementation(key.data(), key.size()));
  }
  return sum % 65536;
}

TEST(ConfigTest, ParsesPairsLanguagesAndId) {
  const std::map<std::string, std::string> kPairs = {{"mttrain_srclang", "en"},
                                                     {"mttrain_trglang", "de"}};
  const struct {
    std::string text;
    std::map<std::string, std::string> extra;
  } kCases[] = {
      {"mttrain_srclang=en,mttrain_trglang=de", {}},
      {",,mttrain_srclang=en,,mttrain_trglang=de,", {}},  // empty pieces skipped
      {"mttrain_trglang=de,mttrain_srclang=en", {}},       // order changes the text only
      {"mttrain_srclang=en,mttrain_trglang=de/x=1,flag,y=a=b", {{"x", "1"}, {"flag", ""}, {"y", "a=b"}}},
  };
  for (const auto& c : kCases) {
    const Config config(c.text);
    EXPECT_EQ(config.text(), c.text);
    EXPECT_EQ(config.config_map(), kPairs) << c.text;
    EXPECT_EQ(config.extra_map(), c.extra) << c.text;
    EXPECT_EQ(config.src_lang(), i18n::languages::ENGLISH) << c.text;
    EXPECT_EQ(config.trg_lang(), i18n::languages::GERMAN) << c.text;
    // The id hashes only the pairs before "/", in key order.
    EXPECT_EQ(config.id(), ExpectedId(kPairs)) << c.text;
  }
  // These two differ only in stray commas: same pairs and same id, yet not equal, because the raw
  // text is compared.
  EXPECT_FALSE(Config(kCases[0].text) == Config(kCases[1].text));
  EXPECT_NE(ExpectedId(kPairs), Config("mttrain_srclang=en,mttrain_trglang=fr").id());
}

TEST(ConfigTest, BuiltFromLanguagesUsesTableNames) {
  const Config a(i18n::languages::ENGLISH, i18n::languages::CHINESE_T);
  const Config b(i18n::languages::ENGLISH, i18n::languages::CHINESE_T);
  EXPECT_EQ(a.text(), "mttrain_srclang=ENGLISH,mttrain_trglang=ChineseT");
  EXPECT_EQ(a.trg_lang(), i18n::languages::CHINESE_T);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_TRUE(a.extra_map().empty());
  // The texts first differ at the target name, where "A" of ARABIC sorts before "C" of ChineseT.
  EXPECT_TRUE(Config(i18n::languages::ENGLISH, i18n::languages::ARABIC) < a);  // by text bytes
}

TEST(ConfigTest, EveryLanguageNamesItselfBack) {
  // A pair config can be built from any language value; the names read back
  // as the same values, except GA, whose name is Irish's code.
  for (int i = 0; i < i18n::languages::NUM_LANGUAGES; ++i) {
    const Language language = static_cast<Language>(i);
    const Config config(language, i18n::languages::ENGLISH);
    const Language expected =
        std::string(i18n::languages::LanguageName(language)) == "GA" ? i18n::languages::IRISH
                                                                     : language;
    EXPECT_EQ(config.src_lang(), expected) << config.text();
  }
}

TEST(ConfigDeathTest, MalformedTextsEndTheProcess) {
  EXPECT_DEATH(Config("mttrain_srclang=en,mttrain_srclang=fr,mttrain_trglang=de"),
               "duplicate value: mttrain_srclang=fr");
  // The target key stands after the slash, so it lands in the extra map and does not count.
  EXPECT_DEATH(Config("mttrain_srclang=en/mttrain_trglang=de"), "Map key not found: mttrain_trglang");
  EXPECT_DEATH(Config("mttrain_srclang=en,mttrain_trglang=klingon"), "mttrain_trglang=klingon");
  // 500 lies outside the language values, so the text built from it cannot be read back as a
  // language.
  EXPECT_DEATH(Config(static_cast<Language>(500), i18n::languages::ENGLISH), "invalid_language");
}

}  // namespace
}  // namespace vesk_nlp
