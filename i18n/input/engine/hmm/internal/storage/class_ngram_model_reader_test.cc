/*
 * Checks the class model's scores against those of a plain reader loaded from the same internal
 * model bytes, so expected values are computed and compared exactly, not written down as
 * constants. The fixture trains a tiny bigram model, turns one of its words into a class and wraps
 * the result in a class model file. The tests then cover the order of the look-up steps, ids that
 * carry their own class, the filtering of proposals and the messages of failed loads.
 */
#include "i18n/input/engine/hmm/internal/storage/class_ngram_model_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_test_util.h"

namespace i18n_input::engine::hmm {
namespace {

using tools::input_engine_lm::IdNGramModel;
using tools::input_engine_lm::WordClassMap;
using tools::input_engine_lm::WriteBigramModel;
using tools::input_engine_lm::WriteClassNGramModel;

// A class bigram model whose one class, the word "ANIMAL", stands for "cat",
// "dog" and "cow" (in-class codes 10, 20 and 30); "cow" has no bigram of its
// own.
class ClassNGramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::vector<std::string>> sentences;
    for (const char* line : {"the cat sat", "the ANIMAL sat", "a ANIMAL ran", "the dog ran",
                             "a cow", "the log"}) {
      sentences.push_back(absl::StrSplit(line, ' '));
    }
    auto plain = tools::input_engine_lm::TrainNGramModel(sentences, 2);
    // This first assignment serves to find the id of "ANIMAL"; the second one, below, needs it to
    // mark that id as a class range of one.
    auto first = tools::input_engine_lm::AssignWordIds(plain);
    ASSERT_TRUE(first.ok());
    uint32_t animal = 0;
    for (uint32_t w = 0; w < first->words.size(); ++w) {
      if (first->words[w] == "ANIMAL") animal = w;
    }
    tools::input_engine_lm::WordIdOptions options;
    options.class_ids = true;
    options.first_class_id = animal;
    options.last_class_id = animal;
    auto model = tools::input_engine_lm::AssignWordIds(plain, options);
    ASSERT_TRUE(model.ok());
    model_ = *model;
    class_id_ = animal;
    map_.first_class_id = animal;
    map_.class_count = 1;
    for (uint32_t w = 0; w < model_.words.size(); ++w) {
      // Offset 0 puts every word in the class, even "the" or "sat"; only the three animals get a
      // code other than 0.
      map_.class_offsets.push_back(0);
      const std::string& word = model_.words[w];
      map_.in_class_codes.push_back(word == "cat" ? 10 : word == "dog" ? 20 : word == "cow" ? 30 : 0);
    }
    internal_bytes_ = *WriteBigramModel(model_);
    proto::ClassNGramModelMetadata metadata;
    metadata.set_internal_model_type("ClassBigramModel");
    reader_ = lm_testing::Load<ClassNGramModelReader>(
        "ClassNGramModel", WriteClassNGramModel(metadata.SerializeAsString(), map_, internal_bytes_));
    // Holds the same bytes as the reader's internal model, which makes the exact float comparisons
    // in the tests valid.
    internal_ = lm_testing::Load<BigramModelReader>("ClassBigramModel", internal_bytes_);
    ASSERT_NE(reader_, nullptr);
    ASSERT_NE(internal_, nullptr);
  }
  uint32_t Id(const char* word) const { return reader_->String2WordID(word); }
  // Runs the whole look-up, whereas Bigram and Backoff below each give a single step of it to
  // compare with.
  float Score(uint32_t previous, uint32_t word) const {
    const uint32_t ids[] = {previous, word};
    return reader_->LookupNGram(ids, 2, nullptr, nullptr);
  }
  // Gives 0.0f when the model has no such bigram; the tests assert on that first, to be sure which
  // step they exercise.
  float Bigram(uint32_t previous, uint32_t word) const {
    const uint32_t ids[] = {previous, word};
    return internal_->GetScaledConnectScoreNoBackoff(ids, 2, nullptr, nullptr);
  }
  float Backoff(uint32_t previous, uint32_t word) const {
    const uint32_t ids[] = {previous, word};
    return internal_->GetScaledBackoffScore(ids, 2, nullptr, nullptr);
  }
  // A default Quantizer matches the reader's own, and the sign is the one DecodeClassID gives.
  static float Code(int code) { return -Quantizer().Decode(code); }

  IdNGramModel model_;
  uint32_t class_id_ = 0;
  WordClassMap map_;
  std::string internal_bytes_;
  std::unique_ptr<ClassNGramModelReader> reader_;
  std::unique_ptr<BigramModelReader> internal_;
};

