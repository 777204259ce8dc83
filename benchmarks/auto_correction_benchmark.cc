// Auto-correction of mistyped English and Spanish words against hunspell's
// suggestions, on the same lists, in one run.
//
// The lists (tools/input_engine/misspellings/, made by make_misspellings.py
// there): {en,es}.tsv, the development lists, and {en,es}_held_out.tsv hold
// 600 frequent words a language, each mistyped once: a neighbouring key, a
// letter left out, a letter doubled, or two letters swapped;
// es_accents.tsv (development) and es_accents_held_out.tsv 300 Spanish
// words typed without their accents. The engine and hunspell are measured
// on each list (its name is the label), the token decoder on the
// development lists.
//  - AutoCorrection: the mistyped word is typed into the input decoder, one
//    confident unit a letter, and decoded by the "TokenDecoder" token
//    decoder over the data set's letter token dictionary
//    (build/input_engine_data/<lang>/), with the auto-corrector its decoder
//    setting asks for (the Latin correction model over the language's
//    letters, maximum edit distance 1 a correction token). The whole-word
//    candidates are then the paths of the token lattice from the first to
//    the last vertex whose tokens spell a key of the data set's word
//    dictionary, with at most kMaxCorrections correction tokens, ranked by
//    the sum of the tokens' ranking scores plus the word's log probability
//    as the data set's word dictionary stores it (its language model's
//    unigram, or a floor for words outside the model). This stands in for the
//    state decoder and Viterbi search of the engine, which are not measured.
//    The forward-order token dictionary the corrector walks is either the
//    data set's ("data set": its letters and every pair of them, marked
//    correctable), or one the program builds the same way from the
//    language's alphabet ("letters+pairs"): the Latin model's swapped,
//    missing and replaced units are two-letter texts, which only a
//    two-letter token can match. The word dictionary's keys hold a word's
//    tokens last first, so the search walks the lattice backwards. With "+completion", a word
//    may also extend the input by one letter at the cost of a correction,
//    as the data set's auto-completion state decoder would offer it (the
//    Latin model inserts letters only before a typed one, so a last letter
//    left out is otherwise never restored).
//    A candidate holds at most kMaxCorrections corrections: every mistyped
//    word of the lists is one edit away.
//  - Engine: the whole HMM engine over the data set (its data and setting
//    schemes enrolled in an HmmEngineFactory, as a romanizer or keyboard
//    would use it); each mistyped word is typed one letter a step and the
//    engine's candidate list filled over the whole input; the candidates are
//    its corrections as type_words prints them (one word of the data set's
//    lexicon over the whole input, the typed text left out). The data set's
//    forward-order dictionary holds the letters and their pairs, and its
//    word dictionary the keys that pair tokens spell.
//  - Hunspell: Debian's hunspell library with the hunspell-en-us or
//    hunspell-es dictionary; its suggestions in its own order.
// Counters: top1 and top3, the share of mistyped words whose intended word
// is the first candidate or among the first three; items_per_second, the
// mistyped words corrected per second.
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/typed_candidates.h"

