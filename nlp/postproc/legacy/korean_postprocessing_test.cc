/*
 * Checks the Korean spacing pass and the particle list it relies on. The table cases compare
 * printed text, with units split by tabs on input and by line feeds on output; the second test
 * builds its tokens by hand; the third pins the order of the list and chosen entries.
 */
#include "nlp/postproc/legacy/korean_postprocessing.h"

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gtest/gtest.h"
#include "nlp/postproc/legacy/postproc_test_util.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using ::i18n::languages::KOREAN;

TEST(KoreanPostProcessorTest, AttachesParticlesAndPunctuation) {
  const PipelineCase kCases[] = {
      {"학교 에 갑니다", "학교에갑니다", "", "both are list entries"},
      {"학교 에서 공부", "학교에서 공부"},
      {"그는 \" 안녕 \" 라고 말했다", "그는 \"안녕\"라고 말했다", "",
       "ASCII double quotes"},
      {"a ' b\tx ' c", "a 'b\nx'c", "", "quote counts carry across units"},
      {"가방 -- 책", "가방 - 책"},
      {"가방 - 책", "가방-책"},
      {"「 안녕 」 친구", "「안녕」친구", "", "opening mark at unit start"},
      {"친구 「 안녕 」", "친구 「안녕」", "", "opening mark keeps its space"},
      {"책 ( 새 ) 이다 , 정말 ; 좋다 .", "책 (새)이다, 정말; 좋다."},
      {"hello . world", "hello. world", "", "no casing or mapping"},
      {"Hello \" 세계 \"", "Hello \"세계\"", "", "straight quotes kept"},
  };
  KoreanPostProcessor postprocessor(KOREAN);
  // The counts start at zero in each call. In the tab case the first ' is number 1 and opens ('b),
  // and the one in the next unit is number 2 and closes (x'c).
  for (const PipelineCase& c : kCases) {
    EXPECT_EQ(Postprocess(postprocessor, c.target), c.expected)
        << c.target << " | " << c.what;
  }
}

TEST(KoreanPostProcessorTest, EmptyTokenIsAListEntry) {
  KoreanPostProcessor postprocessor(KOREAN);
  PreProcText text;
  // Passed as a vector so that the empty string is a token of its own.
  const std::vector<std::string> tokens = {"학교", "", "공부"};
  text.AppendNewUnit(&tokens);
  ASSERT_TRUE(postprocessor.PostProcess(KOREAN, "", false, false, &text).ok());
  const TextUnit* unit = text.GetUnit(0);
  EXPECT_FALSE(unit->GetConstToken(1)->space_before_);
  EXPECT_TRUE(unit->GetConstToken(0)->no_space_after_);
  // The empty token attaches to 학교 while 공부 still gets its space, so one space is printed.
  EXPECT_EQ(text.GetRawString(" ", "\n"), "학교 공부");
}

TEST(KoreanPostProcessorTest, ParticleListHasTheNamedEntries) {
  const std::vector<std::string> entries =
      absl::StrSplit(kKoreanParticles, '\n');
  // Guards the iterator arithmetic below, which drops the first and the last entry.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries.front(), "");
  EXPECT_EQ(entries.back(), "");
  const std::vector<std::string> list(entries.begin() + 1, entries.end() - 1);
  // The comparison is by bytes, which for UTF-8 is also code point order.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));

  std::vector<std::string> singles;
  for (const std::string& entry : list) {
    // A Hangul syllable takes three bytes in UTF-8, so this picks the one-syllable entries.
    if (!entry.empty() && entry.size() == 3) singles.push_back(entry);
  }
  EXPECT_EQ(singles, (std::vector<std::string>{
                         "가", "과", "는", "도", "들", "로", "를", "면", "뿐",
                         "시", "에", "여", "와", "은", "을", "의", "이"}));
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 6),
            (std::vector<std::string>{"가", "가는", "가요", "간에", "갑니다",
                                      "갔습니다"}));
  EXPECT_EQ(std::vector<std::string>(list.end() - 7, list.end()),
            (std::vector<std::string>{"화된", "화될", "화물", "화에", "화하고",
                                      "화한", "화할"}));
  for (const char* entry : {"되었습니다", "하겠습니다", "시킴으로써", "에서"}) {
    EXPECT_NE(std::find(list.begin(), list.end(), entry), list.end()) << entry;
  }
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
