// The generation model's merged prefix lookup against its natural baseline,
// the unmerged walk of the same dictionaries, in words per second.
//
// Data: a system dictionary of 100,000 entries made from Debian's scowl
// lists (the first distinct words of the English lists 10 to 70; key the
// lower-case form, value the word, its size class as the quantized scores)
// and a user dictionary (DoubleTrieUserDictionary) of 5,000 learned
// entries: every 40th system entry (2,500 words both hold) and the next
// 2,500 distinct words of the lists, with counts 1 to 7. Both are written,
// enrolled and loaded through the data manager as the engine loads them.
//  - merged: for each of 2,000 typed keys, a keyed prefix token iterator of
//    the model takes the key's first three bytes and every merged entry is
//    read (entry data and word): deduplicated, scored and interpolated;
//  - raw: the same prefixes pushed into each dictionary's own prefix key
//    iterator, reading each entry's value and payloads, nothing merged.
#include <benchmark/benchmark.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_data.h"
#include "tools/testing/temp_dir.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::hmm::DataManager;
using i18n_input::engine::hmm::DictionaryInterface;
using i18n_input::engine::hmm::GenerationModel;
using i18n_input::engine::hmm::GenerationModelInterface;
using i18n_input::engine::hmm::scoped_destroyable_ptr;
using i18n_input::engine::hmm::SettingManager;
namespace proto = i18n_input::engine::hmm::proto;
namespace dictionary_writer = i18n_input::engine::hmm::dictionary_writer;
namespace generation_model_data = i18n_input::engine::hmm::generation_model_data;

constexpr size_t kSystemEntries = 100000;
constexpr size_t kUserEntries = 5000;
constexpr size_t kTyped = 2000;

struct Data {
  generation_model_data::DictionarySpec system;
  std::vector<i18n_input::engine::hmm::user_dictionary_writer::LearnedEntry> user;
  std::vector<std::string> prefixes;
};

const Data& BenchmarkData() {
  static const Data data = [] {
    std::vector<dictionary_writer::Entry> entries;
    std::set<std::string> seen;
    for (int size_class : {10, 20, 35, 40, 50, 55, 60, 70}) {
      std::ifstream in("/usr/share/dict/scowl/english-words." + std::to_string(size_class));
      for (std::string word; entries.size() < kSystemEntries + kUserEntries / 2 &&
                             std::getline(in, word);) {
        if (word.empty() || !seen.insert(word).second) continue;
        std::string key = word;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto level = static_cast<uint8_t>(size_class);
        entries.push_back({key, word, level, generation_model_data::ValuePayload(level, 1)});
      }
    }
    if (entries.size() < kSystemEntries + kUserEntries / 2) abort();  // scowl missing
    Data data;
    data.system.data_id = "system";
    data.system.entries.assign(entries.begin(), entries.begin() + kSystemEntries);
    auto learn = [&](const dictionary_writer::Entry& e) {
      data.user.push_back({e.key, e.value, static_cast<int32_t>(1 + data.user.size() % 7)});
    };
    for (size_t i = 0; i < kSystemEntries; i += kSystemEntries / (kUserEntries / 2)) {
      learn(entries[i]);
    }
    for (size_t i = kSystemEntries; i < entries.size(); ++i) learn(entries[i]);
    std::mt19937 random(3);
    for (size_t i = 0; i < kTyped; ++i) {
      data.prefixes.push_back(data.system.entries[random() % kSystemEntries].key.substr(0, 3));
    }
    return data;
  }();
  return data;
}

// The model over both dictionaries, enrolled once for the process.
struct Model {
  Model() : dir("generation_model_benchmark") {
    generation_model_data::DictionarySpec user;
    user.data_id = "user";
    user.type = proto::DictionaryDataSetting::USER_DICTIONARY;
    user.source = proto::USER_DICTIONARY;
    if (!generation_model_data::EnrollDictionary(BenchmarkData().system, dir.path(), &data) ||
        !generation_model_data::EnrollUserDictionary("user", BenchmarkData().user, dir.path(),
                                                     &data)) {
      abort();
    }
    settings.EnrollSetting(
        "e", "u", proto::DECODING_DICTIONARY_DATA_SETTING,
        generation_model_data::DataSettingOf({BenchmarkData().system, user}).SerializeAsString());
    model = std::make_unique<GenerationModel>(&data, &settings, "e", "u",
                                              proto::DECODING_DICTIONARY_DATA_SETTING);
    model->RefreshData();
    if (model->GetDictionaryNumber() != 2) abort();
  }
  tools::TempDir dir;
  DataManager data;
  SettingManager settings;
  std::unique_ptr<GenerationModel> model;
};

Model& TheModel() {
  static Model* model = new Model();  // kept for the process
  return *model;
}

void BM_MergedPrefixLookup(benchmark::State& state) {
  const GenerationModel& model = *TheModel().model;
  const auto& prefixes = BenchmarkData().prefixes;
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model.GetTokenIterator(DictionaryInterface::kPrefixMatch));
  size_t words = 0;
  size_t next = 0;
  GenerationModelInterface::EntryData entry;
  std::string word;
  for (auto _ : state) {
    it->Reset();
    if (it->PushTokenString(-1, prefixes[next++ % prefixes.size()])) {
      for (; !it->Done(); it->Next()) {
        it->GetEntryData(&entry);
        it->GetWord(&word);
        benchmark::DoNotOptimize(entry.interpolated_score);
        ++words;
      }
    }
  }
  state.counters["words"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MergedPrefixLookup);

void BM_RawPrefixLookup(benchmark::State& state) {
  const auto dictionaries = TheModel().model->dictionaries();
  const auto& prefixes = BenchmarkData().prefixes;
  std::vector<scoped_destroyable_ptr<DictionaryInterface::Iterator>> its;
  for (int i = 0; i < dictionaries->size(); ++i) {
    its.emplace_back(dictionaries->dictionary(i)->GetKeyIterator(DictionaryInterface::kPrefixMatch));
  }
  size_t words = 0;
  size_t next = 0;
  std::string word;
  MemoryChunk key_value_payload;
  MemoryChunk value_payload;
  for (auto _ : state) {
    const std::string& prefix = prefixes[next++ % prefixes.size()];
    for (auto& it : its) {
      it->Reset();
      if (!it->Push(prefix)) continue;
      for (; !it->Done(); it->Next()) {
        it->GetValue(&word);
        it->GetKeyValuePayload(&key_value_payload);
        it->GetValuePayload(&value_payload);
        benchmark::DoNotOptimize(value_payload.GetSize());
        ++words;
      }
    }
  }
  state.counters["words"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawPrefixLookup);

}  // namespace

BENCHMARK_MAIN();
