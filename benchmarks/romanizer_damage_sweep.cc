// Damaged Korean and Chinese romanizer data sets inside a package: what a
// caller gets from each. A measurement, not a test: nothing here passes or
// fails.
//
//   romanizer_damage_sweep [--sets=N] [--seed=S] [--without-test-words] [--list]
//
// Each of N (default 300) damaged copies of a data set the build wrote
// (build/input_engine_data/ko-en or zh-en, the two in turn) goes into the
// romanizer folder of a small English-Korean or English-Chinese package
// (tools/merged_dict/pair_package.h) that the dictionary manager loads, as
// package_romanization_benchmark does with the sound one. A copy has one
// file of the data set damaged, chosen with the damage by a seeded
// generator (default seed 1): one bit of a byte flipped, a run of 16 bytes
// overwritten with random ones, a run of 64 bytes zeroed, or the file cut
// at a random length. Each package is asked for the source romanization of
// a few texts ("한국어 서울", "北京 银行", ...), and the copy is counted as
//   refused    the package or its romanizer did not load, and a request is
//              told so (transliteration_errors);
//   same       every text is romanized as with the sound data set;
//   silent     some text is romanized otherwise, and no request is told of
//              any error: the fault this sweep looks for.
//   told       it loaded, and a request is told that letters were left
//              unromanized;
// --without-test-words leaves the data set's own test words out of every
// copy (as in a data set written before it had them): its romanizer then
// loads without checking them, so the "told" and "silent" copies together
// are those that a romanizer which checks neither would leave silent.
// --list prints each silent and each told copy's damage and romanizations.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/merged_dict/pair_package.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/dictionary_manager.h"

namespace {

using translating::native_app::mergeddict::DictionaryManager;
using translating::offline::service::DictSpec;
using translating::offline::service::TranslateRequest;
using translating::offline::service::TranslateResponse;

struct Language {
  const char* code;
  i18n::languages::Language value;
  const char* data_set;
  std::vector<const char*> texts;
};

const Language kLanguages[] = {
    {"ko", i18n::languages::KOREAN, "ko-en", {"한국어 서울", "서울은 대한민국의 수도입니다.", "같이 좋다"}},
    {"zh", i18n::languages::CHINESE, "zh-en", {"北京 银行", "我们在北京的银行工作", "他是我的老师"}},
};

using Files = std::map<std::string, std::string>;

Files DataSet(const Language& language) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(INPUT_ENGINE_DATA_DIR) / language.data_set)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = tools::ReadFile(entry.path());
    }
  }
  return files;
}

// A package of `language` with `files` as its romanizer, in `dir`; the
// romanizations of the texts and the errors the requests were told of.
struct Outcome {
  bool loaded = false;
  std::vector<std::string> romanized;
  std::vector<std::string> errors;
};

Outcome Romanize(const Language& language, const Files& files, const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] :
       tools::EnglishPairPackage(language.code, language.value, {{"one", "一"}})) {
    tools::WriteFile(dir / name, bytes);
  }
  const std::filesystem::path romanizer_dir = dir / (std::string("translit_") + language.code);
  std::filesystem::create_directories(romanizer_dir);
  for (const auto& [name, bytes] : files) tools::WriteFile(romanizer_dir / name, bytes);
  Outcome outcome;
  DictionaryManager manager;
  DictSpec spec;
  spec.set_source_language(language.code);
  spec.set_target_language("en");
  spec.set_dictionary_dir(dir.string());
  if (manager.LoadDictionary(spec) != 0) return outcome;
  outcome.loaded = true;
  for (const char* text : language.texts) {
    TranslateRequest request;
    request.set_text(text);
    request.set_with_transliteration(true);
    const TranslateResponse response = manager.DoTranslate(request);
    outcome.romanized.push_back(response.source_transliteration());
    for (const std::string& error : response.transliteration_errors()) {
      outcome.errors.push_back(error);
    }
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  int sets = 300;
  uint32_t seed = 1;
  bool list = false;
  bool without_test_words = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sets=", 7) == 0) {
      sets = std::atoi(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      seed = static_cast<uint32_t>(std::strtoul(argv[i] + 7, nullptr, 10));
    } else if (std::strcmp(argv[i], "--without-test-words") == 0) {
      without_test_words = true;
    } else if (std::strcmp(argv[i], "--list") == 0) {
      list = true;
    } else {
      std::fprintf(stderr,
                   "usage: romanizer_damage_sweep [--sets=N] [--seed=S] [--without-test-words] "
                   "[--list]\n");
      return 2;
    }
  }
  tools::TempDir temp("romanizer_damage_sweep");
  std::mt19937 random(seed);
  const char* kDamages[] = {"bit flipped", "16 bytes overwritten", "64 bytes zeroed", "cut"};
  std::map<std::string, int> counts;
  const auto data_set = [without_test_words](const Language& language) {
    Files files = DataSet(language);
    if (without_test_words) files.erase("test_words.tsv");
    return files;
  };
  std::map<std::string, Outcome> references;
  for (const Language& language : kLanguages) {
    const Outcome reference = Romanize(language, data_set(language), temp.path() / "sound");
    if (!reference.loaded || !reference.errors.empty()) {
      std::fprintf(stderr, "romanizer_damage_sweep: the sound %s data set does not romanize\n",
                   language.code);
      return 1;
    }
    references[language.code] = reference;
  }
  for (int n = 0; n < sets; ++n) {
    const Language& language = kLanguages[n % 2];
    Files files = data_set(language);
    auto file = files.begin();
    std::advance(file, random() % files.size());
    std::string& bytes = file->second;
    const int damage = static_cast<int>(random() % 4);
    const size_t at = bytes.empty() ? 0 : random() % bytes.size();
    switch (damage) {
      case 0:
        if (!bytes.empty()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        break;
      case 1:
        for (size_t i = at; i < bytes.size() && i < at + 16; ++i) {
          bytes[i] = static_cast<char>(random() & 0xFF);
        }
        break;
      case 2:
        for (size_t i = at; i < bytes.size() && i < at + 64; ++i) bytes[i] = 0;
        break;
      default:
        bytes.resize(at);
        break;
    }
    const Outcome& reference = references[language.code];
    const Outcome outcome = Romanize(language, files, temp.path() / "damaged");
    // A romanizer that did not load gives no romanization, and says so.
    const bool none = std::all_of(outcome.romanized.begin(), outcome.romanized.end(),
                                  [](const std::string& r) { return r.empty(); });
    std::string verdict;
    if (!outcome.loaded || (!outcome.errors.empty() && none)) {
      verdict = "refused";
    } else if (!outcome.errors.empty()) {
      verdict = "told";
    } else if (outcome.romanized == reference.romanized) {
      verdict = "same";
    } else {
      verdict = "silent";
    }
    if (list && (verdict == "silent" || verdict == "told")) {
      std::printf("%s: %s %s, %s at byte %zu:", verdict.c_str(), language.code,
                  file->first.c_str(), kDamages[damage], at);
      for (const std::string& r : outcome.romanized) std::printf(" \"%s\"", r.c_str());
      std::printf("\n");
    }
    ++counts[verdict];
  }
  std::printf("%d damaged Korean and Chinese romanizer data sets (seed %u%s): ", sets, seed,
              without_test_words ? ", without test words" : "");
  const char* kVerdicts[] = {"refused", "told", "same", "silent"};
  for (size_t i = 0; i < 4; ++i) {
    std::printf("%s%d %s", i == 0 ? "" : ", ", counts[kVerdicts[i]], kVerdicts[i]);
  }
  std::printf("\n");
  return 0;
}
