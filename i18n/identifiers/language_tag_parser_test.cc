/*
 * Checks the parser behind LanguageCodeConverter and the language tag tables, mostly by running
 * lists of texts against their expected results. The Parse helper takes a text through
 * normalization and then InternalParse, and copies the outputs into a Parsed record of plain
 * strings that the tests can compare. Other tests bypass the helper and call the normalizer, the
 * subtag checks or InternalParse with null outputs directly. The table tests check index
 * arithmetic, entry counts and the sorted order on which the keyword lookups depend.
 */
#include <string>

#include "absl/strings/str_join.h"
#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/language_tag_tables.h"

namespace i18n_identifiers {
namespace {

using LCC = LanguageCodeConverter;

const LCC& Languages() { return LCC::GetSingleton(); }

// One parse of a normalized text, with its outputs.
struct Parsed {
  LCC::ParsingStatus status;
  std::string language;  // the whole text when the parser left it empty
  // The expected values use 201 where neither the text nor an alias names a script, 25 for latn
  // and 8 for cyrl.
  int script;
  std::string region;  // empty when absent
  std::string variants;
  // Pairs joined by commas. A key without a value keeps its equals sign, so kn alone reads "kn=".
  std::string options;
  std::string transform_fields;
  std::string transform_language;
  std::string private_use;
  std::string normalized;  // kept alive: the views point into it
};

// The text must be one the normalizer accepts, because its optional result is dereferenced
// unchecked. Texts with refused characters belong in the normalization test instead. The status is
// not checked here, so callers can also look at what was stored before an error.
Parsed Parse(absl::string_view text,
             SynonymConversion conversion = FOLD_SYNONYMS) {
  Parsed parsed;
  parsed.normalized = *LCC::NormalizeAndTestLanguageTag(text);
  LCC::Extra extra;
  LanguageCode code;
  absl::string_view language;
  parsed.status = Languages().InternalParse(parsed.normalized, &extra, &code,
                                            &language, conversion);
  parsed.language =
      std::string(language.empty() ? absl::string_view(parsed.normalized)
                                   : language);
  parsed.script = code.script();
  // An absent region or transform language leaves its string empty, which the tables below write
  // as "".
  if (extra.region.has_value()) parsed.region = extra.region->ToString();
  parsed.variants = absl::StrJoin(extra.variants, ",");
  parsed.options = absl::StrJoin(extra.options, ",", absl::PairFormatter("="));
  parsed.transform_fields =
      absl::StrJoin(extra.transform_fields, ",", absl::PairFormatter("="));
  if (extra.transform_language.has_value()) {
    parsed.transform_language = std::string(extra.transform_language->ToString());
  }
  parsed.private_use = std::string(extra.private_use);
  return parsed;
}

TEST(LanguageTagNormalizationTest, MapsAndRefusesCharacters) {
  EXPECT_EQ(*LCC::NormalizeAndTestLanguageTag("EN_us"), "en-us");
  // Only the comma between keywords changes, so the parser meets a single separator. The comma
  // case in Extensions relies on this.
  EXPECT_EQ(*LCC::NormalizeAndTestLanguageTag("en@a=b,c=d"), "en@a=b;c=d");
  // An empty text passes normalization. It is refused later by the parser, with
  // ILLEGAL_SUBTAG_LENGTH, as Refusals shows.
  EXPECT_EQ(*LCC::NormalizeAndTestLanguageTag(""), "");
  // A refused character gives an empty optional, not a repaired text. The list includes bytes
  // outside ASCII, here the two UTF-8 bytes of an accented letter.
  for (const char* refused :
       {"en us", "en/US", "en+x", "en.US", "en*", "d\xC3\xA9", "en\t"}) {
    EXPECT_FALSE(LCC::NormalizeAndTestLanguageTag(refused).has_value())
        << refused;
  }
}

// A subtag has one to eight characters, so nine and none both fail on length. "a=b" has a legal
// length and therefore shows the character check on its own.
TEST(LanguageTagParserTest, SubtagStatus) {
  EXPECT_EQ(LCC::GetSubtagStatus("en"), LCC::NO_ERROR);
  EXPECT_EQ(LCC::GetSubtagStatus("abcdefgh"), LCC::NO_ERROR);
  EXPECT_EQ(LCC::GetSubtagStatus("abcdefghi"), LCC::ILLEGAL_SUBTAG_LENGTH);
  EXPECT_EQ(LCC::GetSubtagStatus(""), LCC::ILLEGAL_SUBTAG_LENGTH);
  EXPECT_EQ(LCC::GetSubtagStatus("a=b"), LCC::ILLEGAL_CHARACTERS);
}

// Validity means being in the table, not just having the right shape: xx and qxx are well formed
// and still refused. EN fails because the check expects lower case, so callers must normalize
// first.
TEST(LanguageTagParserTest, ValidLanguageSubtags) {
  for (const char* valid : {"en", "iw", "in", "ji", "jw", "mo", "sh", "und",
                            "mis", "mul", "zxx", "qaa", "qtz", "yue", "cmn",
                            "zsm", "ajp", "swh", "fil", "tlh", "sgn", "ase"}) {
    EXPECT_TRUE(LCC::IsValidLanguageSubtag(valid)) << valid;
  }
  for (const char* invalid :
       {"xx", "zz", "qq", "qxx", "zzz", "zzo", "e", "engl", "EN", "e1", ""}) {
    EXPECT_FALSE(LCC::IsValidLanguageSubtag(invalid)) << invalid;
  }
  // Two-letter subtags take 0 to 675, since zz is 25 * 26 + 25, and three-letter ones start at
  // 676. zzn gives 676 + 25 * 676 + 25 * 26 + 13 = 18239, the last of the 18240 bits, so zzo gets
  // -1.
  EXPECT_EQ(tag_tables::LanguageSubtagIndex("aa"), 0);
  EXPECT_EQ(tag_tables::LanguageSubtagIndex("zz"), 675);
  EXPECT_EQ(tag_tables::LanguageSubtagIndex("aaa"), 676);
  EXPECT_EQ(tag_tables::LanguageSubtagIndex("zzn"), 18239);
  EXPECT_EQ(tag_tables::LanguageSubtagIndex("zzo"), -1);
}

// Every alias key and every macrolanguage member must be a valid subtag,
// or tags are refused before the alias applies.
TEST(LanguageTagParserTest, AliasKeysAndMacrolanguageMembersAreValid) {
  for (const auto& alias :
       tag_tables::ParseMapText(tag_tables::kLanguageAliasesText)) {
    if (alias.first.size() > 3) continue;  // x-klingon
    EXPECT_TRUE(LCC::IsValidLanguageSubtag(alias.first)) << alias.first;
  }
  const auto macrolanguages =
      tag_tables::ParseMacrolanguageText(tag_tables::kMacrolanguagesText);
  // The parse functions drop duplicates, and the map parser drops items without a colon, so exact
  // counts reveal an entry that was lost that way. Change the numbers together with the tables.
  EXPECT_EQ(macrolanguages.size(), 8u);
  EXPECT_EQ(macrolanguages.at("sgn").size(), 164u);
  for (const auto& group : macrolanguages) {
    for (const auto& member : group.second) {
      EXPECT_TRUE(LCC::IsValidLanguageSubtag(member)) << member;
    }
  }
  EXPECT_EQ(tag_tables::ParseMapText(tag_tables::kLanguageAliasesText).size(),
            227u);
  EXPECT_EQ(tag_tables::ParseMapText(tag_tables::kGrandfatheredText).size(),
            32u);
  EXPECT_EQ(tag_tables::ParseSetText(tag_tables::kVariantsText).size(), 121u);
}

// A tag can pass through two tables: no-bok is grandfathered to nb, which FOLD_SYNONYMS turns into
// no by the alias nb:no, while DISTINGUISH_SYNONYMS stops at nb. An alias with a region or script
// only fills a gap: cnr becomes sr_ME and gives ME, but cnr-ba keeps BA, and sh-cyrl keeps its own
// script over the one in sr_Latn. A macrolanguage followed by its member, as in zh-yue, gives the
// member. A repeated variant is kept once.
TEST(LanguageTagParserTest, BaseLocales) {
  const struct {
    const char* text;
    SynonymConversion conversion;
    const char* language;
    int script;
    const char* region;
    const char* variants;
  } kCases[] = {
      {"x-pirate", FOLD_SYNONYMS, "x-pirate", 201, "", ""},
      {"und-x-pirate", FOLD_SYNONYMS, "x-pirate", 201, "", ""},
      {"zh-min-nan", FOLD_SYNONYMS, "nan", 201, "", ""},
      {"en-gb-oed", FOLD_SYNONYMS, "en", 201, "GB", ""},
      {"no-bok", FOLD_SYNONYMS, "no", 201, "", ""},
      {"no-bok", DISTINGUISH_SYNONYMS, "nb", 201, "", ""},
      {"zh-yue", FOLD_SYNONYMS, "yue", 201, "", ""},
      {"zh-yue-hk", FOLD_SYNONYMS, "yue", 201, "HK", ""},
      {"es-419", FOLD_SYNONYMS, "es", 201, "419", ""},
      {"he", FOLD_SYNONYMS, "iw", 201, "", ""},
      {"he", DISTINGUISH_SYNONYMS, "he", 201, "", ""},
      {"cnr", FOLD_SYNONYMS, "sr", 201, "ME", ""},
      {"cnr-ba", FOLD_SYNONYMS, "sr", 201, "BA", ""},
      {"sh", FOLD_SYNONYMS, "sr", 25, "", ""},
      {"sh-cyrl", FOLD_SYNONYMS, "sr", 8, "", ""},
      {"en-uk", FOLD_SYNONYMS, "en", 201, "GB", ""},
      {"sl-rozaj-rozaj", FOLD_SYNONYMS, "sl", 201, "", "rozaj"},
      {"de-1996", FOLD_SYNONYMS, "de", 201, "", "1996"},
      {"sr-latn-rs-ekavsk", FOLD_SYNONYMS, "sr", 25, "RS", "ekavsk"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = Parse(c.text, c.conversion);
    EXPECT_EQ(parsed.status, LCC::NO_ERROR);
    EXPECT_EQ(parsed.language, c.language);
    EXPECT_EQ(parsed.script, c.script);
    EXPECT_EQ(parsed.region, c.region);
    EXPECT_EQ(parsed.variants, c.variants);
  }
}

// Similar texts fail in different ways. en-abcd and en-qm have the shape of a script and a region
// but name none, so they are invalid, while the ab in en-us-ab fits no place after a region and is
// illegal. en-yue fails because yue is listed under zh, not en. For variabletop, 110000 is one
// past 10ffff, the highest value that Extensions accepts.
TEST(LanguageTagParserTest, Refusals) {
  const struct {
    const char* text;
    LCC::ParsingStatus status;
  } kCases[] = {
      {"x-foo", LCC::ILLFORMED_LANGUAGE_CODE},
      {"e", LCC::ILLFORMED_LANGUAGE_CODE},
      {"1234", LCC::ILLFORMED_LANGUAGE_CODE},
      {"english", LCC::INVALID_LANGUAGE_CODE},
      {"qq-us", LCC::INVALID_LANGUAGE_CODE},
      {"en-yue", LCC::INVALID_LANGUAGE_CODE},
      {"en-a-foo", LCC::INVALID_LANGUAGE_CODE},
      {"en-1-foo", LCC::INVALID_LANGUAGE_CODE},
      {"en-x", LCC::ILLEGAL_SUBTAG},
      {"-x-foo", LCC::INVALID_LANGUAGE_CODE},
      {"@calendar=roc", LCC::INVALID_LANGUAGE_CODE},
      {"en--us", LCC::ILLEGAL_SUBTAG_LENGTH},
      {"en-", LCC::ILLEGAL_SUBTAG_LENGTH},
      {"", LCC::ILLEGAL_SUBTAG_LENGTH},
      {"en-us-abcdefghi", LCC::ILLEGAL_SUBTAG_LENGTH},
      {"en;us", LCC::ILLEGAL_CHARACTERS},
      {"en-u-attr-ca-roc", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-u-ca-roc-u-nu-thai", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-u-ca-roc-t", LCC::INVALID_LANGUAGE_CODE},
      {"en-u-", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-t-m0", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-t-x-foo", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-t-qq-m0-ungegn", LCC::INVALID_LANGUAGE_CODE},
      {"en-t-en-m0-ungegn-t-fr", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-x-", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-x-abcdefghi", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-u-ca-roc@numbers=thai", LCC::INVALID_LANGUAGE_CODE},
      {"en@calendar", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@calendar=", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@calendar=mayan", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@unknownkey=yes", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@colreorder=", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@colreorder=latn-abcd", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@variabletop=110000", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en@variabletop=12", LCC::ILLFORMED_LANGUAGE_CODE},
      {"en-abc1", LCC::ILLEGAL_SUBTAG},
      {"en-us-ab", LCC::ILLEGAL_SUBTAG},
      {"en-abcd", LCC::INVALID_LANGUAGE_CODE},
      {"en-qm", LCC::INVALID_LANGUAGE_CODE},
      {"en-us-xyzzy", LCC::INVALID_LANGUAGE_CODE},
  };
  for (const auto& c : kCases) {
    // Only the status is compared. Outputs left behind by a failed parse are covered by
    // KeepsWhatWasReadBeforeAnError.
    EXPECT_EQ(Parse(c.text).status, c.status) << c.text;
  }
}

// The BCP 47 form and the legacy @key=value form must end in the same options. A legacy value is
// either replaced, as gregorian by gregory and quarternary by level4, or taken as it stands, as
// roc and usnavajo. True is stored as no value, so kn, kn-true and colnumeric=yes all give "kn=".
// A repeated key keeps its first value.
TEST(LanguageTagParserTest, Extensions) {
  const struct {
    const char* text;
    // Pairs come out in key order, not text order: co stands before ca in the German case, yet ca
    // is expected first.
    const char* options;
    // The transform language is folded like the main one, so fr-t-he gives iw.
    const char* transform_language;
    const char* transform_fields;
    // Private use takes the whole rest of the text, so the u in en-x-foo-u-ca-roc starts no
    // extension.
    const char* private_use;
  } kCases[] = {
      {"en-u-kn-true", "kn=", "", "", ""},
      {"en-u-kn", "kn=", "", "", ""},
      {"de-u-co-phonebk-ca-gregory", "ca=gregory,co=phonebk", "", "", ""},
      {"en-u-ca-roc-ca-thai", "ca=roc", "", "", ""},
      {"en-u-ca-islamic-civil", "ca=islamic-civil", "", "", ""},
      {"en-t-m0-ungegn", "", "", "m0=ungegn", ""},
      {"fr-t-en-us-m0-ungegn", "", "en-US", "m0=ungegn", ""},
      {"fr-t-he", "", "iw", "", ""},
      {"ja-t-it-m0-ungegn-x-foo", "", "it", "m0=ungegn", "foo"},
      {"en-x-foo-bar", "", "", "", "foo-bar"},
      {"en-x-foo-u-ca-roc", "", "", "", "foo-u-ca-roc"},
      {"en@calendar=gregorian;collation=phonebook", "ca=gregory,co=phonebk",
       "", "", ""},
      {"en@calendar=gregorian,collation=phonebook", "ca=gregory,co=phonebk",
       "", "", ""},
      {"en@calendar=roc;calendar=buddhist", "ca=roc", "", "", ""},
      {"en@colnumeric=yes", "kn=", "", "", ""},
      {"en@colnumeric=no", "kn=false", "", "", ""},
      {"en@colreorder=latn-digit-others", "kr=latn-digit-others", "", "", ""},
      {"en@timezone=gb-eire", "tz=gblon", "", "", ""},
      {"en@timezone=usnavajo", "tz=usnavajo", "", "", ""},
      {"en@currency=eur", "cu=eur", "", "", ""},
      {"en@numbers=traditional", "nu=traditio", "", "", ""},
      {"en@numbers=thai", "nu=thai", "", "", ""},
      {"en@variabletop=0041-10ffff", "vt=0041-10ffff", "", "", ""},
      {"en@colstrength=quarternary", "ks=level4", "", "", ""},
      {"en@", "", "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = Parse(c.text);
    EXPECT_EQ(parsed.status, LCC::NO_ERROR);
    EXPECT_EQ(parsed.options, c.options);
    EXPECT_EQ(parsed.transform_language, c.transform_language);
    EXPECT_EQ(parsed.transform_fields, c.transform_fields);
    EXPECT_EQ(parsed.private_use, c.private_use);
  }
}

TEST(LanguageTagParserTest, KeepsWhatWasReadBeforeAnError) {
  // The unknown variant comes last, so the language and region are already stored when the parse
  // stops. A caller that ignores the status would see a plausible but incomplete result.
  const Parsed parsed = Parse("en-us-xyzzy");
  EXPECT_EQ(parsed.status, LCC::INVALID_LANGUAGE_CODE);
  EXPECT_EQ(parsed.language, "en");
  EXPECT_EQ(parsed.region, "US");
  // The second u extension is the error, and its nu pair must not be merged into the options of
  // the first.
  const Parsed options = Parse("en-u-ca-roc-u-nu-thai");
  EXPECT_EQ(options.status, LCC::ILLFORMED_LANGUAGE_CODE);
  EXPECT_EQ(options.options, "ca=roc");
}

// The status-only parse stores nothing, so it does not see a repeated
// extension.
TEST(LanguageTagParserTest, NullOutputsStoreNothing) {
  EXPECT_EQ(Languages().InternalParse("en-u-ca-roc-u-nu-thai", nullptr,
                                      nullptr, nullptr, FOLD_SYNONYMS),
            LCC::NO_ERROR);
  // One text goes through an alias with a region, an explicit script and region, a transform
  // language whose alias has a script, a transform field and private use, so each of these steps
  // has to cope with null outputs.
  EXPECT_EQ(Languages().InternalParse("cnr-latn-ba-t-sh-m0-ungegn-x-a",
                                      nullptr, nullptr, nullptr, FOLD_SYNONYMS),
            LCC::NO_ERROR);
}

// The keyword and type lookups are binary searches, which would silently miss entries of an
// unsorted table. Strict less-than also excludes duplicates.
TEST(LanguageTagTablesTest, KeywordTablesAreSorted) {
  const auto map = tag_tables::Bcp47KeywordMap();
  ASSERT_EQ(map.size(), 21u);
  for (size_t i = 0; i < map.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(absl::string_view(map[i - 1].legacy_key), map[i].legacy_key);
    }
    for (size_t j = 1; j < map[i].types.size(); ++j) {
      EXPECT_LT(absl::string_view(map[i].types[j - 1]), map[i].types[j])
          << map[i].legacy_key;
    }
    for (size_t j = 1; j < map[i].type_aliases.size(); ++j) {
      EXPECT_LT(absl::string_view(map[i].type_aliases[j - 1].legacy_type),
                map[i].type_aliases[j].legacy_type)
          << map[i].legacy_key;
    }
  }
  const auto* currency = tag_tables::FindBcp47Keyword("currency");
  // The assertion ends the test before a null entry could be dereferenced below. The currency and
  // numbers types come from an included file, so a sample of them is looked up as well.
  ASSERT_NE(currency, nullptr);
  for (const char* type : {"usd", "eur", "jpy", "xxx", "xts", "adp", "zwl"}) {
    EXPECT_TRUE(tag_tables::IsAllowedBcp47Type(*currency, type)) << type;
  }
  const auto* numbers = tag_tables::FindBcp47Keyword("numbers");
  ASSERT_NE(numbers, nullptr);
  for (const char* type : {"latn", "thai", "arab", "adlm", "wcho", "fullwide"}) {
    EXPECT_TRUE(tag_tables::IsAllowedBcp47Type(*numbers, type)) << type;
  }
  // Lookup is case-sensitive, so keys have to arrive in lower case.
  EXPECT_EQ(tag_tables::FindBcp47Keyword("Calendar"), nullptr);
}

}  // namespace
}  // namespace i18n_identifiers
