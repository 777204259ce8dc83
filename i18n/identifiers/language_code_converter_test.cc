/*
 * Checks language tag conversion from text to code and back, mostly through tables of inputs and
 * expected canonical texts. The table tests share the process-wide converter, so its result cache
 * carries over from one test to the next and an answer may come from the cache or from a new
 * parse. Tests that depend on cache counts or cache size build a converter of their own and change
 * process-wide flags around it. The last tests run conversions from several threads and feed in
 * pseudo-random texts, checking that a code converted again stays the same.
 */
#include "i18n/identifiers/language_code_converter.h"

#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/str_split.h"
#include "gtest/gtest.h"

namespace i18n_identifiers {
namespace {

const LanguageCodeConverter& Converter() {
  return LanguageCodeConverter::GetSingleton();
}

// Strict folding conversion. An alias can bring a script or region with it, but a written region
// wins: "cnr" gives "sr-ME" while "cnr-BA" gives "sr-BA". One bad subtag refuses the whole tag, so
// "en-US-xyzzy" gives "und". Extension keys come out sorted, with "ca" before "co", whatever their
// order in the input.
TEST(LanguageCodeConverterTest, FromOther) {
  const struct {
    const char* text;
    const char* code;
  } kCases[] = {
      {"", ""},
      {"root", ""},
      {"ROOT", ""},
      {"und", "und"},
      {"UND", "und"},
      {"en", "en"},
      {"en_us", "en-US"},
      {"EN-Latn-us", "en-Latn-US"},
      {"sl-rozaj", "sl-ROZAJ"},
      {"ca-es-valencia", "ca-ES-VALENCIA"},
      {"he", "iw"},
      {"iw", "iw"},
      {"nb", "no"},
      {"in", "id"},
      {"tl", "fil"},
      {"zh-cmn-Hans", "zh-Hans"},
      {"cmn-Hans-CN", "zh-Hans-CN"},
      {"cnr", "sr-ME"},
      {"cnr-BA", "sr-BA"},
      {"sh", "sr-Latn"},
      {"i-default", "en"},
      {"en-gb-oed", "en-GB"},
      {"zh-min-nan", "nan"},
      {"x-klingon", "tlh"},
      {"und-x-klingon", "tlh"},
      {"x-pirate", "x-pirate"},
      {"und-x-pirate", "x-pirate"},
      {"en-US-xyzzy", "und"},
      {"en-uk", "en-GB"},
      {"es-419", "es-419"},
      {"und-Latn-419", "und-Latn-419"},
      {"de-u-co-phonebk-ca-gregory", "de-u-ca-gregory-co-phonebk"},
      {"en@calendar=gregorian", "en-u-ca-gregory"},
      {"en@calendar=gregorian;collation=phonebook",
       "en-u-ca-gregory-co-phonebk"},
      {"en-u-kn-true", "en-u-kn"},
      {"fr-t-en-us-m0-ungegn", "fr-t-en-US-m0-ungegn"},
      {"en-t-m0-ungegn", "en-t-m0-ungegn"},
      {"en-x-Foo-Bar", "en-x-foo-bar"},
      {"sr-latn-rs-ekavsk-u-nu-latn-x-a", "sr-Latn-RS-EKAVSK-u-nu-latn-x-a"},
      {"en us", "und"},
      {"qq", "und"},
      {"english", "und"},
      {"en-u-ca-roc-u-nu-thai", "und"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Converter().FromOther(c.text).ToString(), c.code) << c.text;
    // A second call (answered from a cache) gives the same.
    EXPECT_EQ(Converter().FromOther(c.text).ToString(), c.code) << c.text;
  }
  EXPECT_EQ(Converter().ToOther(Converter().FromOther("en_us")), "en-US");
  EXPECT_EQ(Converter().GetUnknown(), LanguageCode::UNDEFINED());
}

// The distinguished column still replaces a prefix by its extended language, so "zh-cmn-Hans"
// becomes "cmn-Hans"; only folding goes on to "zh-Hans". The lenient column keeps what was read
// before the error: the second "u" in "en-u-ca-roc-u-nu-thai" ends the parse and "en-u-ca-roc"
// remains. "qq-US" fails at the language itself, so nothing is left to keep and the answer is
// "und".
TEST(LanguageCodeConverterTest, DistinguishingAndLenientModes) {
  const struct {
    const char* text;
    const char* distinguished;
    const char* lenient;
  } kCases[] = {
      {"he", "he", "iw"},
      {"iw", "iw", "iw"},
      {"zh-cmn-Hans", "cmn-Hans", "zh-Hans"},
      {"i-default", "en", "en"},
      {"no-bok", "no", "no"},
      {"en-US-xyzzy", "und", "en-US"},
      {"en-latn-abcd", "und", "en-Latn"},
      {"en-u-ca-roc-u-nu-thai", "und", "en-u-ca-roc"},
      {"qq-US", "und", "und"},
      {"", "", ""},
      {"root", "", ""},
      {"EN_us", "en-US", "en-US"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        Converter().FromOtherGeneral(c.text, DISTINGUISH_SYNONYMS).ToString(),
        c.distinguished)
        << c.text;
    EXPECT_EQ(Converter().TryFromOther(c.text).ToString(), c.lenient) << c.text;
  }
  EXPECT_EQ(Converter().FromOtherGeneral("he", FOLD_SYNONYMS).ToString(), "iw");
}

// ILL_FORMED is for texts whose shape is wrong, such as a space or an empty subtag; UNKNOWN is for
// texts that read as tags but hold a subtag that is not accepted or is out of place.
TEST(LanguageCodeConverterTest, StatusOfTexts) {
  const struct {
    const char* text;
    ConversionStatus status;
  } kCases[] = {
      {"en", CANONICAL},
      {"und", CANONICAL},
      {"UND", CANONICAL},
      {"", CANONICAL},
      {"iw", CANONICAL},
      {"he", CANONICAL},  // folds to iw
      {"x-pirate", SPECIAL},
      {"und-x-pirate", SPECIAL},
      {"en us", ILL_FORMED},
      {"en--us", ILL_FORMED},
      {"x-foo", ILL_FORMED},
      {"en-US-xyzzy", UNKNOWN},
      {"i-enochian", UNKNOWN},
      {"en-u-ca-roc-u-nu-thai", UNKNOWN},
      {"qq", UNKNOWN},
      {"en-x", UNKNOWN},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Converter().GetStatusFromOther(c.text), c.status) << c.text;
  }
  // Without folding, "he" stays a code of its own that folding would change to "iw", hence
  // NON_CANONICAL here and CANONICAL in the table above.
  EXPECT_EQ(Converter().GetStatusFromOtherGeneral("he", DISTINGUISH_SYNONYMS),
            NON_CANONICAL);
  EXPECT_EQ(Converter().GetStatusFromOtherGeneral("iw", DISTINGUISH_SYNONYMS),
            CANONICAL);
}

TEST(LanguageCodeConverterTest, StatusOfCodes) {
  const LanguageCode he =
      Converter().FromOtherGeneral("he", DISTINGUISH_SYNONYMS);
  EXPECT_EQ(Converter().GetStatus(he), NON_CANONICAL);
  EXPECT_EQ(Converter().GetStatus(Converter().FromOther("iw")), CANONICAL);
  EXPECT_EQ(Converter().GetStatus(Converter().FromOther("x-pirate")), SPECIAL);
  EXPECT_EQ(Converter().GetStatus(LanguageCode::UNDEFINED()), CANONICAL);
  EXPECT_EQ(Converter().GetStatus(LanguageCode::ROOT()), CANONICAL);
  EXPECT_EQ(Converter().GetStatus(
                Converter().FromOtherGeneral("cmn-Hans", DISTINGUISH_SYNONYMS)),
            NON_CANONICAL);
}

TEST(LanguageCodeConverterTest, CodeFields) {
  // Offsets count characters of the canonical text: "und" fills 0 to 2, "Latn" 4 to 7 and "419" 9
  // to 11. The parent is the first 8 characters, "und-Latn".
  const LanguageCode code = Converter().FromOther("und-Latn-419");
  EXPECT_FALSE(code.has_extra());
  EXPECT_EQ(code.language_length(), 3);
  EXPECT_EQ(code.script(), 25);
  EXPECT_EQ(code.region_offset(), 9);
  EXPECT_EQ(code.region_length(), 3);
  EXPECT_EQ(code.parent_end(), 8);

  const LanguageCode variant = Converter().FromOther("sl-rozaj");
  EXPECT_TRUE(variant.has_extra());
  // The parent of "sl-ROZAJ" is its first 2 characters, "sl": the variant is dropped together with
  // its hyphen.
  EXPECT_EQ(variant.parent_end(), 2);
  EXPECT_FALSE(variant.has_script());
}

TEST(LanguageCodeConverterTest, NormalizeParseCanonicalize) {
  const auto& c = Converter();
  // The empty text gives null here although FromOther turns it into the root code, so callers of
  // this method must deal with root themselves.
  EXPECT_EQ(c.NormalizeParseCanonicalize("", FOLD_SYNONYMS, true), nullptr);
  EXPECT_EQ(c.NormalizeParseCanonicalize("en us", FOLD_SYNONYMS, true),
            nullptr);
  EXPECT_EQ(c.NormalizeParseCanonicalize("en-US-xyzzy", FOLD_SYNONYMS, true),
            nullptr);
  auto lenient = c.NormalizeParseCanonicalize("en-US-xyzzy", FOLD_SYNONYMS,
                                              /*strict=*/false);
  ASSERT_NE(lenient, nullptr);
  EXPECT_EQ(lenient->ToString(), "en-US");
  EXPECT_EQ(c.NormalizeParseCanonicalize("qq-US", FOLD_SYNONYMS, false),
            nullptr);
  auto he = c.NormalizeParseCanonicalize("he", DISTINGUISH_SYNONYMS, true);
  ASSERT_NE(he, nullptr);
  EXPECT_EQ(he->ToString(), "he");
}

// Answers from the frozen maps must equal the normal path's.
TEST(LanguageCodeConverterTest, FrozenAnswersEqualParsedAnswers) {
  const char* kTexts[] = {"en",    "en-US",  "en_US",     "zh-TW", "iw",
                          "he",    "nb",     "in",        "tl",    "fil",
                          "es-419", "be-TARASK", "sr-Latn-RS", "zz", "unknown",
                          "x-pirate", "zh_CN"};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    auto parsed =
        Converter().NormalizeParseCanonicalize(text, FOLD_SYNONYMS, true);
    // Null means refused, which FromOther reports as "und"; mapping it that way makes the two
    // paths comparable.
    const std::string expected =
        parsed == nullptr ? "und" : std::string(parsed->ToString());
    EXPECT_EQ(Converter().FromOther(text).ToString(), expected);
    auto lenient =
        Converter().NormalizeParseCanonicalize(text, FOLD_SYNONYMS, false);
    EXPECT_EQ(Converter().TryFromOther(text).ToString(),
              lenient == nullptr ? "und" : std::string(lenient->ToString()));
  }
  // Fixed expectations, since the comparison above would also pass if both paths were wrong in the
  // same way.
  EXPECT_EQ(Converter().FromOther("be-TARASK").ToString(), "be-TARASK");
  EXPECT_EQ(Converter().FromOther("sr-Latn-RS").parent().ToString(), "sr-Latn");
}