namespace {

using namespace i18n_input::engine;       // NOLINT: a benchmark program
using namespace i18n_input::engine::hmm;  // NOLINT
namespace data_sets = i18n_input::engine::hmm::data_sets;

// The most correction tokens a whole-word candidate may hold.
constexpr int kMaxCorrections = 1;
// The user id the engine's settings are enrolled under.
constexpr char kUser[] = "benchmark";
// The Latin model's penalty of one correction, and the weight of the word's
// log probability (log10) against the tokens' scores.
constexpr float kTypoScore = -3.0f;
constexpr float kLanguageModelWeight = 1.0f;
constexpr int kCategory = 1;

struct Misspelling {
  std::string typed;
  std::string intended;
};

struct Language {
  std::string name;      // "en", "es"
  std::string alphabet;  // the letters corrections may insert or replace
  std::string hunspell;  // dictionary path without its suffix
};

const Language kLanguages[] = {
    {"en", "abcdefghijklmnopqrstuvwxyz", "/usr/share/hunspell/en_US"},
    {"es", "abcdefghijklmnopqrstuvwxyzáéíóúüñ", "/usr/share/hunspell/es_ES"},
};

// A misspelling list and the language of its words (an index of kLanguages).
struct List {
  const char* name;
  int language;
};

const List kLists[] = {
    {"en", 0},          {"es", 1},          {"es_accents", 1},
    {"en_held_out", 0}, {"es_held_out", 1}, {"es_accents_held_out", 1},
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<Misspelling> ReadMisspellings(const std::string& list) {
  std::vector<Misspelling> out;
  const std::string text = ReadFile(std::string(MISSPELLINGS_DIR) + "/" + list + ".tsv");
  for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
    std::vector<std::string> fields = absl::StrSplit(line, '\t');
    if (fields.size() >= 2) out.push_back({fields[0], fields[1]});
  }
  return out;
}

std::vector<std::string> Letters(const std::string& text) {
  std::vector<std::string> letters;
  string_utils::SplitToUTF8Chars(text, &letters);
  return letters;
}

// The share of misspellings whose intended word is among the first n
// candidates.
struct Accuracy {
  int64_t top1 = 0;
  int64_t top3 = 0;
  int64_t count = 0;
  void Add(const std::vector<std::string>& candidates, const std::string& intended) {
    ++count;
    for (size_t i = 0; i < candidates.size() && i < 3; ++i) {
      if (candidates[i] != intended) continue;
      if (i == 0) ++top1;
      ++top3;
      break;
    }
  }
  void Report(benchmark::State& state) const {
    if (count == 0) return;
    state.counters["top1"] = static_cast<double>(top1) / static_cast<double>(count);
    state.counters["top3"] = static_cast<double>(top3) / static_cast<double>(count);
  }
};

// Corrects every misspelling once an iteration; reports the accuracy and
// the misspellings corrected per second.
template <typename Correct>
void Measure(benchmark::State& state, const std::vector<Misspelling>& misspellings,
             Correct correct) {
  Accuracy accuracy;
  for (auto _ : state) {
    accuracy = {};
    for (const Misspelling& m : misspellings) accuracy.Add(correct(m.typed), m.intended);
  }
  accuracy.Report(state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(misspellings.size()));
}

// ------------------------------------------------------------ the engine

// One language's data set, and the token decoder with its auto-corrector.
class Corrector {
 public:
  // Empty (ok() false) when the data set is not built.
  // `letter_pairs`: the forward-order dictionary is the letters and their
  // pairs, else the data set's; `complete`: a word may also extend the
  // input by one letter, at the cost of a correction.
  Corrector(const Language& language, bool letter_pairs, bool complete) : complete_(complete) {
    const std::string dir = std::string(INPUT_ENGINE_DATA_DIR) + "/" + language.name;
    proto::DataScheme scheme;
    proto::SettingScheme settings;
    if (!scheme.ParseFromString(ReadFile(dir + "/" + data_sets::kDataSchemeFile)) ||
        !settings.ParseFromString(ReadFile(dir + "/" + data_sets::kSettingSchemeFile))) {
      return;
    }
    scheme.set_base_directory(dir);
    if (!manager_.EnrollDataScheme(scheme.SerializeAsString())) return;
    tokens_model_ = std::make_unique<TypedDataModel<TokenDictionaryInterface>>(
        &manager_, data_sets::kTokenDictionaryFile, "token dictionary");
    forward_model_ = std::make_unique<TypedDataModel<TokenDictionaryInterface>>(
        &manager_, data_sets::kForwardTokenDictionaryFile, "token dictionary");
    words_model_ = std::make_unique<TypedDataModel<DictionaryInterface>>(
        &manager_, data_sets::kDictionaryFile, "dictionary");
    tokens_ = tokens_model_->get();
    forward_ = forward_model_->get();
    words_ = words_model_->get();
    if (tokens_ == nullptr || forward_ == nullptr || words_ == nullptr) return;

    // The key piece of each letter: its token's encoded string.
    std::vector<testing::TokenEntry> entries;
    std::string alphabet;
    for (const std::string& letter : Letters(language.alphabet)) {
      const auto c = static_cast<char32_t>(
          string_utils::Utf8StringToChar32(letter));
      TokenValue value;
      value.token_id = data_sets::LatinLetterTokenId(c);
      if (!tokens_->UpdateEncodedString(&value)) continue;
      key_pieces_[letter] = value.encoded_string;
      alphabet += letter;
      entries.push_back({letter, value.token_id | token_utils::kCorrectableTokenBit, 0});
    }
    if (letter_pairs) {
      // Pair ids from the private-use planes, past every letter's.
      uint64_t id = 0xF0000;
      const std::vector<std::string> letters = Letters(alphabet);
      for (const std::string& a : letters) {
        for (const std::string& b : letters) {
          entries.push_back({a + b, (id++) | token_utils::kCorrectableTokenBit, 0});
        }
      }
      pairs_ = testing::WriteForwardTokenDictionary(entries, kCategory);
      if (pairs_ == nullptr) return;
    }

    proto::DecoderSetting setting = settings.decoder_setting();
    proto::CorrectorSetting* corrector = setting.mutable_corrector_setting();
    corrector->set_correction_model_name("LatinCorrectionModel");
    corrector->set_max_edit_distance(1);
    corrector->mutable_correction_model_setting()->set_typo_score(kTypoScore);
    corrector->mutable_correction_model_setting()->set_correction_chars(alphabet);
    // Room for every correction of a vertex: one a letter and kind.
    setting.set_token_lattice_max_in_edges(1024);
    input_.ResetDecoderSetting(setting);
    first_recorder_.ResetMaxInEdgeNum(16);
    second_recorder_.ResetMaxInEdgeNum(16);
    decoder_ = TokenDecoderBaseRegisterer::CreateByName(
        setting.token_decoder_setting().token_decoder_name(), &input_.lattice(),
        &separators_, &first_recorder_, &second_recorder_, setting.token_decoder_setting());
    if (decoder_ == nullptr) return;
    decoder_->SetTokenDictionary(tokens_);
    decoder_->SetForwardOrderTokenDictionary(letter_pairs ? pairs_.get() : forward_);
    decoder_->ResetDecoderSetting(setting);
    if (decoder_->auto_corrector() == nullptr) return;
    ok_ = true;
  }

