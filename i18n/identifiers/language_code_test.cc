/*
 * Checks the language code value type: its named constants, the subtags and parents it reports,
 * its extension accessors, copying and moving, and its printed form. Most codes come from the
 * converter through the Code helper, which yields canonical text along with the positions of the
 * subtags. Codes built straight from raw text are tested apart, since they keep their text as
 * given. Memory estimates and the list type close the file.
 */
#include "i18n/identifiers/language_code.h"

#include <sstream>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "i18n/identifiers/language_code_converter.h"
#include "i18n/identifiers/test_codes.h"

namespace i18n_identifiers {
namespace {

TEST(LanguageCodeTest, NamedConstants) {
  const LanguageCode& und = LanguageCode::UNDEFINED();
  EXPECT_EQ(und.ToString(), "und");
  EXPECT_EQ(und.language_length(), 3);
  EXPECT_EQ(und.language_subtag(), und);
  // "und" is a code of its own, distinct from the empty root, and its parent is the root.
  EXPECT_EQ(und.parent(), LanguageCode::ROOT());
  EXPECT_FALSE(und.has_script());

  const LanguageCode& root = LanguageCode::ROOT();
  EXPECT_EQ(root.ToString(), "");
  EXPECT_EQ(root.language_subtag(), root);
  EXPECT_EQ(root.region_subtag(), RegionCode("ZZ"));
  // The root is its own parent, so a loop that climbs parents must stop on reaching the root
  // instead of waiting for a null.
  EXPECT_EQ(root.parent(), root);
  EXPECT_EQ(LanguageCode(), root);
}

TEST(LanguageCodeTest, SubtagsOfConvertedCodes) {
  // Columns are the input, its canonical text, the language subtag, language plus script, the
  // region and the parent. "ZZ" stands for no region and "" for the root. The parent drops the
  // last part: "sr-Latn-RS-EKAVSK" gives "sr-Latn-RS". Variants go together, so "sl-ROZAJ-BISKE"
  // gives "sl", and extensions stay while the region goes.
  const struct {
    const char* tag;
    const char* text;
    const char* language;
    const char* written;
    const char* region;
    const char* parent;
  } kCases[] = {
      {"zh-Hant-TW", "zh-Hant-TW", "zh", "zh-Hant", "TW", "zh-Hant"},
      {"zh-Hant", "zh-Hant", "zh", "zh-Hant", "ZZ", "zh"},
      {"zh-TW", "zh-TW", "zh", "zh", "TW", "zh"},
      {"en", "en", "en", "en", "ZZ", ""},
      {"es-419", "es-419", "es", "es", "419", "es"},
      {"ca-es-valencia", "ca-ES-VALENCIA", "ca", "ca", "ES", "ca-ES"},
      {"sr-latn-rs-ekavsk", "sr-Latn-RS-EKAVSK", "sr", "sr-Latn", "RS",
       "sr-Latn-RS"},
      {"sl-rozaj-biske", "sl-ROZAJ-BISKE", "sl", "sl", "ZZ", "sl"},
      {"yue-Hant-HK", "yue-Hant-HK", "yue", "yue-Hant", "HK", "yue-Hant"},
      {"de-CH-u-co-phonebk", "de-CH-u-co-phonebk", "de", "de", "CH",
       "de-u-co-phonebk"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tag);
    const LanguageCode code = Code(c.tag);
    EXPECT_EQ(code.ToString(), c.text);
    EXPECT_EQ(code.language_subtag().ToString(), c.language);
    EXPECT_EQ(code.written_language().ToString(), c.written);
    EXPECT_EQ(code.region_subtag(), RegionCode(c.region));
    EXPECT_EQ(code.parent().ToString(), c.parent);
  }
}

TEST(LanguageCodeTest, ParentChainEndsAtRoot) {
  LanguageCode code = Code("zh-Hant-TW");
  const char* kChain[] = {"zh-Hant", "zh", ""};
  // One step per entry: region, then script, then language, which leaves the empty root text.
  for (const char* expected : kChain) {
    code = code.parent();
    EXPECT_EQ(code.ToString(), expected);
  }
  // Intermediate parents keep their positions.
  const LanguageCode written = Code("sr-Latn-RS-EKAVSK").parent();
  EXPECT_EQ(written.region_subtag(), RegionCode("RS"));
  EXPECT_EQ(written.script(), 25);
  EXPECT_EQ(written.parent().ToString(), "sr-Latn");
  EXPECT_EQ(written.parent().parent().ToString(), "sr");
  // A parent with extensions keeps them and their accessors.
  const LanguageCode with_options = Code("de-CH-u-co-phonebk").parent();
  EXPECT_EQ(with_options.options().at("co"), "phonebk");
  // With just the language left before the extensions, the next step drops both and reaches the
  // root.
  EXPECT_EQ(with_options.parent(), LanguageCode::ROOT());
}

TEST(LanguageCodeTest, ExtensionAccessors) {
  // Mixes a transform part (t), locale options (u) and private use (x), so each accessor must stop
  // where the next part begins.
  const LanguageCode code = Code("fr-t-en-us-m0-ungegn-u-ca-roc-kn-x-foo");
  EXPECT_EQ(code.ToString(), "fr-t-en-US-m0-ungegn-u-ca-roc-kn-x-foo");
  ASSERT_TRUE(code.transform_language().has_value());
  EXPECT_EQ(code.transform_language()->ToString(), "en-US");
  EXPECT_EQ(code.transform_language()->region_subtag(), RegionCode("US"));
  const auto transform = code.transform_options();
  // The transform language "en-US" is not counted as an option; "m0" is the single key here.
  ASSERT_EQ(transform.size(), 1u);
  EXPECT_EQ(transform.at("m0"), "ungegn");
  const auto options = code.options();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options.at("ca"), "roc");
  // A key without a value is present with an empty string, so presence has to be tested by key and
  // not by value.
  EXPECT_EQ(options.at("kn"), "");
  EXPECT_EQ(code.private_use(), "foo");
  EXPECT_TRUE(code.variants().empty());

