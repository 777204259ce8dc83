// The mutable dictionaries as a user dictionary uses them, over 50,000
// learned words (the first 50,000 scowl words of benchmarks/scowl_words.h;
// key: the lower-case word, value: the word, 6-byte V21 payloads), in the
// user dictionary's layout (double arrays behind the variable-value-length
// trie, value fingerprints), against std::unordered_map from "key\0value"
// to the payload:
//  - insert: all words into an empty dictionary through its editor;
//  - lookup: every word's payload by its strings (GetKeyValuePayloadByString)
//    and through an exact key iterator;
//  - persist and load: the whole image to a chunk and back (the map's
//    baseline writes and parses length-prefixed records); the image size
//    is a counter (bytes).
// Items are words, so items_per_second is words per second.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchmarks/scowl_words.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace {

using i18n_input::engine::MemoryChunk;
using i18n_input::engine::MemoryChunkStoragePersister;
using i18n_input::engine::hmm::DictionaryBuilderInterface;
using i18n_input::engine::hmm::DictionaryInterface;
using i18n_input::engine::hmm::MutableDictionary;
using i18n_input::engine::hmm::MutableDictionaryInterface;
using i18n_input::engine::hmm::PayloadEncoderV21;
using i18n_input::engine::hmm::scoped_destroyable_ptr;
using i18n_input::engine::hmm::SingleTrieMutableDictionary;
namespace dictionary_builder_utils = i18n_input::engine::hmm::dictionary_builder_utils;

// Times the same words through two dictionary classes, picked by the benchmark's argument, and
// through a hash map. LearnedWords prepares parallel arrays once, in which index i of keys, values
// and payloads is one word. Each benchmark calls EnoughWords before anything else, so this
// preparation stays outside the timed loops. Lookups and persisting work on a container filled
// beforehand, while insertion and loading make a new one in each iteration.
constexpr size_t kWords = 50000;

struct Words {
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::vector<MemoryChunk> payloads;
};

const Words& LearnedWords() {
  static const Words words = [] {
    Words w;
    const PayloadEncoderV21 encoder;
    for (const std::string& word : benchmarks::ScowlWords()) {
      if (w.keys.size() == kWords) break;
      std::string key = word;
      // std::tolower takes an int that must be EOF or fit an unsigned char, so the cast comes
      // first: a byte above 127 may be negative as a plain char.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      MemoryChunk payload;
      // keys has not grown yet, so its size is the index of this word. The first argument
      // therefore runs from 0 to 96 and starts again: word 96 gets 96, word 97 gets 0 and word 100
      // gets 3.
      encoder.WriteToPayload(static_cast<int32_t>(w.keys.size() % 97), true, true, false, 20000, 0,
                             &payload);
      w.keys.push_back(key);
      w.values.push_back(word);
      w.payloads.push_back(payload);
    }
    return w;
  }();
  return words;
}

// When this returns false the run is already marked as skipped. SkipWithError does not leave the
// benchmark by itself, so the caller has to return.
bool EnoughWords(benchmark::State& state) {
  if (LearnedWords().keys.size() == kWords) return true;
  state.SkipWithError("scowl's English lists are not installed");
  return false;
}

// 0: MutableDictionary, 1: SingleTrieMutableDictionary.
const char* ClassName(int64_t kind) {
  return kind == 0 ? "MutableDictionary" : "SingleTrieMutableDictionary";
}

std::unique_ptr<MutableDictionaryInterface> Empty(int64_t kind) {
  DictionaryBuilderInterface::Options options;
  options.key_set.trie_name = "VariableValueLengthTrie";
  options.key_set.inner_trie_name = "DATrie";
  options.value_set.trie_name = "VariableValueLengthTrie";
  options.value_set.inner_trie_name = "DATrie";
  // The map baselines read 6 bytes from each payload, so this size, the encoder's output and those
  // reads must stay equal.
  options.key_value_payload_size = 6;
  options.value_payload_size = 0;
  options.store_value_fingerprint = true;
  std::vector<DictionaryBuilderInterface::Entry> none;
  return dictionary_builder_utils::BuildMutableDictionary(ClassName(kind), options, &none);
}

