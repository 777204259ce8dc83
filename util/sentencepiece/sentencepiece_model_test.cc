#include "util/sentencepiece/sentencepiece_model.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/sentencepiece/sentencepiece_training.h"

namespace util {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

std::string Train(const std::string& flags) {
  std::string error;
  std::string model =
      tools::TrainSentencePieceModel(tools::SampleEnglishSentences(), flags, &error);
  EXPECT_FALSE(model.empty()) << error;
  return model;
}

std::unique_ptr<SentencePieceModel> Load(const std::string& bytes) {
  std::string error;
  std::unique_ptr<SentencePieceModel> model = SentencePieceModel::Load(bytes, &error);
  EXPECT_NE(model, nullptr) << error;
  return model;
}

TEST(SentencePieceModelTest, RefusesBytesThatAreNotAModel) {
  const std::string model = Train("--model_type=unigram --vocab_size=60");
  const std::string cases[] = {
      "",
      "not a model",
      model.substr(0, model.size() / 2),
      std::string(model.size(), '\xFF'),
  };
  for (const std::string& bytes : cases) {
    std::string error;
    EXPECT_EQ(SentencePieceModel::Load(bytes, &error), nullptr) << bytes.size();
    EXPECT_THAT(error, Not(IsEmpty()));
  }
}

TEST(SentencePieceModelTest, ReadsTheModelTypeFromTheModel) {
  const struct {
    const char* flags;
    SentencePieceModel::Type type;
  } cases[] = {
      {"--model_type=unigram --vocab_size=60", SentencePieceModel::Type::kUnigram},
      {"--model_type=bpe --vocab_size=60", SentencePieceModel::Type::kBpe},
      {"--model_type=char", SentencePieceModel::Type::kChar},
      {"--model_type=word --vocab_size=40", SentencePieceModel::Type::kWord},
  };
  for (const auto& c : cases) {
    std::unique_ptr<SentencePieceModel> model = Load(Train(c.flags));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->type(), c.type) << c.flags;
  }
}

TEST(SentencePieceModelTest, EncodesWithOffsetsAndDecodesBack) {
  std::unique_ptr<SentencePieceModel> model = Load(Train("--model_type=bpe --vocab_size=60"));
  ASSERT_NE(model, nullptr);
  std::string error;
  ASSERT_TRUE(model->SetEncodeExtraOptions("eos", &error)) << error;

  const std::string text = "the old cat sat near a green box";
  std::vector<SentencePieceModel::Piece> pieces;
  ASSERT_TRUE(model->Encode(text, &pieces, &error)) << error;
  ASSERT_GT(pieces.size(), 2u);
  // The end-of-sentence piece closes every encoding and covers no input.
  EXPECT_EQ(pieces.back().id, model->eos_id());
  EXPECT_EQ(pieces.back().surface, "");
  std::string rebuilt;
  std::vector<int> ids;
  for (const SentencePieceModel::Piece& p : pieces) {
    EXPECT_EQ(text.substr(p.begin, p.end - p.begin), p.surface);
    rebuilt += p.surface;
    ids.push_back(p.id);
  }
  EXPECT_EQ(rebuilt, text);

  std::vector<SentencePieceModel::Piece> decoded;
  ASSERT_TRUE(model->Decode(ids, &decoded, &error)) << error;
  ASSERT_EQ(decoded.size(), pieces.size());
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i].piece, pieces[i].piece);

  // Sampling needs no special model here: a BPE model samples as well.
  ASSERT_TRUE(model->SampleEncode(text, -1, 0.1f, &pieces, &error)) << error;
  EXPECT_EQ(pieces.back().id, model->eos_id());
}

TEST(SentencePieceModelTest, RefusesIdsOutsideTheVocabulary) {
  std::unique_ptr<SentencePieceModel> model = Load(Train("--model_type=unigram --vocab_size=60"));
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->IsUnknown(model->unk_id()));
  for (const int id : {-1, model->PieceSize(), 1 << 30}) {
    EXPECT_FALSE(model->IsUnknown(id)) << id;
    std::vector<SentencePieceModel::Piece> pieces;
    std::string error;
    EXPECT_FALSE(model->Decode({3, id}, &pieces, &error)) << id;
    EXPECT_THAT(error, Not(IsEmpty()));
  }
}

}  // namespace
}  // namespace util
