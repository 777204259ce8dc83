// SentencePiece's BPE encoder, trained in memory, behind an interface of
// ours: its header declares its own absl::string_view, so it stays in
// sentencepiece_bpe.cc.
#ifndef BENCHMARKS_SENTENCEPIECE_BPE_H_
#define BENCHMARKS_SENTENCEPIECE_BPE_H_

#include <memory>
#include <string>
#include <vector>

class SentencePieceBpe {
 public:
  // Trains a BPE model of `vocab_size` pieces on the sentences (identity
  // normalization, one thread); null with `error` set on failure.
  static std::unique_ptr<SentencePieceBpe> Train(const std::vector<std::string>& sentences,
                                                 int vocab_size, std::string* error);
  // A serialized model of any type; null with `error` set when it does not
  // load.
  static std::unique_ptr<SentencePieceBpe> Load(const std::string& model, std::string* error);
  virtual ~SentencePieceBpe() = default;
  // The pieces of the text; false on failure.
  virtual bool Encode(const std::string& text, std::vector<std::string>* pieces) const = 0;
  virtual int PieceSize() const = 0;
};

#endif  // BENCHMARKS_SENTENCEPIECE_BPE_H_
