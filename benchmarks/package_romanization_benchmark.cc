// Korean and Chinese romanized through a language-pair package, against
// the romanizer itself on the same held-out lists (korean_romanization.tsv,
// korean_sound_changes_3.tsv, and chinese_romanization.tsv,
// chinese_polyphones_2.tsv, chinese_sentences_2.tsv,
// chinese_sentences_3.tsv and chinese_sentences_4.tsv compared with tones,
// beside this file;
// romanization_benchmark.cc tells how they were made): how many words each
// gets right (the comparison rule of romanization_lists.h), how many the
// package romanizes as the romanizer does (spaces aside), and the time of
// both in one run.
//
// The romanizer ("romanizer") is the one the engine and build/bin/romanize
// make for the language, over the data set the build writes
// (build/input_engine_data/ko-en, zh-en). The package ("package") is a
// small English-Korean or English-Chinese package made by the project's
// writers (tools/merged_dict/pair_package.h), with that data set in its
// romanizer folder, loaded by the dictionary manager; a word's romanization
// is the source romanization of a request for its translation.
//
//   package_romanization_benchmark [--misses] [benchmark flags]
// --misses lists the words on which the package and the romanizer differ.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmarks/romanization_lists.h"
#include "nlp/plimm/translit/api/translit_model_factory.h"
#include "tools/merged_dict/pair_package.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/dictionary_manager.h"

