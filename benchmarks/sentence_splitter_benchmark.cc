// Sentence splitting throughput: the engine's SentenceSplitter against ICU's
// sentence BreakIterator over the same UTF-8 text (read in place through a
// UText, no conversion), per language, on one short text, and over a large
// mixed-language text made of paragraphs in eight languages, each split as
// its own language.
//
//   build/bin/sentence_splitter_benchmark
//
// Bytes per second count the UTF-8 input.

#include <memory>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "benchmark/benchmark.h"
#include "glog/logging.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"

namespace {

using ::i18n::languages::Language;
using ::translate::sentence_splitter::SentenceSplitter;
namespace lang = ::i18n::languages;

// Compares two sentence splitters in three settings: one language at a time, a single short text,
// and a mix of languages. The table gives each language's text along with the enum value one
// splitter takes and the locale name the other takes. Texts and ICU iterators are prepared before
// the timed loops, so these cover opening and splitting the text but not building it. The
// sentences come back as views that do not own their characters, so the text has to outlive them.
struct Sample {
  Language language;
  const char* locale;
  const char* text;  // a few sentences, repeated to build a paragraph
};

const Sample kSamples[] = {
    {lang::ENGLISH, "en",
     "Mr. Smith arrived at 5 p.m. on the 3rd of May. He said \"I am late. "
     "Sorry!\" and sat down. The U.S.A. delegation (led by Dr. Jones) had "
     "already left; nobody knew why. Was it the weather? Perhaps. "},
    {lang::GERMAN, "de",
     "Das ist z.B. ein Satz mit Abkürzungen, bzw. mehreren. Am 3. Mai kam "
     "Herr Nr. 5 nach Hause. \"Wo warst du?\" fragte sie. Er schwieg. "},
    {lang::FRENCH, "fr",
     "Il est arrivé hier soir. « Je suis fatigué. » dit-il. M. Dupont n'a "
     "rien dit (comme d'habitude). Pourquoi ? Personne ne sait. "},
    {lang::RUSSIAN, "ru",
     "В 2020 г. было продано 5 млн. книг. Это много! Почему же так мало "
     "читают? Никто не знает. "},
    {lang::CHINESE, "zh",
     "今天天气很好。我们去公园散步吧！他说：「你好。我很好。」价格是3．5元。"
     "你知道吗？"},
    {lang::JAPANESE, "ja",
     "今日はいい天気です。公園に行きましょう！彼は「こんにちは。」と言った。"
     "本当ですか？"},
    {lang::THAI, "th",
     "สวัสดีครับทุกท่าน วันนี้อากาศดีมาก เราจะไปเที่ยวสวนสาธารณะกัน "
     "ขอบคุณมากครับ ไปโรงเรียนแล้วหรือยัง "},
    {lang::HINDI, "hi",
     "आज मौसम बहुत अच्छा है। हम पार्क जाएंगे। क्या आप आएंगे? धन्यवाद। "},
};
// Taken from the table, so a new sample also enters the per-language ranges and the mixed text.
constexpr int kSampleCount = sizeof(kSamples) / sizeof(kSamples[0]);

// About 64 KB of one sample.
std::string Paragraph(const Sample& sample) {
  // Whole samples are appended until the size reaches 65,536 bytes, so no character or sentence is
  // cut and the excess is less than one sample. A 100-byte sample would be repeated 656 times,
  // giving 65,600 bytes. An empty sample would never end the loop.
  std::string text;
  while (text.size() < 64 * 1024) text += sample.text;
  return text;
}

// Splits with ICU; returns the number of boundaries.
int IcuSplit(icu::BreakIterator* iterator, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // Passing null makes ICU allocate the UText, which is why it is closed below. It reads the
  // string's bytes in place, so the string must stay alive and unchanged while the iterator walks
  // it.
  UText* utext = utext_openUTF8(nullptr, text.data(), text.size(), &status);
  iterator->setText(utext, status);
  // One check covers both calls, because ICU functions do nothing when handed a status that
  // already holds a failure.
  CHECK(U_SUCCESS(status)) << u_errorName(status);
  int boundaries = 0;
  // The first boundary is offset 0, so the count is one more than the number of sentences. "Hello
  // there. How are you?" has boundaries 0, 13 and 25: three for two sentences. An empty text gives
  // one.
  for (int32_t p = iterator->first(); p != icu::BreakIterator::DONE;
       p = iterator->next()) {
    ++boundaries;
  }
  // Closing here is allowed because the iterator keeps its own shallow clone of the UText. That
  // clone still points at the string's bytes, so the iterator needs a new text before it is used
  // again.
  utext_close(utext);
  return boundaries;
}

std::unique_ptr<icu::BreakIterator> IcuIterator(const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createSentenceInstance(icu::Locale(locale), status));
  // A failure ends the program, so callers use the returned iterator without testing it for null.
  CHECK(U_SUCCESS(status)) << u_errorName(status);
  return iterator;
}

