// The mutable dictionary accessor against std::unordered_map, over 50,000
// learned words: the first distinct all-letter words of Debian's scowl lists
// (scowl_words.h). A word is typed letter by letter, and each letter is the
// one reading of its own character, so key generation gives one key per
// word (its letters).
//  - insert: InsertOrUpdate of every word, typed, into an empty dictionary
//    (key generation, both locks, the user dictionary's insert), against
//    incrementing a count in an unordered_map keyed by typed text and word;
//  - update: AddCount of every learned word, against the map's increment;
//  - lookup: the count of every word read from the accessor's user
//    dictionary under its reader lock, as a decoder reads it (by the key
//    the accessor stored), against find;
//  - persist and load: the accessor persists to a file (temporary file,
//    sync, rename), the data manager loads it and the accessor picks it up,
//    against writing the map as text lines to a file and parsing them back.
// Items per second count words.
#include <benchmark/benchmark.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_accessor.h"
#include "i18n/input/engine/hmm/internal/storage/testing/accessor_data.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

using i18n_input::engine::FileStoragePersister;
using i18n_input::engine::hmm::DataInfo;
using i18n_input::engine::hmm::DataManager;
using i18n_input::engine::hmm::InMemoryTokenExpander;
using i18n_input::engine::hmm::MutableDictionaryAccessor;
using i18n_input::engine::hmm::SettingManager;
using i18n_input::engine::hmm::UserDictionary;
namespace accessor_data = i18n_input::engine::hmm::accessor_data;
namespace proto = i18n_input::engine::hmm::proto;

constexpr size_t kWords = 50000;
constexpr int kLanguage = 9;

struct Word {
  std::vector<std::string> typed;
  std::vector<int32_t> languages;
  std::string value;
  std::string map_key;
};

const std::vector<Word>& Words() {
  static const std::vector<Word> words = [] {
    std::vector<Word> words;
    for (const std::string& word : benchmarks::ScowlWords()) {
      if (words.size() == kWords) break;
      bool letters = !word.empty();
      for (char c : word) letters &= std::isalpha(static_cast<unsigned char>(c)) != 0;
      if (!letters) continue;
      Word w;
      for (char c : word) w.typed.emplace_back(1, c);
      w.languages.assign(word.size(), kLanguage);
      w.value = word;
      w.map_key = word + '\t' + word;
      words.push_back(std::move(w));
    }
    return words;
  }();
  return words;
}

bool EnoughWords(benchmark::State& state) {
  if (Words().size() == kWords) return true;
  state.SkipWithError("scowl's word lists are not installed");
  return false;
}

// Every letter's character reads as the letter itself.
InMemoryTokenExpander Readings() {
  std::vector<i18n_input::engine::hmm::TokenExpanderBuilderInterface::Entry> entries;
  for (char c = 'A'; c <= 'z'; ++c) {
    if (c > 'Z' && c < 'a') continue;
    entries.push_back(
        {accessor_data::Char(static_cast<char32_t>(c)), {accessor_data::Letter(c)}, {0.0f}});
  }
  return InMemoryTokenExpander(proto::RECONVERSION, kLanguage, -1, false, entries);
}

// The data of an accessor over the user dictionary "user", and its file.
struct Data {
  Data() : dir("accessor_benchmark") {
    const InMemoryTokenExpander none(proto::REVERSE_INITIAL, kLanguage, -1, false, {});
    accessor_data::Enroll(dir.path(), &data, &settings, "e", "u", kLanguage, Readings(), none);
    EnrollUser(accessor_data::EmptyUserDictionaryImage("DoubleTrieUserDictionary"));
  }
  void EnrollUser(const std::string& bytes) {
    accessor_data::EnrollFile(dir.path(), &data, "user", "DoubleTrieUserDictionary", bytes);
  }
  std::string UserPath() const { return (dir.path() / "user").string(); }

  tools::TempDir dir;
  DataManager data;
  SettingManager settings;
};

