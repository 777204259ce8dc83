/*
 * Runs whole translations through the Arabic pipeline, then calls DeNormalizeToken and DeNormalize
 * directly. The pipeline cases compare the final string for both Arabic and Urdu. The direct calls
 * check what that string cannot show: the return value and the space_before_ flags.
 */
#include "nlp/postproc/legacy/arabic_postprocessing.h"

#include <string>

#include "gtest/gtest.h"
#include "nlp/postproc/legacy/postproc_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::ARABIC;
using ::i18n::languages::URDU;

TEST(ArabicPostProcessorTest, AttachmentMarksAndPunctuation) {
  const PipelineCase kCases[] = {
      {"كتاب@ جديد", "كتابجديد", "", "trailing mark glues the next token"},
      {"هذا @كتاب", "هذاكتاب", "", "leading mark glues to the previous"},
      {"كتاب@ @ جديد", "كتاب @جديد", "",
       "a lone mark stays and keeps the pending glue"},
      {"a @@ b", "ab", "", "two marks: empty token, glued on both sides"},
      {"لماذا ?", "لماذا؟"},
      {"نعم , لا", "نعم، لا"},
      {"كلمة, أخرى", "كلمة، أخرى", "", "inside a longer token"},
      {"50% ;", "50٪؛"},
      {"انتهى . ۔", "انتهى.۔", "", "no entry for full stops"},
      {"كتاب@\tجديد", "كتاب\nجديد"},
  };
  for (Language language : {ARABIC, URDU}) {
    ArabicPostProcessor postprocessor(language);
    for (const PipelineCase& c : kCases) {
      EXPECT_EQ(Postprocess(postprocessor, c.target), c.expected)
          << c.target << " | " << c.what;
    }
  }
}

TEST(ArabicPostProcessorTest, DeNormalizeToken) {
  ArabicPostProcessor postprocessor(ARABIC);
  std::string out;
  EXPECT_FALSE(postprocessor.DeNormalizeToken("", &out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(postprocessor.DeNormalizeToken("a?b%", &out));
  EXPECT_EQ(out, "a؟b٪");
  // DeNormalizeToken appends, so the previous result has to be cleared before the next comparison.
  out.clear();
  EXPECT_FALSE(postprocessor.DeNormalizeToken("كتاب", &out));
  EXPECT_EQ(out, "كتاب");

  // The mark's spacing effects on the flags.
  PreProcText text("x @@ @ y");
  // "@@" loses both marks, becomes empty and sets the glue; the lone "@" keeps its own space and
  // passes the glue on; y then loses its space.
  postprocessor.DeNormalize(&text);
  const TextUnit* unit = text.GetUnit(0);
  EXPECT_EQ(unit->GetConstToken(1)->string_, "");
  EXPECT_FALSE(unit->GetConstToken(1)->space_before_);
  EXPECT_EQ(unit->GetConstToken(2)->string_, "@");
  EXPECT_TRUE(unit->GetConstToken(2)->space_before_);
  EXPECT_FALSE(unit->GetConstToken(3)->space_before_);
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