void BM_SentenceSplitter(benchmark::State& state) {
  const Sample& sample = kSamples[state.range(0)];
  const std::string text = Paragraph(sample);
  std::vector<absl::string_view> sentences;
  for (auto _ : state) {
    SentenceSplitter::BreakTextWithStringPiece(text, sample.language,
                                               &sentences);
    benchmark::DoNotOptimize(sentences.data());
  }
  state.SetLabel(sample.locale);
  // Read after the loop, so it is the count of the last iteration and not a sum over all of them.
  state.counters["sentences"] = sentences.size();
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SentenceSplitter)->DenseRange(0, kSampleCount - 1);

void BM_IcuBreakIterator(benchmark::State& state) {
  const Sample& sample = kSamples[state.range(0)];
  const std::string text = Paragraph(sample);
  // Created once for the whole run, so the cost of making an iterator for the locale is not in the
  // measured time.
  std::unique_ptr<icu::BreakIterator> iterator = IcuIterator(sample.locale);
  int boundaries = 0;
  for (auto _ : state) {
    boundaries = IcuSplit(iterator.get(), text);
    benchmark::DoNotOptimize(boundaries);
  }
  state.SetLabel(sample.locale);
  // Drops the boundary at offset 0, so that this counter means sentences, as in the splitter's
  // benchmark.
  state.counters["sentences"] = boundaries - 1;
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_IcuBreakIterator)->DenseRange(0, kSampleCount - 1);

// One short English text per call: the cost of a call beyond its text.
constexpr char kShortText[] = "Hello there. How are you?";

void BM_SentenceSplitterShort(benchmark::State& state) {
  std::vector<absl::string_view> sentences;
  for (auto _ : state) {
    SentenceSplitter::BreakTextWithStringPiece(kShortText, lang::ENGLISH,
                                               &sentences);
    benchmark::DoNotOptimize(sentences.data());
  }
  // The array's size includes the terminating zero, which is not part of the text: 26 - 1 = 25
  // bytes.
  state.SetBytesProcessed(state.iterations() * (sizeof(kShortText) - 1));
}
BENCHMARK(BM_SentenceSplitterShort);

void BM_IcuBreakIteratorShort(benchmark::State& state) {
  // Copied into a string once, since passing the array to IcuSplit directly would build a
  // temporary string in every iteration.
  const std::string text = kShortText;
  std::unique_ptr<icu::BreakIterator> iterator = IcuIterator("en");
  for (auto _ : state) {
    benchmark::DoNotOptimize(IcuSplit(iterator.get(), text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_IcuBreakIteratorShort);

// The mixed text: 16 paragraphs of about 64 KB, two per language, in
// alternating order (about 1 MB).
struct MixedText {
  // Parallel to the paragraphs: entry p is the index in the sample table of the text that
  // paragraph p repeats.
  std::vector<int> sample_of_paragraph;
  std::vector<std::string> paragraphs;
  size_t bytes = 0;
};

const MixedText& Mixed() {
  // Built on first use and then shared, so both mixed benchmarks read the very same paragraphs.
  // Each calls this before its timed loop, which keeps the building out of the measurement.
  static const MixedText* const mixed = [] {
    auto* m = new MixedText;
    // The rounds are the outer loop, giving the order 0 to 7 and then 0 to 7 again, so
    // neighbouring paragraphs always differ in language.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kSampleCount; ++i) {
        m->sample_of_paragraph.push_back(i);
        m->paragraphs.push_back(Paragraph(kSamples[i]));
        m->bytes += m->paragraphs.back().size();
      }
    }
    return m;
  }();
  return *mixed;
}

void BM_SentenceSplitterMixed(benchmark::State& state) {
  const MixedText& mixed = Mixed();
  std::vector<absl::string_view> sentences;
  size_t count = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter reports one pass over the paragraphs however many
    // iterations run.
    count = 0;
    for (size_t p = 0; p < mixed.paragraphs.size(); ++p) {
      SentenceSplitter::BreakTextWithStringPiece(
          mixed.paragraphs[p], kSamples[mixed.sample_of_paragraph[p]].language,
          &sentences);
      count += sentences.size();
    }
    benchmark::DoNotOptimize(count);
  }
  state.counters["sentences"] = count;
  state.SetBytesProcessed(state.iterations() * mixed.bytes);
}
BENCHMARK(BM_SentenceSplitterMixed);

void BM_IcuBreakIteratorMixed(benchmark::State& state) {
  const MixedText& mixed = Mixed();
  // One iterator per sample, in table order, so that a paragraph's sample index also finds its
  // iterator. The two paragraphs of a language share one, which IcuSplit points at the new text
  // each time.
  std::vector<std::unique_ptr<icu::BreakIterator>> iterators;
  for (const Sample& sample : kSamples) {
    iterators.push_back(IcuIterator(sample.locale));
  }
  size_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (size_t p = 0; p < mixed.paragraphs.size(); ++p) {
      // The start boundary is taken off for each paragraph; subtracting once at the end would
      // leave 15 too many for 16 paragraphs.
      count += IcuSplit(iterators[mixed.sample_of_paragraph[p]].get(),
                        mixed.paragraphs[p]) - 1;
    }
    benchmark::DoNotOptimize(count);
  }
  state.counters["sentences"] = count;
  state.SetBytesProcessed(state.iterations() * mixed.bytes);
}
BENCHMARK(BM_IcuBreakIteratorMixed);

}  // namespace
