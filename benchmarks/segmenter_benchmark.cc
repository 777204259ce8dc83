// Word segmentation of Chinese, Japanese and Thai text: the compiled-in
// segmenter (with its folded network, and running the whole network for
// every character) against ICU's dictionary word break iterator on the same
// text. Items are characters (code points).

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"

namespace {

// Times three ways of cutting the same text into words. Each benchmark's argument picks one entry
// of the sample table, which is repeated four times before the timed loop starts. The two
// segmenter benchmarks differ only in the object they build and share one timed loop; the ICU
// benchmark has its own loop, which collects boundary offsets. All three report code points as
// items, so their rates compare directly.
struct Sample {
  const char* language;
  const char* text;
};

const Sample kSamples[] = {
    {"zh",
     "我们是中国人。今天天气很好，我们去公园散步吧！这个文件无法打开，"
     "请检查权限设置后重新尝试。软件包管理器正在下载更新，请稍候。"},
    {"ja",
     "ファイルを開くことができませんでした。もう一度お試しください。"
     "日本語の文章を単語に分割するのは、空白がないため簡単ではありません。"},
    {"th",
     "ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ การตัดคำจึงเป็นงานที่สำคัญมาก"
     "สำหรับการแปลภาษาและการค้นหาข้อมูลในคอมพิวเตอร์"},
};

std::string Repeated(const char* text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

int64_t CodePoints(const std::string& text) {
  int64_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "我" is E6 88 91, which
  // masks to C0 80 80, so it adds one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void Segment(const nlp_brell::mobile::BinarySegmenter& segmenter,
             benchmark::State& state) {
  const Sample& sample = kSamples[state.range(0)];
  const std::string text = Repeated(sample.text, 4);
  std::vector<std::unique_ptr<nlp_brell::mobile::Token>> tokens;
  for (auto _ : state) {
    segmenter.Tokenize(text, &tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetLabel(sample.language);
  state.SetItemsProcessed(state.iterations() * CodePoints(text));
}

void BM_Segmenter(benchmark::State& state) {
  // Built on the first call only, since the library may enter this function several times for each
  // argument; construction stays outside the timed loop.
  static const nlp_brell::mobile::SegmenterForTranslate* const segmenter =
      new nlp_brell::mobile::SegmenterForTranslate;
  Segment(*segmenter, state);
}

void BM_SegmenterWholeNetwork(benchmark::State& state) {
  using nlp_brell::mobile::BinarySegmenter;
  static const BinarySegmenter* const segmenter = new BinarySegmenter(
      nlp_brell::mobile::segmenter::RegisterModelProviderFromStaticData(),
      BinarySegmenter::Evaluation::kWholeNetwork);
  Segment(*segmenter, state);
}

void BM_IcuWordBreak(benchmark::State& state) {
  const Sample& sample = kSamples[state.range(0)];
  const std::string text = Repeated(sample.text, 4);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createWordInstance(icu::Locale(sample.language),
                                             status));
  // The return is needed: skipping with an error does not leave the function, and the iterator may
  // be null here.
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU word break iterator");
    return;
  }
  std::vector<int32_t> boundaries;
  for (auto _ : state) {
    // Conversion included: the segmenter takes UTF-8 too.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // The iterator refers to this string without owning it, so it must not be used after the loop
    // body ends until it is given a new text.
    iterator->setText(unicode);
    boundaries.clear();
    // Offsets are in UTF-16 units and include the start of the text, so n segments give n + 1
    // entries.
    for (int32_t b = iterator->first(); b != icu::BreakIterator::DONE;
         b = iterator->next()) {
      boundaries.push_back(b);
    }
    benchmark::DoNotOptimize(boundaries.data());
  }
  state.SetLabel(sample.language);
  state.SetItemsProcessed(state.iterations() * CodePoints(text));
}

// Both ends are inclusive and index the sample table unchecked; a fourth sample is measured only
// if these ranges grow to 3.
BENCHMARK(BM_Segmenter)->DenseRange(0, 2);
BENCHMARK(BM_SegmenterWholeNetwork)->DenseRange(0, 2);
BENCHMARK(BM_IcuWordBreak)->DenseRange(0, 2);

}  // namespace
