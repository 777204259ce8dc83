// Trains small SentencePiece models in memory for tests, fuzz seeds and
// benchmarks. SentencePiece's trainer header declares its own
// absl::string_view, so it is included only by sentencepiece_training.cc and
// this header includes no abseil header.
#ifndef TOOLS_SENTENCEPIECE_SENTENCEPIECE_TRAINING_H_
#define TOOLS_SENTENCEPIECE_SENTENCEPIECE_TRAINING_H_

#include <string>
#include <vector>

namespace tools {

// The serialized model trained on the sentences with SentencePiece's
// trainer flags `flags` (e.g. "--model_type=bpe --vocab_size=60") and,
// where those say nothing, identity normalization, full character
// coverage, one thread and no log. Empty, with `error` set, when training
// fails.
std::string TrainSentencePieceModel(const std::vector<std::string>& sentences,
                                    const std::string& flags, std::string* error);

// A fixed English corpus of about 200 short sentences over a vocabulary of
// some forty lower-case words, built from subject, verb and object lists.
std::vector<std::string> SampleEnglishSentences();

}  // namespace tools

#endif  // TOOLS_SENTENCEPIECE_SENTENCEPIECE_TRAINING_H_
