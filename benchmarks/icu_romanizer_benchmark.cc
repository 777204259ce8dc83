// ICU romanizers against a bare ICU transliterator with the same transform
// chain, per script, in the same run. Both sides convert UTF-8 in and out;
// the engine adds its table lookup (done once, at load), rapid-response
// handling and piece cutting. Reported as characters (code points) per
// second of input.
#include <benchmark/benchmark.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "i18n/translit/icu_transliteration.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/icu/icu_rewrite.h"

namespace {

struct Sample {
  const char* language;
  const char* text;
};

// A sentence or two of everyday text per script.
const Sample kSamples[] = {
    {"ru", "Москва является столицей России и крупнейшим городом страны."},
    {"el", "Η Αθήνα είναι η πρωτεύουσα και μεγαλύτερη πόλη της Ελλάδας."},
    {"ar", "القاهرة هي عاصمة جمهورية مصر العربية وأكبر مدنها."},
    {"hi", "नई दिल्ली भारत की राजधानी है और यह एक बड़ा शहर है।"},
    {"th", "กรุงเทพมหานครเป็นเมืองหลวงของประเทศไทย"},
    {"ko", "서울은 대한민국의 수도이며 가장 큰 도시이다. 大韓民國"},
    {"zh", "北京是中华人民共和国的首都，也是一座历史悠久的城市。"},
    {"yue", "香港係一個國際大都會，亦係中國嘅特別行政區。"},
    {"si",
     "කොළඹ ශ්‍රී ලංකාවේ විශාලතම නගරය වේ."},
    {"ml", "തിരുവനന്തപുരം കേരളത്തിന്റെ തലസ്ഥാനമാണ്."},
};

std::string Repeated(const char* text, int times) {
  std::string out;
  // The space goes between copies only, so ten copies hold nine added spaces.
  for (int i = 0; i < times; ++i) {
    if (i > 0) out += ' ';
    out += text;
  }
  return out;
}

int64_t CodePoints(const std::string& text) {
  int64_t n = 0;
  // UTF-8 continuation bytes have 10 as their top bits and are skipped, so each character counts
  // once, at its lead byte. Two Cyrillic letters take four bytes and give 2.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void SetRate(benchmark::State& state, const std::string& text) {
  // Input characters are counted, not output, so the two sides stay comparable even if their
  // romanized texts differ in length. kIsRate divides the total by the elapsed time.
  state.counters["chars/s"] = benchmark::Counter(
      static_cast<double>(CodePoints(text)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_Engine(benchmark::State& state, const Sample& sample) {
  std::unique_ptr<translit::api::TranslitModelInterface> engine =
      translit::api::TranslitModelInterfaceRegisterer::CreateByName(
          "ICUTranslitModel", sample.language, {}, "", 1, "translate_ondevice");
  // The null test must come first, as Load is called through the pointer. Loading stays outside
  // the timed loop.
  if (engine == nullptr || !engine->Load().ok()) {
    state.SkipWithError("engine did not load");
    return;
  }
  const std::string text = Repeated(sample.text, 10);
  for (auto _ : state) benchmark::DoNotOptimize(engine->GetTransliteration(text));
  SetRate(state, text);
}

void BM_BareIcu(benchmark::State& state, const Sample& sample) {
  // Must run before createInstance, which looks up the transforms a chain names among those
  // registered.
  if (!i18n_translit::ICUTransliteration::Init().ok()) {
    state.SkipWithError("built-in rule sets did not register");
    return;
  }
  const auto& table = translit::api::LangIdToICUId();
  const auto row = table.find(sample.language);
  // A language without a row in the table gets the generic chain.
  const std::string chain = row == table.end() ? translit::api::kGenericIcuChain : row->second;
  // ICU calls do nothing when handed a failed status, so it has to start as success.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8(chain), UTRANS_FORWARD, status));
  if (U_FAILURE(status)) {
    state.SkipWithError("chain did not build");
    return;
  }
  const std::string text = Repeated(sample.text, 10);
  for (auto _ : state) {
    // transliterate edits the string in place, so each pass needs a fresh one; reusing it would
    // feed in text already romanized.
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(text);
    transliterator->transliterate(string);
    // toUTF8String appends, so out must start empty on each pass.
    std::string out;
    benchmark::DoNotOptimize(string.toUTF8String(out));
  }
  SetRate(state, text);
}

// The initializer runs for its side effect, registering a pair of benchmarks per sample during
// static initialization; the value itself is not read.
[[maybe_unused]] const bool kRegistered = [] {
  for (const Sample& sample : kSamples) {
    // The lambda runs long after this loop has ended. Capturing by reference works because sample
    // refers to an element of kSamples, which lives as long as the program.
    benchmark::RegisterBenchmark((std::string("BM_Engine/") + sample.language).c_str(),
                                 [&sample](benchmark::State& state) { BM_Engine(state, sample); });
    benchmark::RegisterBenchmark((std::string("BM_BareIcu/") + sample.language).c_str(),
                                 [&sample](benchmark::State& state) { BM_BareIcu(state, sample); });
  }
  return true;
}();

}  // namespace