namespace {

using romanization_lists::Entry;
using translating::offline::service::DictSpec;
using translating::offline::service::TranslateRequest;

constexpr char kProgram[] = "package_romanization_benchmark";
constexpr char kService[] = "translate_ondevice";

using Romanize = std::function<std::string(const std::string&)>;

// One language: its lists and both ways of romanizing it.
struct Language {
  const char* code;
  i18n::languages::Language value;
  const char* data_set;
  std::vector<const char*> lists;
  Romanize romanizer;
  Romanize package;
};

std::filesystem::path DataSet(const Language& language) {
  return std::filesystem::path(INPUT_ENGINE_DATA_DIR) / language.data_set;
}

Romanize Romanizer(const Language& language) {
  absl::StatusOr<std::unique_ptr<const translit::api::TranslitModel>> made =
      translit::api::TranslitModelFactory::CompactRomanizer(language.code, kService, "",
                                                            DataSet(language).string(), {});
  if (!made.ok()) romanization_lists::Fail(kProgram, std::string(made.status().message()));
  std::shared_ptr<const translit::api::TranslitModel> romanizer = *std::move(made);
  return [romanizer](const std::string& text) { return romanizer->GetTransliteration(text); };
}

// The package of `language` written into `dir` and loaded: a source text's
// romanization through it.
Romanize Package(const Language& language, const std::filesystem::path& dir) {
  for (const auto& [name, bytes] :
       tools::EnglishPairPackage(language.code, language.value, {{"one", "一"}})) {
    tools::WriteFile(dir / name, bytes);
  }
  const std::filesystem::path romanizer_dir = dir / (std::string("translit_") + language.code);
  std::filesystem::create_directories(romanizer_dir);
  for (const auto& file : std::filesystem::directory_iterator(DataSet(language))) {
    if (file.is_regular_file()) {
      std::filesystem::copy_file(file.path(), romanizer_dir / file.path().filename());
    }
  }
  auto manager = std::make_shared<translating::native_app::mergeddict::DictionaryManager>();
  DictSpec spec;
  spec.set_source_language(language.code);
  spec.set_target_language("en");
  spec.set_dictionary_dir(dir.string());
  if (manager->LoadDictionary(spec) != 0) {
    romanization_lists::Fail(kProgram, std::string("the ") + language.code +
                                           " package did not load");
  }
  return [manager](const std::string& text) {
    TranslateRequest request;
    request.set_text(text);
    request.set_with_transliteration(true);
    return manager->DoTranslate(request).source_transliteration();
  };
}

std::vector<Language>& Languages() {
  static auto* languages = new std::vector<Language>{
      {"ko", i18n::languages::KOREAN, "ko-en",
       {"korean_romanization.tsv", "korean_sound_changes_3.tsv"}, nullptr, nullptr},
      {"zh", i18n::languages::CHINESE, "zh-en",
       {"chinese_romanization.tsv", "chinese_polyphones_2.tsv", "chinese_sentences_2.tsv",
        "chinese_sentences_3.tsv", "chinese_sentences_4.tsv"},
       nullptr, nullptr},
  };
  return *languages;
}

std::vector<Entry> ReadList(const char* list) {
  return romanization_lists::ReadList(kProgram, std::string(BENCHMARK_SOURCE_DIR) + "/" + list);
}

// The lists compared with tones.
bool Toned(const char* list) {
  return std::strcmp(list, "chinese_romanization.tsv") == 0 ||
         std::strcmp(list, "chinese_polyphones_2.tsv") == 0 ||
         std::strcmp(list, "chinese_sentences_2.tsv") == 0 ||
         std::strcmp(list, "chinese_sentences_3.tsv") == 0 ||
         std::strcmp(list, "chinese_sentences_4.tsv") == 0;
}

bool Correct(const std::string& romanized, const Entry& entry, bool toned) {
  return romanization_lists::Comparable(kProgram, romanized, toned) ==
         romanization_lists::Comparable(kProgram, entry.romanization, toned);
}

std::string WithoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

void Measure(bool show_misses) {
  std::printf("%-28s %6s %10s %8s %10s %13s\n", "list", "words", "romanizer", "package",
              "package %", "as romanizer");
  for (const Language& language : Languages()) {
    for (const char* list : language.lists) {
      int romanizer_correct = 0, package_correct = 0, same = 0;
      std::vector<std::string> differences;
      const std::vector<Entry> entries = ReadList(list);
      for (const Entry& entry : entries) {
        const std::string by_romanizer = language.romanizer(entry.text);
        const std::string by_package = language.package(entry.text);
        romanizer_correct += Correct(by_romanizer, entry, Toned(list));
        package_correct += Correct(by_package, entry, Toned(list));
        if (WithoutSpaces(by_package) == WithoutSpaces(by_romanizer)) {
          ++same;
        } else {
          differences.push_back(entry.text + "\t" + by_romanizer + "\t" + by_package);
        }
      }
      std::printf("%-28s %6zu %10d %8d %9.1f%% %13d\n", list, entries.size(), romanizer_correct,
                  package_correct, 100.0 * package_correct / entries.size(), same);
      if (show_misses) {
        for (const std::string& difference : differences) {
          std::printf("  differs\t%s\n", difference.c_str());
        }
      }
    }
  }
  std::fflush(stdout);
}

void BM_Romanize(benchmark::State& state, const Language* language, bool through_package) {
  std::vector<Entry> entries;
  for (const char* list : language->lists) {
    for (Entry& entry : ReadList(list)) entries.push_back(std::move(entry));
  }
  const Romanize& romanize = through_package ? language->package : language->romanizer;
  for (auto _ : state) {
    for (const Entry& entry : entries) benchmark::DoNotOptimize(romanize(entry.text));
  }
  state.counters["words/s"] = benchmark::Counter(
      static_cast<double>(entries.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  bool show_misses = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--misses") == 0) {
      show_misses = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  tools::TempDir dir(kProgram);
  for (Language& language : Languages()) {
    language.romanizer = Romanizer(language);
    language.package = Package(language, dir.path() / language.code);
  }
  Measure(show_misses);
  for (const Language& language : Languages()) {
    for (bool through_package : {false, true}) {
      benchmark::RegisterBenchmark((std::string("BM_Romanize/") + language.code + "/" +
                                    (through_package ? "package" : "romanizer"))
                                       .c_str(),
                                   BM_Romanize, &language, through_package)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
