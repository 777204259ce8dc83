/*
 * Checks the conversion in both directions, the tokens that must not change, the language filter
 * and the option errors. The conversion tests run the component through RunComponents with Chinese
 * options; one of them builds its segment by hand to get an empty token and a meta token side by
 * side. The option errors come straight from Initialize.
 */
#include "nlp/preproc/internal/preproc_c2c.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_segment.h"
#include "nlp/preproc/internal/testing/run_components.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using testing::Raws;
using testing::RunComponents;
using testing::Surfaces;

// One shared instance, created on first use and never deleted, so references to it hold until the
// process ends.
const ExtendedPreprocOptions& Chinese() {
  static const ExtendedPreprocOptions* const kOptions =
      new ExtendedPreprocOptions(i18n::languages::CHINESE, "zh");
  return *kOptions;
}

TEST(PreprocC2CTest, ConvertsEachTokenByItself) {
  auto segments = RunComponents("PreprocC2C/c2c:direction=SC2TC", "c2c",
                                "一只猫 干净 干 净 ok", Chinese());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // 干净 converts as a pair; split across tokens each character converts
  // alone.
  EXPECT_THAT(Raws((*segments)[0]),
              ElementsAre("一隻貓", "乾淨", "幹", "淨", "ok"));
  EXPECT_THAT(Surfaces((*segments)[0]),
              ElementsAre("一隻貓", "乾淨", "幹", "淨", "ok"));

  segments = RunComponents("PreprocC2C/c2c:direction=TC2SC", "c2c",
                           "頭髮 乾坤 乾淨", Chinese());
  ASSERT_TRUE(segments.ok());
  // The same character 乾 stays in 乾坤 but becomes 干 in 乾淨, so the result depends on its neighbours
  // within the token.
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("头发", "乾坤", "干净"));
}

TEST(PreprocC2CTest, EmptyTokensMetaTokensAndLanguages) {
  Segment segment;
  TokenizableSegment view(&segment);
  const absl::string_view text = "头发";
  // The second piece is a zero-length view at the end of the text, which gives an empty token
  // after the word.
  view.SetText({text, text.substr(text.size())}, text);
  ASSERT_TRUE(view.InsertMetaToken(0, "<2zh>").ok());
  auto segments = RunComponents("PreprocC2C/c2c:direction=SC2TC", "c2c",
                                std::vector<Segment>{segment}, Chinese());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // The meta token keeps its empty raw text; the empty token stays empty.
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("", "頭髮", ""));
  // The surface of the meta token must survive as well, since later readers find the target code
  // there.
  EXPECT_THAT(Surfaces((*segments)[0]), ElementsAre("<2zh>", "頭髮", ""));

  struct Case {
    const char* activate;
    const char* out;
  };
  // The call's language is Chinese throughout. "en,fr" leaves it out, so the text stays
  // Simplified; the name "chinese" and a list with a space after the comma both take it in.
  for (const Case& c : std::vector<Case>{
           {"\"en,fr\"", "头发"},
           {"chinese", "頭髮"},
           {"\"zh, en\"", "頭髮"},
       }) {
    segments = RunComponents(
        std::string("PreprocC2C/c2c:direction=SC2TC:activate_languages=") +
            c.activate,
        "c2c", "头发", Chinese());
    ASSERT_TRUE(segments.ok()) << segments.status();
    EXPECT_THAT(Raws((*segments)[0]), ElementsAre(c.out)) << c.activate;
  }
}

TEST(PreprocC2CTest, OptionErrors) {
  struct Case {
    const char* options;
    const char* message;
  };
  // Covers a direction in the wrong case, a direction missing with and without other options, an
  // unknown language and an unknown key.
  for (const Case& c : std::vector<Case>{
           {"direction=sc2tc",
            "\"direction\" must be either \"SC2TC\" or \"TC2SC\""},
           {"", "Must specify \"direction\" in argument"},
           {"activate_languages=zh", "Must specify \"direction\" in argument"},
           {"direction=SC2TC:activate_languages=elvish",
            "Unknown language 'elvish'"},
           {"direction=SC2TC:mode=tokenize", "Unknown option \"mode\""},
       }) {
    // A new component each time, so a direction set by one case cannot hide its absence in the
    // next.
    PreprocC2C component;
    const absl::Status status = component.Initialize(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message) << c.options;
  }
}

}  // namespace
}  // namespace nlp