  const LanguageCode variants = Code("sl-rozaj-biske");
  ASSERT_EQ(variants.variants().size(), 2u);
  EXPECT_EQ(variants.variants()[0], "ROZAJ");
  EXPECT_EQ(variants.variants()[1], "BISKE");

  const LanguageCode plain = Code("en-US");
  EXPECT_FALSE(plain.has_extra());
  EXPECT_FALSE(plain.transform_language().has_value());
  EXPECT_TRUE(plain.options().empty());
  EXPECT_EQ(plain.private_use(), "");
}

TEST(LanguageCodeTest, CopyAndMoveOwnTheirRecords) {
  // Held by pointer so that the source can be destroyed while its copies live on. A copy that
  // shared the extra record would then read freed memory.
  auto source = std::make_unique<LanguageCode>(Code("fr-t-en-us-x-foo"));
  ASSERT_TRUE(source->has_extra());
  LanguageCode copy(*source);
  LanguageCode assigned = Code("en");
  assigned = *source;
  source.reset();
  EXPECT_EQ(copy.ToString(), "fr-t-en-US-x-foo");
  EXPECT_EQ(copy.transform_language()->ToString(), "en-US");
  EXPECT_EQ(assigned.private_use(), "foo");

  {
    // Destroying a copy must leave the record of the code it was copied from intact.
    LanguageCode temporary(copy);
  }
  EXPECT_EQ(copy.ToString(), "fr-t-en-US-x-foo");

  LanguageCode moved(std::move(copy));
  EXPECT_EQ(moved.ToString(), "fr-t-en-US-x-foo");
  copy = Code("de");  // a moved-from code may be assigned to
  EXPECT_EQ(copy.ToString(), "de");
  LanguageCode self = moved;
  // Self-assignment must keep the record: releasing the old one before copying would lose the
  // text.
  self = *&self;
  EXPECT_EQ(self, moved);
  moved = std::move(self);
  EXPECT_EQ(moved.ToString(), "fr-t-en-US-x-foo");
}

TEST(LanguageCodeTest, RawTextCodes) {
  // Stored verbatim, no positions: not equal to the converter's code.
  const LanguageCode raw("en-us");
  EXPECT_EQ(raw.ToString(), "en-us");
  EXPECT_NE(raw, Code("en-us"));
  // Raw text that is already canonical does compare equal to the converted code.
  EXPECT_EQ(LanguageCode("en-US"), Code("en-us"));
  // Without positions the subtags of "en-us" cannot be told apart, so the language reads as
  // undefined, the region as "ZZ" and the parent as the root. A bare "en" still reports its
  // language.
  EXPECT_EQ(raw.language_subtag(), LanguageCode::UNDEFINED());
  EXPECT_EQ(raw.region_subtag(), RegionCode("ZZ"));
  EXPECT_EQ(raw.parent(), LanguageCode::ROOT());
  EXPECT_EQ(LanguageCode("en").language_subtag().ToString(), "en");

  // Longer than the inline buffer: kept whole instead of failing.
  const std::string long_text = "this-text-is-far-longer-than-twelve";
  const LanguageCode long_code(long_text);
  EXPECT_EQ(long_code.ToString(), long_text);
  // Copying must carry the long text along, not just the part that would fit inline.
  EXPECT_EQ(LanguageCode(long_code).ToString(), long_text);
  EXPECT_EQ(long_code.language_subtag(), LanguageCode::UNDEFINED());
  EXPECT_EQ(LanguageCode("abc-Latn-419").ToString(), "abc-Latn-419");
}

// A plain code owns nothing beyond itself, so its estimate is exactly its own size. For a code
// with extras the tests give lower bounds only. In the last one, "greater than x + size - 1" means
// at least one whole LanguageCode more.
TEST(LanguageCodeTest, PrintingAndMemoryEstimate) {
  std::ostringstream out;
  const LanguageCode code = Code("en_us");
  const LanguageCode* null_code = nullptr;
  out << code << " " << &code << " " << null_code;
  EXPECT_EQ(out.str(), "en-US en-US nullptr");

  EXPECT_EQ(EstimateMemoryOwned(code), sizeof(LanguageCode));
  const size_t with_extra = EstimateMemoryOwned(Code("en-x-foo"));
  EXPECT_GT(with_extra, sizeof(LanguageCode::Extra));
  // An inline transform language adds one LanguageCode.
  EXPECT_GT(EstimateMemoryOwned(Code("en-t-fr-x-foo")),
            EstimateMemoryOwned(Code("en-x-foo")) + sizeof(LanguageCode) - 1);
}

TEST(LanguageCodeListTest, IsAnOrderedList) {
  LanguageCodeList list = {Code("en"), Code("fr")};
  list.push_back(Code("de"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].ToString(), "de");
}

}  // namespace
}  // namespace i18n_identifiers
