// No abseil header may be included here (see sentencepiece_bpe.h).
#include "benchmarks/sentencepiece_bpe.h"

#include <string>

#include "sentencepiece_processor.h"
#include "sentencepiece_trainer.h"

namespace {

class VectorSentenceIterator : public sentencepiece::SentenceIterator {
 public:
  explicit VectorSentenceIterator(const std::vector<std::string>& sentences)
      : sentences_(sentences) {}
  bool done() const override { return index_ >= sentences_.size(); }
  void Next() override { ++index_; }
  const std::string& value() const override { return sentences_[index_]; }
  sentencepiece::util::Status status() const override { return sentencepiece::util::Status(); }

 private:
  const std::vector<std::string>& sentences_;
  size_t index_ = 0;
};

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
  VectorSentenceIterator it(sentences);
  std::string model;
  const sentencepiece::util::Status status = sentencepiece::SentencePieceTrainer::Train(
      "--model_type=bpe --vocab_size=" + std::to_string(vocab_size) +
          " --normalization_rule_name=identity --character_coverage=1.0 --num_threads=1"
          " --minloglevel=2",
      &it, &model);
  if (!status.ok()) {
    *error = status.ToString();
    return nullptr;
  }
  return Load(model, error);
}

std::unique_ptr<SentencePieceBpe> SentencePieceBpe::Load(const std::string& model,
                                                         std::string* error) {
  auto bpe = std::make_unique<Bpe>();
  if (!bpe->Load(model)) {
    *error = "the model does not load";
    return nullptr;
  }
  return bpe;
}
