// SentencePiece, built against the system protobuf-lite, trains and runs in
// a process that also uses protobuf-lite messages of its own. No abseil header
// may be included here: SentencePiece's header declares absl::string_view.
#include <algorithm>
#include <string>
#include <vector>

#include "deps/lite_message.h"
#include "gtest/gtest.h"
#include "sentencepiece_processor.h"
#include "sentencepiece_trainer.h"

namespace {

// Trains a tiny unigram model in memory from a generated corpus, loads it from its serialized
// bytes and checks encoding and decoding, with protobuf-lite round trips before and after in the
// same process. The iterator feeds the trainer from a vector it only refers to, so that vector
// must outlive it. Its value is read without a bounds check and is valid only while done is false.
class VectorSentenceIterator : public sentencepiece::SentenceIterator {
 public:
  explicit VectorSentenceIterator(const std::vector<std::string>& sentences)
      : sentences_(sentences) {}
  bool done() const override { return index_ >= sentences_.size(); }
  void Next() override { ++index_; }
  const std::string& value() const override { return sentences_[index_]; }
  sentencepiece::util::Status status() const override {
    return sentencepiece::util::Status();  // OK
  }

 private:
  const std::vector<std::string>& sentences_;
  size_t index_ = 0;
};

// Pairs 6 subjects with 5 verbs in 4 rounds, giving 120 sentences. Each round moves the object on
// by one of 7, so no sentence repeats: "the cat sat on" gets "the mat" in round 0 and "a log" in
// round 1.
std::vector<std::string> Corpus() {
  const std::vector<std::string> subjects = {"the cat", "a dog", "my rat", "one bird",
                                             "the old fox", "that small hen"};
  const std::vector<std::string> verbs = {"sat on", "ran to", "looked at", "jumped over",
                                          "slept near"};
  const std::vector<std::string> objects = {"the mat", "a log", "the red box", "his hat",
                                            "the green tree", "a warm bed", "the big pond"};
  std::vector<std::string> corpus;
  for (int round = 0; round < 4; ++round) {
    for (size_t s = 0; s < subjects.size(); ++s) {
      for (size_t v = 0; v < verbs.size(); ++v) {
        corpus.push_back(subjects[s] + " " + verbs[v] + " " +
                         objects[(s + v + round) % objects.size()]);
      }
    }
  }
  return corpus;
}

std::string TrainTinyModel() {
  const std::vector<std::string> corpus = Corpus();
  VectorSentenceIterator it(corpus);
  std::string model;
  const sentencepiece::util::Status status = sentencepiece::SentencePieceTrainer::Train(
      "--vocab_size=40 --model_type=unigram --normalization_rule_name=identity "
      "--num_threads=1",
      &it, &model);
  // A fatal ASSERT cannot be used in a function that returns a value, so the caller checks for an
  // empty model instead.
  EXPECT_TRUE(status.ok()) << status.ToString();
  return model;
}

TEST(SentencePieceTest, TrainsInMemoryAndRoundTripsBesideProtobufLite) {
  ASSERT_EQ(deps_smoke::RoundTripLiteMessage("before", 1), "before:1");

  const std::string model = TrainTinyModel();
  ASSERT_FALSE(model.empty());
  sentencepiece::SentencePieceProcessor sp;
  ASSERT_TRUE(sp.LoadFromSerializedProto(model).ok());
  EXPECT_EQ(sp.GetPieceSize(), 40);
  EXPECT_EQ(sp.IdToPiece(sp.unk_id()), "<unk>");

  // Each word occurs in the corpus, though not in this sentence, so no piece may come out unknown.
  const std::string text = "the old cat sat near a green box";
  std::vector<std::string> pieces;
  ASSERT_TRUE(sp.Encode(text, &pieces).ok());
  EXPECT_GT(pieces.size(), 1u);
  // The text has 32 characters. Fewer pieces than that show that the model learned pieces longer
  // than one character.
  EXPECT_LT(pieces.size(), text.size());
  std::vector<int> ids;
  ASSERT_TRUE(sp.Encode(text, &ids).ok());
  ASSERT_EQ(ids.size(), pieces.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(sp.IdToPiece(ids[i]), pieces[i]);
    EXPECT_NE(ids[i], sp.unk_id()) << pieces[i];
  }
  std::string decoded;
  ASSERT_TRUE(sp.Decode(ids, &decoded).ok());
  EXPECT_EQ(decoded, text);

  // A letter the corpus never had becomes the unknown piece.
  ASSERT_TRUE(sp.Encode("cat quiz", &ids).ok());
  // Of the letters in "quiz", u and i occur in the corpus, while q and z do not.
  EXPECT_NE(std::find(ids.begin(), ids.end(), sp.unk_id()), ids.end());

  // The model is a protobuf-lite message too, parsed by the same runtime.
  EXPECT_EQ(deps_smoke::RoundTripLiteMessage("after", 2), "after:2");
  EXPECT_FALSE(sp.LoadFromSerializedProto("not a model").ok());
}

}  // namespace
