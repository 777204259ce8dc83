// The state decoder's dictionary lookup against its natural baseline, one
// fresh exact-match lookup per token span, in states decoded per second.
//
// Data: a static dictionary of 50,000 words from Debian's scowl lists (the
// first distinct lower-case words of the English lists 10 to 50), keyed by
// the word's letters in reverse order, as the state decoder pushes a path's
// tokens from its end backwards; enrolled through the data manager and
// read through the generation model as the engine reads them. Input: ten
// letters, one token a letter, spelling two five-letter words of the
// dictionary (a new pair for each iteration, from 64 pairs).
//  - state decoder: DictionaryStateDecoder decodes all ten vertices, making
//    a state for every dictionary word over any span of the input;
//  - per span: for every span of the input, the generation model's
//    exact-match token iterator is reset, takes the span's letters last
//    first and every entry is read, as the decoder reads them.
#include <benchmark/benchmark.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_data.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "tools/testing/temp_dir.h"

namespace {

using namespace i18n_input::engine::hmm;  // NOLINT
namespace proto = i18n_input::engine::hmm::proto;

constexpr size_t kEntries = 50000;
constexpr int kLength = 10;

struct Model {
  Model() : dir("state_decoder_benchmark") {
    std::vector<std::string> five;
    generation_model_data::DictionarySpec spec;
    spec.data_id = "system";
    std::set<std::string> seen;
    for (int size_class : {10, 20, 35, 40, 50}) {
      std::ifstream in("/usr/share/dict/scowl/english-words." + std::to_string(size_class));
      for (std::string word; spec.entries.size() < kEntries && std::getline(in, word);) {
        bool plain = !word.empty();
        for (char c : word) plain = plain && std::islower(static_cast<unsigned char>(c));
        if (!plain || !seen.insert(word).second) continue;
        const std::string key(word.rbegin(), word.rend());
        const auto level = static_cast<uint8_t>(size_class);
        spec.entries.push_back(
            {key, word, level,
             generation_model_data::ValuePayload(
                 level, static_cast<uint32_t>(spec.entries.size() + 1))});
        if (word.size() == 5) five.push_back(word);
      }
    }
    if (spec.entries.size() < kEntries || five.size() < 128) abort();  // scowl missing
    std::mt19937 random(5);
    for (int i = 0; i < 64; ++i) inputs.push_back(five[random() % five.size()] +
                                                  five[random() % five.size()]);
    if (!generation_model_data::EnrollDictionary(spec, dir.path(), &data)) abort();
    settings.EnrollSetting("e", "u", proto::DECODING_DICTIONARY_DATA_SETTING,
                           generation_model_data::DataSettingOf({spec}).SerializeAsString());
    model = std::make_unique<GenerationModel>(&data, &settings, "e", "u",
                                              proto::DECODING_DICTIONARY_DATA_SETTING);
    model->RefreshData();
    if (model->GetDictionaryNumber() != 1) abort();
  }
  tools::TempDir dir;
  DataManager data;
  SettingManager settings;
  std::unique_ptr<GenerationModel> model;
  std::vector<std::string> inputs;
};

Model& TheModel() {
  static Model* model = new Model();  // kept for the process
  return *model;
}

void FillTokens(const std::string& input, TokenLattice* tokens) {
  tokens->ResetFrom(0);
  tokens->set_in_edge_limit(16);
  for (int i = 0; i < static_cast<int>(input.size()); ++i) {
    TokenValue value;
    value.token_id = static_cast<unsigned char>(input[i]);
    value.encoded_string = input.substr(i, 1);
    tokens->AddEdge(TokenEdge(value, value, true, 0, 0, 0, 0, static_cast<int16_t>(i),
                              static_cast<int16_t>(i + 1)));
  }
}

void BM_StateDecoder(benchmark::State& state) {
  Model& model = TheModel();
  TokenLattice tokens;
  SeparatorManager separators;
  TokenSelectionManager selection(tokens);
  LatticeBestPathFromStartRecorder from_start;
  LatticeBestPathToEndRecorder to_end(64);
  StateDecoder decoder(tokens, model.model.get(), nullptr, separators, nullptr, selection,
                       &from_start, &to_end, nullptr);
  proto::DecoderSetting setting;
  setting.set_state_lattice_max_in_edges(64);
  setting.add_sub_state_decoder()->set_decoder_type(
      proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER);
  decoder.ResetDecoderSetting(setting);
  size_t states = 0;
  size_t next = 0;
  for (auto _ : state) {
    FillTokens(model.inputs[next++ % model.inputs.size()], &tokens);
    from_start.ResetFrom(1);
    to_end.ResetFrom(0);
    decoder.DecodeFromPreViterbi(0);
    for (int v = 1; v <= kLength; ++v) states += decoder.state_lattice().in_edge_count(v);
  }
  state.SetItemsProcessed(static_cast<int64_t>(states));
  state.counters["states_per_input"] =
      static_cast<double>(states) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StateDecoder);

void BM_PerSpanLookup(benchmark::State& state) {
  Model& model = TheModel();
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model.model->GetTokenIterator(DictionaryInterface::kExactMatch));
  GenerationModelInterface::EntryData entry;
  size_t states = 0;
  size_t next = 0;
  for (auto _ : state) {
    const std::string& input = model.inputs[next++ % model.inputs.size()];
    for (int end = 1; end <= kLength; ++end) {
      for (int start = end - 1; start >= 0; --start) {
        it->Reset();
        bool pushed = true;
        for (int i = end - 1; i >= start && pushed; --i) {
          pushed = it->PushTokenString(0, input.substr(i, 1));
        }
        if (!pushed) continue;
        for (; !it->Done(); it->Next()) {
          it->GetEntryData(&entry);
          benchmark::DoNotOptimize(entry.interpolated_score);
          ++states;
        }
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(states));
  state.counters["states_per_input"] =
      static_cast<double>(states) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PerSpanLookup);

}  // namespace

BENCHMARK_MAIN();