void Learn(MutableDictionaryAccessor* accessor) {
  for (const Word& w : Words()) accessor->InsertOrUpdate(w.typed, w.languages, w.value, 1, true, true);
}

using CountMap = std::unordered_map<std::string, int32_t>;

CountMap LearnedMap() {
  CountMap map;
  for (const Word& w : Words()) ++map[w.map_key];
  return map;
}

void BM_Insert_Accessor(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  Data data;
  for (auto _ : state) {
    MutableDictionaryAccessor accessor("e", "u", &data.data, &data.settings, "");
    Learn(&accessor);
    benchmark::DoNotOptimize(accessor.GetDictionarySize());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Insert_Accessor)->Unit(benchmark::kMillisecond);

void BM_Insert_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  for (auto _ : state) {
    CountMap map;
    for (const Word& w : Words()) ++map[w.map_key];
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Insert_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_Update_Accessor(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  Data data;
  MutableDictionaryAccessor accessor("e", "u", &data.data, &data.settings, "");
  Learn(&accessor);
  for (auto _ : state) {
    for (const Word& w : Words()) accessor.AddCount(w.typed, w.languages, w.value, 1, true);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Update_Accessor)->Unit(benchmark::kMillisecond);

void BM_Lookup_AccessorDictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  Data data;
  MutableDictionaryAccessor accessor("e", "u", "user", &data.data, &data.settings);
  Learn(&accessor);
  const i18n_input::engine::hmm::ScopedTaggedRefcountedPtr<
      i18n_input::engine::hmm::DataModelInterface>
      holder(data.data.RefAndGetDataModel("user"));
  const auto* d = dynamic_cast<const UserDictionary*>(holder->get());
  // Every learned pair, by its stored key.
  std::vector<UserDictionary::Entry> pairs;
  {
    i18n_input::engine::hmm::scoped_destroyable_ptr<UserDictionary::TraverseIterator> it(
        d->Traverse());
    for (; !it->Done(); it->Next()) {
      pairs.emplace_back();
      it->GetEntry(&pairs.back());
    }
  }
  if (pairs.size() != kWords) {
    state.SkipWithError("not every word was learned");
    return;
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (const UserDictionary::Entry& pair : pairs) {
      absl::ReaderMutexLock lock(d->mutex());
      int32_t count = 0;
      d->GetUserDictionaryData(pair.key, pair.value, &count, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
      sum += count;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Lookup_AccessorDictionary)->Unit(benchmark::kMillisecond);

void BM_Lookup_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const CountMap map = LearnedMap();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Word& w : Words()) {
      const auto it = map.find(w.map_key);
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Lookup_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_PersistAndLoad_Accessor(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  Data data;
  MutableDictionaryAccessor accessor("e", "u", "user", &data.data, &data.settings);
  Learn(&accessor);
  for (auto _ : state) {
    FileStoragePersister file;
    if (!file.Initialize(data.UserPath()) || !accessor.Persist(&file) || !file.Close()) {
      state.SkipWithError("persist failed");
      return;
    }
    data.data.EnrollData("user", DataInfo("DoubleTrieUserDictionary", data.UserPath()));
    accessor.RefreshData();
    benchmark::DoNotOptimize(accessor.GetDictionarySize());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PersistAndLoad_Accessor)->Unit(benchmark::kMillisecond);

void BM_PersistAndLoad_UnorderedMapText(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  tools::TempDir dir("accessor_benchmark");
  const std::string path = (dir.path() / "map").string();
  const CountMap map = LearnedMap();
  for (auto _ : state) {
    {
      std::ofstream out(path);
      for (const auto& [key, count] : map) out << key << '\t' << count << '\n';
    }
    CountMap loaded;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const size_t tab = line.rfind('\t');
      loaded[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
    }
    benchmark::DoNotOptimize(loaded.size());
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PersistAndLoad_UnorderedMapText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
