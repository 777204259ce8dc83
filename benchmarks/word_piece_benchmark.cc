// WordPiece encoding against SentencePiece's BPE encoder on the same English
// text. Both models are learnt here from the same word list (the SCOWL
// English words of sizes 10 and 20, one count each) with the same
// vocabulary size; the text is sentences of 12 words drawn from the SCOWL
// lists of sizes 10 to 40, so some words were never seen in training.
// Items are words.
//
//   WordPiece/tokenizer      the tokenizer's Encode, word by word, as the
//                            translator calls it
//   SentencePiece/sentence   SentencePiece's Encode of whole sentences
//   SentencePiece/word       SentencePiece's Encode, word by word
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "benchmark/benchmark.h"
#include "benchmarks/sentencepiece_bpe.h"
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"
#include "tools/nmt_model/word_piece_model_writer.h"

namespace {

constexpr char kScowl[] = "/usr/share/dict/scowl/english-words.";
constexpr int kVocabularySize = 2000;
constexpr int kWordsPerSentence = 12;
constexpr int kSentences = 500;

std::vector<std::string> ReadWords(const std::vector<int>& sizes) {
  std::vector<std::string> words;
  for (const int size : sizes) {
    std::ifstream in(kScowl + std::to_string(size));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) words.push_back(line);
    }
  }
  return words;
}

struct Setup {
  std::string error;
  std::vector<std::vector<std::string>> sentences;
  std::unique_ptr<nlp::WordPiecePreprocessor> word_piece;
  std::unique_ptr<SentencePieceBpe> sentence_piece;
  int64_t words = 0;
};

const Setup& GetSetup() {
  static const Setup* const setup = [] {
    auto* s = new Setup;
    const std::vector<std::string> training = ReadWords({10, 20});
    const std::vector<std::string> text = ReadWords({10, 20, 35, 40});
    if (training.empty() || text.empty()) {
      s->error = std::string("no word lists under ") + kScowl + "*";
      return s;
    }
    s->sentence_piece = SentencePieceBpe::Train(training, kVocabularySize, &s->error);
    if (s->sentence_piece == nullptr) return s;
    // The same number of pieces: the units (with the two marks) and merges.
    nlp::WordPieceModelPB model = tools::LearnWordPieceModel(training, 0);
    const int units = model.symbolset_size();
    model = tools::LearnWordPieceModel(training, s->sentence_piece->PieceSize() - units);
    s->word_piece = std::make_unique<nlp::WordPiecePreprocessor>();
    if (!s->word_piece->LoadFromPbStr(model.SerializeAsString())) {
      s->error = "the learnt WordPiece model does not load";
      return s;
    }
    std::mt19937 random(20240105);
    std::uniform_int_distribution<size_t> pick(0, text.size() - 1);
    for (int i = 0; i < kSentences; ++i) {
      std::vector<std::string> sentence;
      for (int w = 0; w < kWordsPerSentence; ++w) sentence.push_back(text[pick(random)]);
      s->sentences.push_back(std::move(sentence));
      s->words += kWordsPerSentence;
    }
    return s;
  }();
  return *setup;
}

void BM_WordPieceTokenizer(benchmark::State& state) {
  const Setup& setup = GetSetup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  std::vector<std::string> pieces;
  int64_t piece_count = 0;
  for (auto _ : state) {
    piece_count = 0;
    for (const auto& sentence : setup.sentences) {
      pieces.clear();
      if (!setup.word_piece->Encode(sentence, &pieces)) state.SkipWithError("encoding failed");
      piece_count += pieces.size();
    }
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetItemsProcessed(state.iterations() * setup.words);
  state.counters["pieces_per_word"] = static_cast<double>(piece_count) / setup.words;
}

void BM_SentencePieceBpe(benchmark::State& state, bool per_word) {
  const Setup& setup = GetSetup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  std::vector<std::string> texts;
  for (const auto& sentence : setup.sentences) {
    if (per_word) {
      texts.insert(texts.end(), sentence.begin(), sentence.end());
    } else {
      texts.push_back(absl::StrJoin(sentence, " "));
    }
  }
  std::vector<std::string> pieces;
  int64_t piece_count = 0;
  for (auto _ : state) {
    piece_count = 0;
    for (const std::string& text : texts) {
      if (!setup.sentence_piece->Encode(text, &pieces)) state.SkipWithError("encoding failed");
      piece_count += pieces.size();
    }
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetItemsProcessed(state.iterations() * setup.words);
  state.counters["pieces_per_word"] = static_cast<double>(piece_count) / setup.words;
}

BENCHMARK(BM_WordPieceTokenizer)->Name("WordPiece/tokenizer");
BENCHMARK_CAPTURE(BM_SentencePieceBpe, sentence, false)->Name("SentencePiece/sentence");
BENCHMARK_CAPTURE(BM_SentencePieceBpe, word, true)->Name("SentencePiece/word");

}  // namespace
