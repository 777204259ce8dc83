// Romanization of Korean and Chinese words against their held-out
// romanizations (korean_romanization.tsv; korean_sound_changes.tsv,
// korean_sound_changes_2.tsv and korean_sound_changes_3.tsv: the sound
// changes across syllables, each list drawn after the data set was tuned
// on what the one before it missed, so that only the last is unseen;
// chinese_romanization.tsv, compared with tones ("chinese") and without
// them ("chinese-nt"); chinese_characters.tsv, single characters,
// chinese_sentences.tsv, everyday sentences, chinese_sentences_2.tsv,
// chinese_sentences_3.tsv and chinese_sentences_4.tsv, everyday sentences
// many of which hold a character of several readings standing alone as a
// word, each written before a round of the rules for such characters, and
// chinese_polyphones_2.tsv, frequent words holding a character of several
// readings, all six compared with tones;
// beside this file): accuracy, memory and characters per second of every
// engine on the same list, in one run.
//
// Engines per list:
//   Korean   (all lists) ICU's own "Hangul-Latin" transform; the project's ICU romanizer
//            ("ICUTranslitModel", its chain for "ko"); the HMM romanizer
//            ("HMMTranslitModel") over the project-built "ko-en" data set.
//   Chinese  (all lists) ICU's own "Han-Latin" transform; the project's ICU
//            romanizer (its chain for "zh"); the HMM romanizer over "zh-en".
// The HMM column reads "not built" while this program carries no engine
// registered as "HMMTranslitModel".
//
// Comparison rule (Comparable below): both sides lower-cased, tone marks
// (U+0300, U+0301, U+0304, U+030C) dropped with the diaeresis of ü kept
// (kept too on the lists compared with tones), and spaces, hyphens and
// apostrophes dropped. A word is correct when the two are then equal.
//
// Memory: the growth of the heap in use (malloc's arena and its mapped
// blocks) and of the resident set from before the engine is made until it
// has been loaded and has romanized the list once. Files an engine maps
// count only in the resident set, and only the pages it touched.
//
//   romanization_benchmark [--misses] [--chinese-list=FILE]
//                          [--chinese-characters-list=FILE]
//                          [--chinese-sentences-list=FILE]
//                          [--chinese-sentences-2-list=FILE]
//                          [--chinese-polyphones-list=FILE]
//                          [--korean-sound-list=FILE] [benchmark flags]
// --misses lists every word an engine gets wrong; --chinese-list measures the
// Chinese engines on FILE (same columns) instead of the held-out list, e.g.
// on chinese_romanization_development.tsv, the list the Chinese data set is
// developed on; --chinese-characters-list and --chinese-sentences-list do
// the same for the characters and the sentences
// (chinese_characters_development.tsv, chinese_sentences_development.tsv),
// --chinese-sentences-2-list for the second list of sentences
// (chinese_sentences_2_development.tsv, the list the rules for a character
// alone were developed on),
// --chinese-polyphones-list for the words of several readings
// (chinese_polyphones.tsv and chinese_polyphones_development.tsv, the
// lists the data set's table of word readings was developed on,
// chinese_polyphones_3.tsv, less frequent words drawn after that table
// was written, chinese_polyphones_4.tsv, drawn from the same less
// frequent words before the table was extended to them, or
// chinese_polyphones_5.tsv, drawn from all the frequent words, the table's
// included),
// --korean-sound-list for the list of sound changes
// (korean_sound_changes_development.tsv).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "benchmarks/romanization_lists.h"
#include "i18n/translit/icu_transliteration.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"

