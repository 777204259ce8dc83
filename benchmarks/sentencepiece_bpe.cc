// No abseil header may be included here (see sentencepiece_bpe.h).
#include "benchmarks/sentencepiece_bpe.h"

#include <string>

#include "sentencepiece_processor.h"
#include "tools/sentencepiece/sentencepiece_training.h"

namespace {

// Trains or loads a BPE model and hands it back behind an abstract interface, so callers handle no
// SentencePiece type. Training yields a serialized model that goes through the same loading step
// as a ready one, and an object reaches the caller only once its model has loaded.
class Bpe : public SentencePieceBpe {
 public:
  bool Load(const std::string& model) { return processor_.LoadFromSerializedProto(model).ok(); }
  bool Encode(const std::string& text, std::vector<std::string>* pieces) const override {
    return processor_.Encode(text, pieces).ok();
  }
  int PieceSize() const override { return processor_.GetPieceSize(); }

 private:
  sentencepiece::SentencePieceProcessor processor_;
};

}  // namespace

std::unique_ptr<SentencePieceBpe> SentencePieceBpe::Train(const std::vector<std::string>& sentences,
                                                          int vocab_size, std::string* error) {
  const std::string model = tools::TrainSentencePieceModel(
      sentences, "--model_type=bpe --vocab_size=" + std::to_string(vocab_size), error);
  // An empty model is the sign that training failed; the trainer was given the caller's error
  // string.
  if (model.empty()) return nullptr;
  return Load(model, error);
}

std::unique_ptr<SentencePieceBpe> SentencePieceBpe::Load(const std::string& model,
                                                         std::string* error) {
  auto bpe = std::make_unique<Bpe>();
  // On failure the error pointer is written unchecked, so it must not be null.
  if (!bpe->Load(model)) {
    *error = "the model does not load";
    return nullptr;
  }
  return bpe;
}
