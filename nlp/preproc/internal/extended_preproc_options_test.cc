/*
 * Pins down the defaults, the language mapping of the constructors and the rules for named options
 * in ExtendedPreprocOptions. Each test builds its own objects, so the tests can run in any order.
 * The constructors that take a code are driven by a table of inputs with the expected code and
 * enum value. The options test also copies a filled object, to check that the map comes along and
 * the factory gains no owner.
 */
#include "nlp/preproc/internal/extended_preproc_options.h"

#include <memory>

#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_component_factory.h"

namespace nlp {
namespace {

TEST(ExtendedPreprocOptionsTest, Defaults) {
  const ExtendedPreprocOptions options;
  EXPECT_EQ(options.language, i18n::languages::UNKNOWN_LANGUAGE);
  EXPECT_EQ(options.language_code, "und");
  EXPECT_TRUE(options.sanitize);
  EXPECT_FALSE(options.tokenized_input);
  EXPECT_FALSE(options.inference_mode);
  EXPECT_FALSE(options.apply_operation);
  EXPECT_TRUE(options.split_segments);
  // The tab is in both separator lists: it still parts tokens when split_segments is off and no
  // segments are cut.
  EXPECT_EQ(options.token_separators, " \t\n");
  EXPECT_EQ(options.segment_separators, "\t");
  EXPECT_FALSE(options.strict);
  EXPECT_TRUE(options.options.empty());
}

TEST(ExtendedPreprocOptionsTest, LanguageConstructors) {
  // GERMAN and "xx" do not belong together, which shows that neither argument is derived from the
  // other.
  const ExtendedPreprocOptions given(i18n::languages::GERMAN, "xx");
  EXPECT_EQ(given.language, i18n::languages::GERMAN);
  EXPECT_EQ(given.language_code, "xx");

  const ExtendedPreprocOptions from_value(i18n::languages::GERMAN);
  EXPECT_EQ(from_value.language_code, "de");

  const struct {
    const char* code;
    bool normalize;
    const char* language_code;
    i18n::languages::Language language;
  } kCases[] = {
      {"de-DE", false, "de-DE", i18n::languages::GERMAN},
      {"de-DE", true, "de", i18n::languages::GERMAN},
      // The best match of the code as passed stands without normalising;
      // a normalised "pt" selects PORTUGUESE whatever the match was.
      {"pt-BR", false, "pt-BR", i18n::languages::PORTUGUESE_B},
      {"pt-BR", true, "pt", i18n::languages::PORTUGUESE},
      {"pt-PT", true, "pt-PT", i18n::languages::PORTUGUESE_P},
      {"zh-TW", true, "zh-Hant", i18n::languages::CHINESE_T},
  };
  for (const auto& c : kCases) {
    const ExtendedPreprocOptions options(c.code, c.normalize);
    EXPECT_EQ(options.language_code, c.language_code) << c.code;
    EXPECT_EQ(options.language, c.language) << c.code;
  }
}

TEST(ExtendedPreprocOptionsTest, NamedOptionsAndCopies) {
  ExtendedPreprocOptions options;
  // Set before AddOptions runs, so that "2xx=fr" in the text meets a key that is already present
  // and loses to "de".
  options.options["2xx"] = "de";
  // Covers a key already present, a key repeated within the text, an empty value, and a quoted
  // value whose ':' must not end the pair.
  options.AddOptions("2xx=fr:budget=10:budget=20:preproc_todo=:m=\"a:b\"");
  EXPECT_EQ(*options.GetOption(ExtendedPreprocOptions::k2xx), "de");
  EXPECT_EQ(*options.GetOption(ExtendedPreprocOptions::kBudget), "10");
  EXPECT_EQ(*options.GetOption("m"), "a:b");
  // An empty value is a value.
  ASSERT_TRUE(options.GetOption(ExtendedPreprocOptions::kPreprocTodo));
  EXPECT_EQ(*options.GetOption(ExtendedPreprocOptions::kPreprocTodo), "");
  EXPECT_FALSE(options.GetOption("absent").has_value());
  EXPECT_FALSE(options.HasOption("absent"));

  auto factory = std::make_shared<PreprocComponentFactory>();
  // The weak reference adds no owner, so the local `factory` must stay alive for the lock() below
  // to succeed.
  options.factory = factory;
  const ExtendedPreprocOptions copy = options;
  EXPECT_EQ(copy.options, options.options);
  // lock() makes a temporary owner that is gone at the end of this statement, so the count checked
  // next is back to 1.
  EXPECT_EQ(copy.factory.lock(), factory);
  EXPECT_EQ(factory.use_count(), 1);  // the references stay weak
}

TEST(ExtendedPreprocOptionsTest, SkelvoOptions) {
  ExtendedPreprocOptions options;
  options.SetSkelvoOptions();
  EXPECT_EQ(options.token_separators, " \t");
  EXPECT_EQ(options.segment_separators, "");
}

}  // namespace
}  // namespace nlp
