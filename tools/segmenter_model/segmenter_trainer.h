// Builds the project's segmentation model: reads the corpus, chooses the
// character and bigram vocabularies, and trains the network on ICU's word
// boundaries. Everything is deterministic: the corpus is read in a fixed
// order, all randomness comes from a seeded generator of this file, and
// the arithmetic runs in a fixed order on one thread (the same bytes on
// every machine with the same compiler).

#ifndef TOOLS_SEGMENTER_MODEL_SEGMENTER_TRAINER_H_
#define TOOLS_SEGMENTER_MODEL_SEGMENTER_TRAINER_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "tools/segmenter_model/segmenter_corpus.h"
#include "tools/segmenter_model/segmenter_model_writer.h"

namespace segmenter_model {

struct TrainingOptions {
  uint64_t seed = 0x5E6D3E7;
  // Characters of each language held out for evaluation, then used for
  // training (whole lines, in a seeded order).
  int heldout_chars = 20000;
  int training_chars = 200000;
  int epochs = 2;
  int batch_size = 32;
  float learning_rate = 0.002f;
  float final_learning_rate = 0.0002f;
};

struct LanguageCorpus {
  std::string language;
  std::vector<LabelledLine> training;
  std::vector<LabelledLine> heldout;
};

struct Corpus {
  std::vector<LanguageCorpus> languages;  // zh, ja, ko, th
  std::string digest;  // SHA-256 (hex) of the ICU version and the text read
};

// Reads and labels the corpus. Fails when a source cannot be read.
absl::StatusOr<Corpus> BuildCorpus(const std::vector<CorpusSource>& sources,
                                   const TrainingOptions& options);

struct Vocabularies {
  std::vector<std::string> chars;    // 6000
  std::vector<std::string> bigrams;  // 15000
};

// Characters by script quota (4399 Han, 1129 Hangul syllables, 155 kana,
// 73 Thai, 92 ASCII, 152 others), bigrams likewise (9217 Han, 2041 Hangul,
// 1282 Thai, 1016 kana, 685 ASCII, the rest mixed), most frequent in the
// training text first; a script short of characters is filled from its
// Unicode ranges. The first entries are fixed: "，", "的", "。", "า", "一",
// "น", "国" and "中国", "าร", "อง", "ี่", "กา", "ที", "我们".
Vocabularies ChooseVocabularies(const Corpus& corpus);

// Trains the network; progress goes to `log` when given.
SegmenterWeights Train(const Corpus& corpus, const Vocabularies& vocabularies,
                       const TrainingOptions& options, std::ostream* log);

}  // namespace segmenter_model

#endif  // TOOLS_SEGMENTER_MODEL_SEGMENTER_TRAINER_H_