  bool ok() const { return ok_; }

  // The whole-word candidates of the typed word, best first.
  std::vector<std::string> Correct(const std::string& typed) {
    input_.ResetFrom(0);
    for (const std::string& letter : Letters(typed)) {
      input_.Push({ScoredInput(letter, 0.0f)}, kCharacterInput);
    }
    decoder_->DecodeFrom(0);
    const int last = input_.last_vertex();
    best_.clear();
    iterator_.reset(words_->GetKeyIterator(DictionaryInterface::kExactMatch));
    if (iterator_ != nullptr && last > 0) {
      // The dictionary's keys hold a word's tokens last first, so the search
      // walks the lattice back from its last vertex; a completed word's
      // extra letter is its last, so it is pushed first.
      Search(last, 0.0f, 0);
      if (complete_ && kMaxCorrections > 0) {
        for (const auto& [letter, piece] : key_pieces_) {
          const int32_t depth = iterator_->GetNumQuerySegments();
          if (iterator_->Push(piece)) Search(last, kTypoScore, 1);
          while (iterator_->GetNumQuerySegments() > depth && iterator_->Pop()) {
          }
        }
      }
    }
    std::vector<std::pair<float, std::string>> ranked;
    ranked.reserve(best_.size());
    for (const auto& [word, score] : best_) ranked.emplace_back(score, word);
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> words;
    for (size_t i = 0; i < ranked.size() && i < 3; ++i) words.push_back(ranked[i].second);
    return words;
  }

 private:
  // The words whose key is the one pushed, scored.
  void AddWords(float score) {
    for (; !iterator_->Done(); iterator_->Next()) {
      std::string word;
      MemoryChunk payload;
      if (!iterator_->GetValue(&word) || !iterator_->GetValuePayload(&payload)) continue;
      const float total = score + kLanguageModelWeight * WordLogProb(payload);
      auto [it, added] = best_.emplace(word, total);
      if (!added && it->second < total) it->second = total;
    }
  }

  // Extends the key pushed so far with the tokens ending at vertex v; at
  // vertex 0 the key is whole.
  void Search(int v, float score, int corrections) {
    if (v == 0) {
      AddWords(score);
      return;
    }
    const TokenLattice& lattice = decoder_->token_lattice();
    if (v >= static_cast<int>(lattice.vertex_count())) return;
    for (int i = 0; i < lattice.in_edge_count(v); ++i) {
      const TokenEdge* edge = lattice.in_edge_at(v, i);
      if (edge->value.prefix_matched || edge->from < 0 || edge->from >= v) continue;
      const int more = corrections + (edge->is_correction ? 1 : 0);
      if (more > kMaxCorrections) continue;
      std::string key;
      if (!KeyOf(*edge, &key)) continue;
      // A refused segment may or may not stay pushed: pop back to the
      // segments before it.
      const int32_t depth = iterator_->GetNumQuerySegments();
      if (iterator_->Push(key)) Search(edge->from, score + edge->ranking_score, more);
      while (iterator_->GetNumQuerySegments() > depth && iterator_->Pop()) {
      }
    }
  }

  // The key piece of a token: its letters' encoded strings, last first.
  bool KeyOf(const TokenEdge& edge, std::string* key) const {
    if (!edge.is_correction) {
      *key = edge.value.encoded_string;
      return true;
    }
    std::string text;
    const TokenDictionaryInterface* dictionary = pairs_ != nullptr ? pairs_.get() : forward_;
    if (!dictionary->GetToken(edge.value, &text)) return false;
    key->clear();
    const std::vector<std::string> letters = Letters(text);
    for (auto letter = letters.rbegin(); letter != letters.rend(); ++letter) {
      const auto it = key_pieces_.find(*letter);
      if (it == key_pieces_.end()) return false;
      *key += it->second;
    }
    return true;
  }

  // The word's log probability (log10) as the dictionary stores it: its
  // cost code (payload byte 0) is the language model's unigram cost for the
  // model's words and a floor just beyond the least probable one for the
  // rest of the word list.
  float WordLogProb(const MemoryChunk& payload) const {
    if (payload.GetSize() < 1) return -quantizer_.max();
    return -quantizer_.Decode(*reinterpret_cast<const uint8_t*>(payload.GetConstBasePointer()));
  }

