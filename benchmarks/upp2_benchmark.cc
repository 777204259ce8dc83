// The universal tokenizer on a mixed-script corpus (Latin, Cyrillic, Greek,
// Arabic, Devanagari, Ethiopic, Chinese, Japanese, Korean, Thai, with
// numbers, URLs, e-mail addresses, contractions and punctuation), with and
// without the word segmenter, against ICU's word break iterator on the same
// sentences. Items are output tokens (for ICU: word-break segments that are
// not white space).

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"

namespace {

using nlp::universal_preprocessor::Token;
using nlp::universal_preprocessor::UniversalPreprocessor2;

// Differs from kNosegTodo only by the final step, brell_segment; the steps before it are the same
// and in the same order, so the gap between the two runs is the cost of that step. Keep the shared
// part equal when editing either list.
constexpr char kUppTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:"
    "num:symbolsep:symbolmisc:symbolcons:contractions_light:dates:"
    "brell_segment:";
constexpr char kNosegTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:"
    "num:symbolsep:symbolmisc:symbolcons:contractions_light:dates";

// Written as UTF-8: BM_Upp2 passes these bytes on as they are, while BM_IcuWordBreak first
// converts them to UTF-16.
const char* const kCorpus[] = {
    "Hello, world! Don't forget the meeting at 10:30am (room 4-B), "
    "see https://example.com/agenda?id=42 or mail anna.smith@example.org.",
    "L'homme qu'on a vu «hier soir» n'était pas là ; c'est étrange…",
    "Die Preise steigen um 3,5 % – das heißt: ca. 1.200 € mehr pro Jahr.",
    "Привет, мир! Это тест №2: «кавычки», числа 1 234,56 и т. д.",
    "Η Αθήνα είναι η πρωτεύουσα της Ελλάδας; Ναι, από το 1834.",
    "مرحبا بالعالم! هذا اختبار رقم ٣٤٥ للنص العربي، أليس كذلك؟",
    "नमस्ते दुनिया। यह परीक्षण संख्या १२३ है, ठीक है?",
    "ሰላም ዓለም፡፡ ይህ የሙከራ ጽሑፍ ነው፡፡",
    "我们在2023年10月1日去了北京（天安门），天气很好！",
    "東京タワーに行きました。とても楽しかったです！ＡＢＣ１２３",
    "안녕하세요, 세계! 오늘은 2024년 5월 3일입니다.",
    "ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ การตัดคำจึงสำคัญมาก",
    "Emoticons :-) and tags <br> plus #hashtags @handles {1} placeholders.",
};

// Builds the strings once per benchmark run, ahead of the timed loop, so the copying from the
// literals is not measured.
std::vector<std::string> Corpus() {
  std::vector<std::string> out;
  for (const char* sentence : kCorpus) out.emplace_back(sentence);
  return out;
}

// One iteration tokenizes the whole corpus. The tokens vector lives outside the loop and is handed
// to each call again. A failed call marks the run as skipped and leaves the function at once, so
// no item count is reported for it.
void BM_Upp2(benchmark::State& state, const char* todo) {
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  const std::vector<std::string> corpus = Corpus();
  std::vector<Token> tokens;
  int64_t items = 0;
  for (auto _ : state) {
    for (const std::string& sentence : corpus) {
      if (!upp->SafeTokenize(i18n::languages::UNKNOWN_LANGUAGE, todo, sentence,
                             &tokens)
               .ok()) {
        state.SkipWithError("tokenization failed");
        return;
      }
      items += static_cast<int64_t>(tokens.size());
    }
  }
  // The sum already runs over all iterations, so it must not be multiplied by their number.
  state.SetItemsProcessed(items);
}
BENCHMARK_CAPTURE(BM_Upp2, upp, kUppTodo);
BENCHMARK_CAPTURE(BM_Upp2, upp_noseg, kNosegTodo);

void BM_IcuWordBreak(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU word break iterator");
    return;
  }
  // The conversion to UTF-16 happens before timing starts, so the ICU figure covers only
  // segmentation.
  std::vector<icu::UnicodeString> corpus;
  for (const std::string& sentence : Corpus()) {
    corpus.push_back(icu::UnicodeString::fromUTF8(sentence));
  }
  int64_t items = 0;
  for (auto _ : state) {
    for (const icu::UnicodeString& sentence : corpus) {
      words->setText(sentence);
      int32_t start = words->first();
      // Each pair of neighbouring boundaries, start and end, encloses one segment, and the loop
      // stops when no boundary is left. For "Hello, world!" the boundaries are 0, 5, 6, 7, 12 and
      // 13, which gives five segments.
      for (int32_t end = words->next(); end != icu::BreakIterator::DONE;
           start = end, end = words->next()) {
        // Only the first code point of a segment is tested. In "Hello, world!" the segment from 6
        // to 7 is a space and is left out, so four items are counted.
        if (!u_isUWhiteSpace(sentence.char32At(start))) ++items;
      }
    }
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_IcuWordBreak);

}  // namespace