std::unique_ptr<MutableDictionaryInterface> Filled(int64_t kind) {
  std::unique_ptr<MutableDictionaryInterface> d = Empty(kind);
  const Words& w = LearnedWords();
  // Only the ownership of the dictionary passes to the caller and the object stays where it is, so
  // the editor still refers to a live dictionary when it is released on return.
  scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
  const MemoryChunk none;
  for (size_t i = 0; i < w.keys.size(); ++i) editor->Add(w.keys[i], w.values[i], w.payloads[i], none);
  return d;
}

std::unique_ptr<MutableDictionaryInterface> Unloaded(int64_t kind) {
  if (kind == 0) return std::make_unique<MutableDictionary>();
  return std::make_unique<SingleTrieMutableDictionary>();
}

using Map = std::unordered_map<std::string, std::string>;

std::string MapKey(const std::string& key, const std::string& value) {
  std::string joined = key;
  // The zero byte keeps the two parts apart: without it, key "a" with value "bc" and key "ab" with
  // value "c" would both become "abc".
  joined.push_back('\0');
  joined += value;
  return joined;
}

Map FilledMap() {
  const Words& w = LearnedWords();
  Map map;
  for (size_t i = 0; i < w.keys.size(); ++i) {
    // Words that differ only in capitals share a key but not an entry: Polish and polish are
    // stored under "polish\0Polish" and "polish\0polish". The same pair a second time would
    // overwrite its payload.
    map[MapKey(w.keys[i], w.values[i])].assign(w.payloads[i].GetConstBasePointer(), 6);
  }
  return map;
}