  bool ok_ = false;
  const bool complete_;
  DataManager manager_;
  std::unique_ptr<TypedDataModel<TokenDictionaryInterface>> tokens_model_;
  std::unique_ptr<TypedDataModel<TokenDictionaryInterface>> forward_model_;
  std::unique_ptr<TypedDataModel<DictionaryInterface>> words_model_;
  const TokenDictionaryInterface* tokens_ = nullptr;
  const TokenDictionaryInterface* forward_ = nullptr;
  const DictionaryInterface* words_ = nullptr;
  std::unique_ptr<ForwardTokenDictionary> pairs_;
  std::unordered_map<std::string, std::string> key_pieces_;
  InputDecoder input_;
  SeparatorManager separators_;
  LatticeBestPathToEndRecorder first_recorder_;
  LatticeBestPathToEndRecorder second_recorder_;
  std::unique_ptr<TokenDecoderBase> decoder_;
  scoped_destroyable_ptr<DictionaryInterface::Iterator> iterator_;
  std::map<std::string, float> best_;
  const Quantizer quantizer_;
};

void BM_AutoCorrection(benchmark::State& state) {
  const Language& language = kLanguages[state.range(0)];
  const bool pairs = state.range(1) != 0;
  const bool complete = state.range(1) == 2;
  state.SetLabel(language.name + (pairs ? " letters+pairs" : " data set") +
                 (complete ? " +completion" : ""));
  const std::vector<Misspelling> misspellings = ReadMisspellings(language.name);
  Corrector corrector(language, pairs, complete);
  if (misspellings.empty() || !corrector.ok()) {
    state.SkipWithError("the data set or the misspelling list is missing");
    return;
  }
  Measure(state, misspellings, [&](const std::string& typed) { return corrector.Correct(typed); });
}
BENCHMARK(BM_AutoCorrection)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"lang", "forward"})
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------ the whole engine

void BM_Engine(benchmark::State& state) {
  const List& list = kLists[state.range(0)];
  const Language& language = kLanguages[list.language];
  state.SetLabel(list.name);
  const std::vector<Misspelling> misspellings = ReadMisspellings(list.name);
  const std::string dir = std::string(INPUT_ENGINE_DATA_DIR) + "/" + language.name;
  HmmEngineFactory factory;
  if (misspellings.empty() ||
      !EnrollDataSchemeFromFile(dir + "/" + data_sets::kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                factory.GetDataManager()) ||
      !EnrollSettingSchemeFromFile(dir + "/" + data_sets::kSettingSchemeFile, BINARY_SCHEME_FILE,
                                   language.name, kUser, factory.GetSettingManager())) {
    state.SkipWithError("the data set or the misspelling list is missing");
    return;
  }
  std::unique_ptr<HmmEngine> engine = factory.CreateEngine(language.name, kUser);
  if (engine == nullptr) {
    state.SkipWithError("a model of the data set does not load");
    return;
  }
  // The lexicon the corrections are words of, as type_words reads it.
  std::vector<TypedDataModel<DictionaryInterface>> dictionaries;
  std::vector<const DictionaryInterface*> lexicon;
  for (const char* id : {data_sets::kDictionaryFile, data_sets::kFormsDictionaryFile}) {
    dictionaries.emplace_back(factory.GetDataManager(), id, "dictionary");
    if (dictionaries.back()) lexicon.push_back(dictionaries.back().get());
  }
  Measure(state, misspellings, [&](const std::string& typed) {
    data_sets::TypedCandidates(engine.get(), typed, 3);
    return data_sets::Corrections(engine.get(), lexicon, typed, 3);
  });
}
BENCHMARK(BM_Engine)
    ->DenseRange(0, std::size(kLists) - 1)
    ->ArgNames({"list"})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------- the baseline

void BM_Hunspell(benchmark::State& state) {
  const List& list = kLists[state.range(0)];
  const Language& language = kLanguages[list.language];
  state.SetLabel(list.name);
  const std::vector<Misspelling> misspellings = ReadMisspellings(list.name);
  const std::string aff = language.hunspell + ".aff";
  const std::string dic = language.hunspell + ".dic";
  if (misspellings.empty() || ReadFile(dic).empty()) {
    state.SkipWithError("the hunspell dictionary or the misspelling list is missing");
    return;
  }
  Hunspell hunspell(aff.c_str(), dic.c_str());
  Measure(state, misspellings, [&](const std::string& typed) { return hunspell.suggest(typed); });
}
BENCHMARK(BM_Hunspell)
    ->DenseRange(0, std::size(kLists) - 1)
    ->ArgNames({"list"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
