/*
 * Checks language codes, translator options and remote translate models together, since options
 * and models both pass their tags through the same normalization. The first tests pin the set of
 * codes, the aliases and the engine codes; the later ones check what options and model names make
 * of them. Hebrew recurs because it takes both steps: "iw" becomes "he" as the language and "iw"
 * again inside the model name.
 */
#include <gtest/gtest.h>

#include "toolkit/translate/zrv_translate_language.h"
#include "toolkit/translate/zrv_translate_remote_model.h"
#include "toolkit/translate/zrv_translator_options.h"

namespace {

TEST(ZRVTranslateLanguageTest, TheSupportedSet) {
  std::set<ZRVTranslateLanguage> all = ZRVTranslateAllLanguages();
  EXPECT_EQ(all.size(), 59u);
  for (const char* code : {"en", "he", "id", "no", "ht", "zh", "tl", "af"}) {
    EXPECT_EQ(all.count(code), 1u) << code;
  }
  // None of these may be in the set: "iw", "in" and "nb" are accepted only as aliases, and listing
  // them would give one language two codes. "fil" and "zh-Hans" are not accepted in any form.
  for (const char* code : {"iw", "in", "nb", "fil", "zh-Hans"}) {
    EXPECT_EQ(all.count(code), 0u) << code;
  }
  for (const ZRVTranslateLanguage& code : all) {
    EXPECT_EQ(code.size(), 2u);
    EXPECT_TRUE(islower(code[0]) && islower(code[1])) << code;
  }
  EXPECT_STREQ(ZRVTranslateLanguageEnglish, "en");
  EXPECT_STREQ(ZRVTranslateLanguageHaitianCreole, "ht");
  EXPECT_STREQ(ZRVTranslateLanguageChinese, "zh");
  EXPECT_STREQ(ZRVTranslateLanguageHebrew, "he");
}

TEST(ZRVTranslateLanguageTest, NormalizingTags) {
  // Matching is exact: "en-US" is not cut down to "en", and "IW" is not lowered to the alias "iw".
  // Supported codes map to themselves, so normalizing a result again does not change it.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"iw", "he"},        {"in", "id"},        {"nb", "no"},         {"he", "he"},
      {"id", "id"},        {"no", "no"},        {"en", "en"},         {"zh", "zh"},
      {"en-US", std::nullopt}, {"EN", std::nullopt}, {"zh-Hans", std::nullopt},
      {"", std::nullopt},  {"xx", std::nullopt}, {"IW", std::nullopt}, {"fil", std::nullopt},
  };
  for (const auto& [tag, expected] : cases) {
    EXPECT_EQ(ZRVTranslateNormalizeLanguageTag(tag), expected) << tag;
  }
}

TEST(ZRVTranslateLanguageTest, EngineCodes) {
  // Of the codes tried here only "he" changes; "id" and "no" stay as they are although they have
  // aliases too. "iw" passes through, so mapping a code twice gives the same result as mapping it
  // once.
  EXPECT_EQ(ZRVTranslateInternalLanguageCodeForLanguage(std::string("he")), "iw");
  EXPECT_EQ(ZRVTranslateInternalLanguageCodeForLanguage(std::string("iw")), "iw");
  EXPECT_EQ(ZRVTranslateInternalLanguageCodeForLanguage(std::string("id")), "id");
  EXPECT_EQ(ZRVTranslateInternalLanguageCodeForLanguage(std::string("no")), "no");
  EXPECT_EQ(ZRVTranslateInternalLanguageCodeForLanguage(std::nullopt), std::nullopt);
}

TEST(ZRVTranslatorOptionsTest, NormalizesBothLanguages) {
  struct Case {
    const char* source;
    const char* target;
    std::optional<std::string> normalized_source, normalized_target;
    const char* description;
  };
  // Each side is normalized by itself, so an unsupported tag on one side leaves the other intact:
  // "en-GB" gives an absent source while "fr" remains the target.
  const Case cases[] = {
      {"iw", "en", "he", "en", "sourceLanguage: he, targetLanguage: en"},
      {"nb", "in", "no", "id", "sourceLanguage: no, targetLanguage: id"},
      {"en-GB", "fr", std::nullopt, "fr", "sourceLanguage: (null), targetLanguage: fr"},
      {"de", "", "de", std::nullopt, "sourceLanguage: de, targetLanguage: (null)"},
  };
  for (const Case& c : cases) {
    ZRVTranslatorOptions options(c.source, c.target);
    EXPECT_EQ(options.sourceLanguage(), c.normalized_source);
    EXPECT_EQ(options.targetLanguage(), c.normalized_target);
    EXPECT_EQ(options.description(), c.description);
  }
}