TEST_F(ClassNGramTest, WordBigramThenClassBigramThenBackoff) {
  // A direct bigram alone.
  ASSERT_NE(Bigram(Id("the"), Id("cat")), 0.0f);
  // The code 10 of "cat" must not show up here: a direct bigram is returned without an in-class
  // score.
  EXPECT_EQ(Score(Id("the"), Id("cat")), Bigram(Id("the"), Id("cat")));
  // No bigram of its own: the class bigram plus the in-class score.
  ASSERT_EQ(Bigram(Id("the"), Id("cow")), 0.0f);
  ASSERT_NE(Bigram(Id("the"), class_id_), 0.0f);
  // "the ANIMAL" is among the training sentences and "the cow" is not, so the score comes from the
  // class, with code 30 for "cow".
  EXPECT_EQ(Score(Id("the"), Id("cow")), Bigram(Id("the"), class_id_) + Code(30));
  // Neither: the internal back-off.
  ASSERT_EQ(Bigram(Id("log"), class_id_), 0.0f);
  // "log" only ends a sentence, so nothing follows it in training and both bigram steps fail.
  EXPECT_EQ(Score(Id("log"), Id("cow")), Backoff(Id("log"), Id("cow")));
  EXPECT_EQ(reader_->LookupNGram(std::vector<uint32_t>{Id("cat")}.data(), 1, nullptr, nullptr),
            internal_->GetScaledUnigramScore(Id("cat"), nullptr));
}

TEST_F(ClassNGramTest, ClassTaggedIds) {
  // Bit 23, class offset 0, in-class code 5.
  const uint32_t tagged = (1u << 23) | (0u << 8) | 5u;
  // Were the id within the internal vocabulary, it would be looked up as a word and its tag
  // ignored.
  ASSERT_GT(tagged, reader_->MaxTermID());
  uint32_t word_class = 0;
  float in_class = 0.0f;
  reader_->DecodeClassID(tagged, &word_class, &in_class);
  EXPECT_EQ(word_class, class_id_);
  EXPECT_EQ(in_class, Code(5));
  EXPECT_EQ(Score(Id("the"), tagged), Bigram(Id("the"), class_id_) + Code(5));
  // The back-off is given the tagged id itself, and the in-class score of code 5 is not added.
  EXPECT_EQ(Score(Id("log"), tagged), Backoff(Id("log"), tagged));
  // Without bit 23 the class offset and code are 0.
  EXPECT_EQ(Score(Id("the"), 1u << 22), Bigram(Id("the"), class_id_));
  EXPECT_EQ(reader_->GetWordClassId(Id("dog")), class_id_);
}

TEST_F(ClassNGramTest, NextWordsLeaveOutClassIds) {
  // The entry 424242 is there before the call to show that results are appended, and the count of
  // -1 to show that it is overwritten.
  std::vector<uint32_t> ids = {424242};
  std::vector<float> scores = {0.0f};
  int count = -1;
  const uint32_t the = Id("the");
  // "the" comes before "ANIMAL" in training, so the class id is a possible proposal to filter out.
  // A limit of 0 still yields proposals, as the last check shows.
  reader_->LookupNGramNextWordsContinuedBackoff(&the, 1, 0, &count, &ids, &scores, nullptr);
  // Appended after what the lists held.
  ASSERT_EQ(ids.size(), static_cast<size_t>(count) + 1);
  EXPECT_EQ(ids[0], 424242u);
  for (uint32_t id : ids) EXPECT_NE(id, class_id_);
  // Without this, an empty result would pass the loop above.
  EXPECT_GT(count, 0);
}

TEST_F(ClassNGramTest, MalformedFilesGiveTheirStatus) {
  proto::ClassNGramModelMetadata wrong_type;
  // This names the reader instead of the model; the load accepts only the exact string
  // "ClassBigramModel".
  wrong_type.set_internal_model_type("ClassBigramModelReader");
  proto::ClassNGramModelMetadata right_type;
  right_type.set_internal_model_type("ClassBigramModel");
  WordClassMap short_map = map_;
  // A map of two words is well formed in itself but shorter than the vocabulary of the internal
  // model.
  short_map.class_offsets.resize(2);
  short_map.in_class_codes.resize(2);
  const std::string good = WriteClassNGramModel(right_type.SerializeAsString(), map_, internal_bytes_);
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "[ClassNGramModelReader] Can't read meta data string."},
      {WriteClassNGramModel(wrong_type.SerializeAsString(), map_, internal_bytes_),
       "[ClassNGramModelReader] Incorrect internal model type."},
      {good.substr(0, 24), "[ClassNGramModelReader] Load word to class map failed."},
      {WriteClassNGramModel(right_type.SerializeAsString(), map_, ""),
       "[BigramModelReader] Empty chunk."},
      {WriteClassNGramModel(right_type.SerializeAsString(), short_map, internal_bytes_),
       "[ClassNGramModelReader] The word to class map does not cover the vocabulary."},
  };
  for (const Case& c : cases) {
    absl::Status status;
    // Loads by the reader's registered name, while SetUp uses "ClassNGramModel", so both names are
    // exercised.
    EXPECT_EQ(lm_testing::Load("ClassNGramModelReader", c.bytes, &status), nullptr);
    EXPECT_EQ(std::string(status.message()), c.message);
  }
  // The type string is spelled "Ngram", unlike the class name and the registered names.
  EXPECT_EQ(reader_->LMType(), "i18n_input.engine.hmm.ClassNgramModelReader");
  EXPECT_EQ(reader_->StoredMaxOrder(), 2);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