void BM_Insert_Dictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = LearnedWords();
  const MemoryChunk none;
  for (auto _ : state) {
    // Building the empty dictionary and destroying it at the end of the iteration are part of the
    // measured time, as making and destroying the map is in BM_Insert_UnorderedMap.
    std::unique_ptr<MutableDictionaryInterface> d = Empty(state.range(0));
    scoped_destroyable_ptr<DictionaryInterface::Editor> editor(d->Edit());
    for (size_t i = 0; i < w.keys.size(); ++i) {
      if (!editor->Add(w.keys[i], w.values[i], w.payloads[i], none)) {
        state.SkipWithError("an insertion failed");
        return;
      }
    }
    benchmark::DoNotOptimize(d->Size());
  }
  state.SetLabel(ClassName(state.range(0)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
}
BENCHMARK(BM_Insert_Dictionary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Insert_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = LearnedWords();
  for (auto _ : state) {
    Map map;
    for (size_t i = 0; i < w.keys.size(); ++i) {
      map[MapKey(w.keys[i], w.values[i])].assign(w.payloads[i].GetConstBasePointer(), 6);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
}
BENCHMARK(BM_Insert_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_Lookup_DictionaryByString(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = LearnedWords();
  const std::unique_ptr<MutableDictionaryInterface> d = Filled(state.range(0));
  MemoryChunk payload;
  for (auto _ : state) {
    for (size_t i = 0; i < w.keys.size(); ++i) {
      if (!d->GetKeyValuePayloadByString(w.keys[i], w.values[i], &payload)) {
        state.SkipWithError("a word is missing");
        return;
      }
    }
  }
  state.SetLabel(ClassName(state.range(0)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
}
BENCHMARK(BM_Lookup_DictionaryByString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lookup_DictionaryKeyIterator(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = LearnedWords();
  const std::unique_ptr<MutableDictionaryInterface> d = Filled(state.range(0));
  scoped_destroyable_ptr<DictionaryInterface::Iterator> it(
      d->GetKeyIterator(DictionaryInterface::kExactMatch));
  MemoryChunk payload;
  for (auto _ : state) {
    for (size_t i = 0; i < w.keys.size(); ++i) {
      // One iterator serves every word, so it has to be back at its start before the next key is
      // pushed.
      it->Reset();
      // The order matters: the key must be accepted and an entry must be there before its payload
      // is read. The value is not compared and the iterator does not move on, so two words with
      // the same lower-case key read the same entry.
      if (!it->Push(w.keys[i]) || it->Done() || !it->GetKeyValuePayload(&payload)) {
        state.SkipWithError("a word is missing");
        return;
      }
    }
  }
  state.SetLabel(ClassName(state.range(0)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
}
BENCHMARK(BM_Lookup_DictionaryKeyIterator)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lookup_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Words& w = LearnedWords();
  const Map map = FilledMap();
  for (auto _ : state) {
    for (size_t i = 0; i < w.keys.size(); ++i) {
      // MapKey runs for each lookup inside the timed loop, so building the joined string is part
      // of the figure, next to hashing and comparison.
      const auto found = map.find(MapKey(w.keys[i], w.values[i]));
      if (found == map.end()) {
        state.SkipWithError("a word is missing");
        return;
      }
      benchmark::DoNotOptimize(found->second.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
}
BENCHMARK(BM_Lookup_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_Persist_Dictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const std::unique_ptr<MutableDictionaryInterface> d = Filled(state.range(0));
  MemoryChunk image;
  for (auto _ : state) {
    MemoryChunkStoragePersister persister(&image);
    if (!d->Persist(&persister)) {
      state.SkipWithError("persisting failed");
      return;
    }
  }
  state.SetLabel(ClassName(state.range(0)));
  state.counters["bytes"] = static_cast<double>(image.GetSize());
}
BENCHMARK(BM_Persist_Dictionary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Load_Dictionary(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  // The filled dictionary is a temporary that ends with this statement, so the loop has only the
  // image to load from.
  Filled(state.range(0))->Persist(&persister);
  for (auto _ : state) {
    std::unique_ptr<MutableDictionaryInterface> d = Unloaded(state.range(0));
    if (!d->LoadFromMemoryChunk(image, "").ok()) {
      state.SkipWithError("loading failed");
      return;
    }
    benchmark::DoNotOptimize(d->Size());
  }
  state.SetLabel(ClassName(state.range(0)));
  state.counters["bytes"] = static_cast<double>(image.GetSize());
}
BENCHMARK(BM_Load_Dictionary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The map's baseline image: u32 length and bytes of every key, then its
// payload.
std::string WriteMap(const Map& map) {
  std::string out;
  for (const auto& [key, payload] : map) {
    const uint32_t length = static_cast<uint32_t>(key.size());
    // The length is written in the machine's own byte order, which is enough because
    // BM_Load_UnorderedMap reads it in the same process. Key "a" with value "a" is 3 bytes joined,
    // so its record takes 4 + 3 + 6 = 13 bytes.
    out.append(reinterpret_cast<const char*>(&length), 4);
    out += key;
    // No length precedes the payload: the reader counts on exactly 6 bytes.
    out += payload;
  }
  return out;
}

void BM_Persist_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const Map map = FilledMap();
  std::string image;
  for (auto _ : state) {
    image = WriteMap(map);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_Persist_UnorderedMap)->Unit(benchmark::kMillisecond);

void BM_Load_UnorderedMap(benchmark::State& state) {
  if (!EnoughWords(state)) return;
  const std::string image = WriteMap(FilledMap());
  for (auto _ : state) {
    Map map;
    // The offset stands on the start of a record at each turn and reaches the image's size after
    // the last one, which ends the loop. This needs an image laid out by WriteMap.
    for (size_t at = 0; at + 4 <= image.size();) {
      uint32_t length = 0;
      // A record may take 13 bytes, so the next length can start at an odd address. memcpy reads
      // it there, where a cast to uint32_t* would need alignment.
      std::memcpy(&length, image.data() + at, 4);
      map.emplace(image.substr(at + 4, length), image.substr(at + 4 + length, 6));
      at += 4 + length + 6;
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.counters["bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_Load_UnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
