/*
 * Checks how ThaiPostProcessor rejoins space-separated tokens in Thai, Khmer, Lao and Burmese. The
 * first test sends a table of token strings through the Postprocess helper, with a new
 * postprocessor for each row, and compares the whole output. The second calls PostProcess directly
 * on a PreProcText, so that it can look at a flag on single tokens as well as at the final string.
 * The third queries the word sets without running any text.
 */
#include "nlp/postproc/legacy/thai_postprocessing.h"

#include <string>

#include "gtest/gtest.h"
#include "nlp/postproc/legacy/postproc_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::BURMESE;
using ::i18n::languages::KHMER;
using ::i18n::languages::LAOTHIAN;
using ::i18n::languages::THAI;

constexpr char kZwsp[] = "\xE2\x80\x8B";

TEST(ThaiPostProcessorTest, SpacesAndZeroWidthSpaces) {
  struct LanguageCase {
    Language language;
    PipelineCase c;
  };
  // Named locals keep the buffers behind the c_str() pointers in kCases alive until the loop has
  // finished.
  const std::string khmer_glued =
      std::string("ខ្ញុំ") + kZwsp + "ទៅ" + kZwsp + "ផ្សារ";
  const std::string khmer_stop =
      std::string("ខ្ញុំ") + kZwsp + "ទៅ" + kZwsp + "។ ផ្សារ";
  const std::string lao = std::string("ຂ້ອຍ") + kZwsp + "ໄປ";
  const std::string lao_stop = std::string("ໄປ") + kZwsp + ".";
  const LanguageCase kCases[] = {
      {THAI, {"ดี ๆ มาก", "ดี ๆ มาก", "", "repetition mark"}},
      {THAI, {"ใน พ.ศ. นี้", "ใน พ.ศ. นี้", "", "abbreviation ending in ."}},
      {THAI, {"ดี .", "ดี.", "", "a lone full stop gets no space"}},
      {THAI, {"ดี แต่ แพง", "ดี แต่แพง", "", "space before แต่"}},
      {THAI, {"ฉัน ชอบ iPhone มาก", "ฉันชอบ iPhone มาก", "", "Latin word"}},
      {THAI, {"กรุงเทพ ฯ สวย", "กรุงเทพฯ สวย", "", "space after ฯ"}},
      {THAI, {"ฉัน ไป", "ฉันไป", "", "no zero-width space in Thai"}},
      {KHMER, {"ខ្ញុំ ទៅ ផ្សារ", khmer_glued.c_str(), "", "Khmer word marks"}},
      {KHMER, {"ខ្ញុំ ទៅ . ផ្សារ", khmer_stop.c_str(), "", "Khmer full stop"}},
      {LAOTHIAN, {"ຂ້ອຍ ໄປ", lao.c_str(), "", "Lao word marks"}},
      {BURMESE, {"သွား .", "သွား။", "", "Burmese full stop"}},
      {LAOTHIAN, {"ໄປ .", lao_stop.c_str(), "", "Lao keeps the full stop"}},
  };
  for (const LanguageCase& c : kCases) {
    ThaiPostProcessor postprocessor(c.language);
    EXPECT_EQ(Postprocess(postprocessor, c.c.target), c.c.expected)
        << c.c.target << " | " << c.c.what;
  }
}

TEST(ThaiPostProcessorTest, FirstTokenGetsNothingWritten) {
  ThaiPostProcessor postprocessor(KHMER);
  // The tab separates units and the blank separates tokens: unit 0 holds ៗ and ទៅ, unit 1 holds ប
  // and ក.
  PreProcText text("ៗ ទៅ\tប ក");
  ASSERT_TRUE(postprocessor.PostProcess(KHMER, "", false, false, &text).ok());
  EXPECT_FALSE(text.GetUnit(0)->GetConstToken(0)->zwsp_before_);
  EXPECT_FALSE(text.GetUnit(1)->GetConstToken(0)->zwsp_before_);
  // The blank after ៗ stays a blank, while ប and ក are joined by a zero-width space.
  EXPECT_EQ(text.GetRawString(" ", "\n"), std::string("ៗ ទៅ\nប") + kZwsp + "ក");
}

TEST(ThaiPostProcessorTest, WordSets) {
  ThaiPostProcessor postprocessor(THAI);
  EXPECT_TRUE(postprocessor.SpaceOffset("ฯลฯ"));
  EXPECT_TRUE(postprocessor.SpaceOffset("។ល។"));
  // A final full stop is enough for a longer token, but the full stop alone does not count.
  EXPECT_TRUE(postprocessor.SpaceOffset("a."));
  EXPECT_FALSE(postprocessor.SpaceOffset("."));
  EXPECT_TRUE(postprocessor.SpaceBefore("แต่"));
  EXPECT_TRUE(postprocessor.SpaceAfter("၊"));
  EXPECT_FALSE(postprocessor.SpaceAfter("ดี"));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