TEST(LanguageCodeConverterTest, CountersStayZeroUnlessEnabled) {
  // A converter of its own, because conversions in other tests would change the shared one's
  // counts.
  LanguageCodeConverter converter;
  converter.FromOther("fr-CA-u-ca-roc");
  converter.FromOther("fr-CA-u-ca-roc");
  EXPECT_EQ(converter.GetNumCacheHits(), 0u);
  EXPECT_EQ(converter.GetNumCacheMisses(), 0u);

  absl::SetFlag(&FLAGS_languagecode_cache_counters, true);
  // This text must differ from the one used above, which may already be in the result cache and
  // would then count as a hit.
  converter.FromOther("de-AT-u-ca-roc");  // miss
  converter.FromOther("de-AT-u-ca-roc");  // result cache
  converter.FromOther("en");              // frozen
  converter.FromOther("EN");              // frozen, after normalizing
  absl::SetFlag(&FLAGS_languagecode_cache_counters, false);
  EXPECT_EQ(converter.GetNumCacheMisses(), 1u);
  EXPECT_EQ(converter.GetNumCacheHits(), 3u);
}

TEST(LanguageCodeConverterTest, SmallResultCacheStaysCorrect) {
  // The size is set before construction and changed again right after it, so converters built
  // later don't get the small value. Twelve regions over three rounds come back to texts whose
  // entries may have been evicted by then.
  absl::SetFlag(&FLAGS_languagecode_cache_size, 9);
  LanguageCodeConverter converter;
  absl::SetFlag(&FLAGS_languagecode_cache_size, 424);
  for (int round = 0; round < 3; ++round) {
    for (const char* region : {"AT", "BE", "CH", "DE", "LI", "LU", "IT", "NL",
                               "DK", "SE", "FI", "NO"}) {
      const std::string text = std::string("de-") + region + "-u-nu-latn";
      EXPECT_EQ(converter.FromOther(text).ToString(),
                std::string("de-") + region + "-u-nu-latn");
    }
  }
  LanguageCodeConverter uncached_converter;
  (void)uncached_converter;
}