TEST(ZRVTranslateRemoteModelTest, ModelNamesOfEveryLanguage) {
  // Codes ordered before "en" come first; the others follow "en_".
  const std::pair<const char*, const char*> cases[] = {
      {"af", "af_en"}, {"ar", "ar_en"}, {"de", "de_en"}, {"el", "el_en"}, {"en", "en_en"},
      {"eo", "en_eo"}, {"es", "en_es"}, {"fr", "en_fr"}, {"he", "en_iw"}, {"zh", "en_zh"},
      {"id", "en_id"}, {"no", "en_no"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(ZRVTranslateRemoteModel::translateModelNameForLanguage(std::string(code)), name);
    EXPECT_EQ(ZRVTranslateRemoteModel::remoteModelNameForLanguage(std::string(code)),
              std::string("translate:") + name);
  }
  // Counts the names that end in "en". From index 3, "de_en" gives "en" and "en_fr" gives "fr";
  // "en_en" would match as well, so English is left out by its code.
  int before_en = 0;
  for (const ZRVTranslateLanguage& code : ZRVTranslateAllLanguages()) {
    std::string name = ZRVTranslateRemoteModel::translateModelNameForLanguage(code);
    EXPECT_EQ(name.size(), 5u) << code;
    if (name.substr(3) == "en" && code != "en") ++before_en;
  }
  EXPECT_EQ(before_en, 11);  // af ar be bg bn ca cs cy da de el
}

TEST(ZRVTranslateRemoteModelTest, ModelsOfAliasesAreEqual) {
  auto hebrew = ZRVTranslateRemoteModel::translateRemoteModelWithLanguage("iw");
  EXPECT_EQ(hebrew->language(), "he");
  EXPECT_EQ(hebrew->languageTag(), "he");
  EXPECT_EQ(hebrew->name(), "translate:en_iw");
  EXPECT_EQ(hebrew->identifier(), "translate:en_iw");
  EXPECT_EQ(hebrew->protocol(), ZRVProtocol::Of<ZRVTranslateModelManagerInterop>());
  EXPECT_EQ(hebrew->description(), "ZRVTranslateRemoteModel Language: he");

  // Whether built from the alias or the code, both models hold "he" and the same name, so they
  // must be equal, and equal models must share a hash.
  ZRVTranslateRemoteModel he("he");
  EXPECT_TRUE(hebrew->isEqual(&he));
  EXPECT_EQ(hebrew->hash(), he.hash());
  ZRVTranslateRemoteModel german("de");
  EXPECT_EQ(german.name(), "translate:de_en");
  EXPECT_FALSE(hebrew->isEqual(&german));

  // A plain model of the same name and protocol is not a translate model.
  ZRVRemoteModel plain("translate:en_iw", ZRVProtocol::Of<ZRVTranslateModelManagerInterop>());
  EXPECT_FALSE(hebrew->isEqual(&plain));
  EXPECT_TRUE(plain.isEqual(hebrew.get()));

  ZRVTranslateRemoteModel unsupported("en-US");
  EXPECT_FALSE(unsupported.language().has_value());
  EXPECT_EQ(unsupported.name(), "translate:(null)_en");
  EXPECT_EQ(unsupported.description(), "ZRVTranslateRemoteModel Language: (null)");
}

TEST(ZRVTranslateRemoteModelTest, ModelNameFromRemoteName) {
  // "translate:de_en:_zip" splits into three parts and "de_en" into one, so neither gives a name.
  // "translate:" has an empty second part, which comes back as an empty name and not as none.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"translate:de_en", "de_en"},
      {"translate:en_iw", "en_iw"},
      {"translate:de_en:_zip", std::nullopt},
      {"other:de_en", std::nullopt},
      {"de_en", std::nullopt},
      {"", std::nullopt},
      {"translate:", ""},
  };
  for (const auto& [remote, name] : cases) {
    EXPECT_EQ(ZRVTranslateRemoteModel::translateModelNameFromRemoteModelName(remote), name)
        << remote;
  }
}

}  // namespace