namespace {

using romanization_lists::Entry;

constexpr char kProgram[] = "romanization_benchmark";

[[noreturn]] void Fail(const std::string& message) { romanization_lists::Fail(kProgram, message); }

std::vector<Entry> ReadList(const std::string& path) {
  return romanization_lists::ReadList(kProgram, path);
}

// The comparison rule of the header.
std::string Comparable(const std::string& text, bool toned) {
  return romanization_lists::Comparable(kProgram, text, toned);
}

int64_t CodePoints(const std::vector<Entry>& entries) {
  int64_t n = 0;
  for (const Entry& e : entries) {
    for (unsigned char c : e.text) n += (c & 0xC0) != 0x80;
  }
  return n;
}

using Romanize = std::function<std::string(const std::string&)>;

// An engine under test: made by `make`, null when it cannot be made here
// (with the reason in `why`).
struct Engine {
  std::string name;
  std::function<Romanize(std::string* why)> make;
};

Romanize BareIcu(const char* id, std::string* why) {
  UErrorCode status = U_ZERO_ERROR;
  std::shared_ptr<icu::Transliterator> t(
      icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
  if (U_FAILURE(status) || t == nullptr) {
    *why = std::string("ICU has no ") + id;
    return nullptr;
  }
  return [t](const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    t->transliterate(s);
    std::string out;
    return s.toUTF8String(out);
  };
}

Romanize Registered(const char* engine, const char* language, const std::string& model_dir,
                    std::string* why) {
  if (!translit::api::TranslitModelInterfaceRegisterer::IsRegistered(engine)) {
    *why = "not built";
    return nullptr;
  }
  translit::api::TranslitModelConfig config;
  config.model_path = model_dir;
  std::shared_ptr<translit::api::TranslitModelInterface> model =
      translit::api::TranslitModelInterfaceRegisterer::CreateByName(
          engine, language, config, "", 1, "translate_ondevice");
  if (model == nullptr) {
    *why = "not made";
    return nullptr;
  }
  if (absl::Status status = model->Load(); !status.ok()) {
    *why = std::string(status.message());
    return nullptr;
  }
  return [model](const std::string& text) { return model->GetTransliteration(text); };
}

struct List {
  std::string name;
  std::vector<Entry> entries;
  std::vector<Engine> engines;
  bool toned = false;  // compared with tones
};

// The Chinese list's file: the held-out list unless --chinese-list names
// another.
std::string& ChineseListPath() {
  static auto* path = new std::string(std::string(BENCHMARK_SOURCE_DIR) +
                                      "/chinese_romanization.tsv");
  return *path;
}

// The lists of Chinese characters and sentences: the held-out ones unless
// --chinese-characters-list, --chinese-sentences-list or
// --chinese-sentences-2-list names another.
std::string& ChineseCharactersListPath() {
  static auto* path = new std::string(std::string(BENCHMARK_SOURCE_DIR) +
                                      "/chinese_characters.tsv");
  return *path;
}
std::string& ChineseSentencesListPath() {
  static auto* path = new std::string(std::string(BENCHMARK_SOURCE_DIR) +
                                      "/chinese_sentences.tsv");
  return *path;
}
std::string& ChineseSentences2ListPath() {
  static auto* path = new std::string(std::string(BENCHMARK_SOURCE_DIR) +
                                      "/chinese_sentences_2.tsv");
  return *path;
}

// The list of words holding a character of several readings: the held-out
// one unless --chinese-polyphones-list names another.
std::string& ChinesePolyphonesListPath() {
  static auto* path = new std::string(std::string(BENCHMARK_SOURCE_DIR) +
                                      "/chinese_polyphones_2.tsv");
  return *path;
}

// The first list of Korean sound changes: the held-out one unless
// --korean-sound-list names another.
std::string& KoreanSoundListPath() {
  static auto* path = new std::string(std::string(BENCHMARK_SOURCE_DIR) +
                                      "/korean_sound_changes.tsv");
  return *path;
}

// The romanizers every Korean list is read by.
std::vector<Engine> KoreanEngines() {
  return {{"icu-hangul-latin", [](std::string* why) { return BareIcu("Hangul-Latin", why); }},
          {"icu-romanizer",
           [](std::string* why) { return Registered("ICUTranslitModel", "ko", "", why); }},
          {"hmm-romanizer", [](std::string* why) {
             return Registered("HMMTranslitModel", "ko",
                               std::string(INPUT_ENGINE_DATA_DIR) + "/ko-en", why);
           }}};
}

// The romanizers every Chinese list is read by.
std::vector<Engine> ChineseEngines() {
  return {{"icu-han-latin", [](std::string* why) { return BareIcu("Han-Latin", why); }},
          {"icu-romanizer",
           [](std::string* why) { return Registered("ICUTranslitModel", "zh", "", why); }},
          {"hmm-romanizer", [](std::string* why) {
             return Registered("HMMTranslitModel", "zh",
                               std::string(INPUT_ENGINE_DATA_DIR) + "/zh-en", why);
           }}};
}

std::vector<List>& Lists() {
  static auto* lists = new std::vector<List>{
      {"korean",
       ReadList(std::string(BENCHMARK_SOURCE_DIR) + "/korean_romanization.tsv"),
       KoreanEngines()},
      {"ko-sound",
       ReadList(KoreanSoundListPath()),
       KoreanEngines()},
      {"ko-sound2",
       ReadList(std::string(BENCHMARK_SOURCE_DIR) + "/korean_sound_changes_2.tsv"),
       KoreanEngines()},
      {"ko-sound3",
       ReadList(std::string(BENCHMARK_SOURCE_DIR) + "/korean_sound_changes_3.tsv"),
       KoreanEngines()},
      {"chinese", ReadList(ChineseListPath()), ChineseEngines(), /*toned=*/true},
      {"chinese-nt", ReadList(ChineseListPath()), ChineseEngines()},
      {"zh-chars", ReadList(ChineseCharactersListPath()), ChineseEngines(), /*toned=*/true},
      {"zh-sent", ReadList(ChineseSentencesListPath()), ChineseEngines(), /*toned=*/true},
      {"zh-sent2", ReadList(ChineseSentences2ListPath()), ChineseEngines(), /*toned=*/true},
      {"zh-sent3",
       ReadList(std::string(BENCHMARK_SOURCE_DIR) + "/chinese_sentences_3.tsv"),
       ChineseEngines(), /*toned=*/true},
      {"zh-sent4",
       ReadList(std::string(BENCHMARK_SOURCE_DIR) + "/chinese_sentences_4.tsv"),
       ChineseEngines(), /*toned=*/true},
      {"zh-poly", ReadList(ChinesePolyphonesListPath()), ChineseEngines(), /*toned=*/true},
  };
  return *lists;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Accuracy and memory of every engine, as a table; --misses adds the words
// each one gets wrong.
void Measure(bool show_misses) {
  std::printf("%-9s %-17s %9s %9s %8s %10s %10s\n", "list", "engine", "correct", "of", "accuracy",
              "heap KiB", "RSS KiB");
  for (List& list : Lists()) {
    for (const Engine& engine : list.engines) {
      const size_t heap = HeapInUse(), resident = ResidentBytes();
      std::string why;
      const Romanize romanize = engine.make(&why);
      if (romanize == nullptr) {
        std::printf("%-9s %-17s %s\n", list.name.c_str(), engine.name.c_str(), why.c_str());
        continue;
      }
      int correct = 0;
      std::vector<std::string> misses;
      for (const Entry& e : list.entries) {
        const std::string got = romanize(e.text);
        if (Comparable(got, list.toned) == Comparable(e.romanization, list.toned)) {
          ++correct;
        } else {
          misses.push_back(e.kind + "\t" + e.text + "\t" + e.romanization + "\t" + got);
        }
      }
      const double heap_kib = (static_cast<double>(HeapInUse()) - heap) / 1024;
      const double resident_kib = (static_cast<double>(ResidentBytes()) - resident) / 1024;
      std::printf("%-9s %-17s %9d %9zu %7.1f%% %10.0f %10.0f\n", list.name.c_str(),
                  engine.name.c_str(), correct, list.entries.size(),
                  100.0 * correct / list.entries.size(), heap_kib, resident_kib);
      if (show_misses) {
        for (const std::string& miss : misses) std::printf("  miss\t%s\n", miss.c_str());
      }
    }
  }
  std::fflush(stdout);
}

void BM_Romanize(benchmark::State& state, const List* list, const Engine* engine) {
  std::string why;
  const Romanize romanize = engine->make(&why);
  if (romanize == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    for (const Entry& e : list->entries) benchmark::DoNotOptimize(romanize(e.text));
  }
  state.counters["chars/s"] = benchmark::Counter(
      static_cast<double>(CodePoints(list->entries)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  // The project's own rule sets (the polyphone rules of "zh" among them).
  if (!i18n_translit::ICUTransliteration::Init().ok()) Fail("built-in rule sets did not register");
  bool show_misses = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--misses") == 0) {
      show_misses = true;
    } else if (std::strncmp(argv[i], "--chinese-list=", 15) == 0) {
      ChineseListPath() = argv[i] + 15;
    } else if (std::strncmp(argv[i], "--chinese-characters-list=", 26) == 0) {
      ChineseCharactersListPath() = argv[i] + 26;
    } else if (std::strncmp(argv[i], "--chinese-sentences-list=", 25) == 0) {
      ChineseSentencesListPath() = argv[i] + 25;
    } else if (std::strncmp(argv[i], "--chinese-sentences-2-list=", 27) == 0) {
      ChineseSentences2ListPath() = argv[i] + 27;
    } else if (std::strncmp(argv[i], "--chinese-polyphones-list=", 26) == 0) {
      ChinesePolyphonesListPath() = argv[i] + 26;
    } else if (std::strncmp(argv[i], "--korean-sound-list=", 20) == 0) {
      KoreanSoundListPath() = argv[i] + 20;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  Measure(show_misses);
  for (const List& list : Lists()) {
    for (const Engine& engine : list.engines) {
      benchmark::RegisterBenchmark(("BM_Romanize/" + list.name + "/" + engine.name).c_str(),
                                   BM_Romanize, &list, &engine)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