TEST(LanguageCodeConverterTest, ConcurrentConversions) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        // Since 7 % 5 is 2, each thread steps through all five texts: thread 0 takes 0, 2, 4, 1,
        // 3. At equal `i` the four threads ask for different texts.
        const int n = (i * 7 + t) % 5;
        const char* const kTexts[] = {"fr-ch-u-ca-roc", "pt-ao", "sl-rozaj",
                                      "he-il", "en-t-fr-m0-ungegn"};
        const char* const kCodes[] = {"fr-CH-u-ca-roc", "pt-AO", "sl-ROZAJ",
                                      "iw-IL", "en-t-fr-m0-ungegn"};
        EXPECT_EQ(Converter().FromOther(kTexts[n]).ToString(), kCodes[n]);
      }
    });
  }
  // Joining is required: destroying a std::thread that is still joinable terminates the program.
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace i18n_identifiers

namespace i18n_identifiers {
namespace {

// Random tag-like texts: never a crash, and every code the converter gives
// converts to itself again.
TEST(LanguageCodeConverterTest, RandomTextsGiveStableCodes) {
  const std::vector<std::string> kPieces = {
      "en", "zh", "he", "sh", "cnr", "und", "x", "t", "u", "a", "latn",
      "hant", "us", "419", "uk", "rozaj", "1996", "m0", "ungegn", "ca", "roc",
      "kn", "true", "pirate", "yue", "cmn", "abcdefghi", "", "@", "=", ";",
      "calendar=gregorian", "colnumeric=yes", "i", "default", "gb", "oed"};
  // The empty separator fuses two pieces into one subtag, such as "enzh", while an empty piece
  // between hyphens makes an empty subtag.
  const std::vector<std::string> kSeparators = {"-", "-", "-", "_", "", "@"};
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  uint32_t state = 12345;
  auto next = [&state](size_t n) {
    state = state * 1103515245u + 12345u;
    // Takes the high bits, as the low bits of such a generator repeat after short periods. The
    // result lies in [0, n), so `n` must not be zero.
    return static_cast<size_t>((state >> 16) % n);
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const size_t parts = 1 + next(7);
    for (size_t p = 0; p < parts; ++p) {
      if (p > 0) text += kSeparators[next(kSeparators.size())];
      text += kPieces[next(kPieces.size())];
    }
    SCOPED_TRACE(text);
    for (const LanguageCode& code :
         {Converter().FromOther(text), Converter().TryFromOther(text)}) {
      EXPECT_EQ(Converter().FromOther(code.ToString()), code);
      // Not a test for CANONICAL, because the pieces can spell "x-pirate", whose status is
      // SPECIAL.
      EXPECT_NE(Converter().GetStatus(code), NON_CANONICAL);
      // The results are dropped; these calls only have to get through any code without crashing.
      code.parent();
      code.language_subtag();
      code.written_language();
    }
    const LanguageCode distinguished =
        Converter().FromOtherGeneral(text, DISTINGUISH_SYNONYMS);
    // Must convert back in the same mode, since folding would turn a kept "he" into "iw".
    EXPECT_EQ(Converter().FromOtherGeneral(distinguished.ToString(),
                                           DISTINGUISH_SYNONYMS),
              distinguished);
    Converter().GetStatusFromOther(text);
  }
}

}  // namespace
}  // namespace i18n_identifiers
