/*
 * Checks the character, bigram and hashed-character features, in both sentence and parser form,
 * against a tiny model of three characters and two bigrams. The fixture builds the model,
 * registers a provider over its bytes and puts the provider's name in the task context, which is
 * how the features find the model during Init. Each test then takes an extractor through Parse,
 * Setup, Init, workspace requests, Preprocess and extraction, in that order. The expected values
 * pin the id layout: listed entries first, then the special values for breaks, unlisted entries
 * and positions outside the sentence.
 */
#include "nlp/brell/components/segmentation/mobile/segmentation_features.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/hash32.h"
#include "nlp/brell/components/segmentation/mobile/model_provider_from_static_data.h"
#include "nlp/brell/components/segmentation/mobile/segmenter_utils.h"
#include "tools/segmenter_model/segmenter_model_writer.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// N = 3 characters, M = 2 bigrams.
class SegmentationFeaturesTest : public testing::Test {
 protected:
  // The provider is given the bytes held by model_, so model_ is declared before registrar_: it is
  // built first and destroyed last.
  SegmentationFeaturesTest()
      : model_(segmenter_model::ConstantSegmenterModel({"a", "b", "中"},
                                                       {"ab", "中a"}, 0)),
        registrar_(std::make_unique<segmenter::ModelProviderFromStaticData>(
            SegmenterModelData{model_.block, model_.char_tokens,
                               model_.bigram_tokens})) {
    // The feature names must be registered before an extractor can resolve them in Parse and
    // Setup.
    RegisterSegmentationFeatureFunctions();
    // Init looks the provider up by the name stored here; a context without this parameter makes
    // it fail, as the last test shows.
    context_.SetParameter(
        segmenter::ModelProvider::GetTaskContextParameterName(),
        registrar_.name());
    // Five characters in seven bytes, since 中 takes three. They cover two listed characters, a
    // space, a listed multi-byte character and an unlisted one.
    const std::string text = "ab \xE4\xB8\xAD" "x";
    std::vector<StringPiece> chars;
    SegmenterUtils::GetUTF8Chars(text, &chars);
    SegmenterUtils::SetCharsAsTokens(text, chars, &sentence_);
  }

  // Values of `fml` at every focus from -1 to 5.
  std::vector<std::vector<FeatureValue>> Values(const std::string& fml,
                                                std::vector<int>* domains) {
    SentenceExtractor extractor;
    EXPECT_TRUE(extractor.Parse(fml));
    EXPECT_TRUE(extractor.Setup(&context_));
    EXPECT_TRUE(extractor.Init(&context_));
    for (int i = 0; i < extractor.feature_types(); ++i) {
      // One domain size per feature in `fml`, in the order the features are written.
      domains->push_back(static_cast<int>(extractor.feature_type(i)->GetDomainSize()));
    }
    WorkspaceRegistry registry;
    // The features announce their workspaces first, Reset sizes the set from that registry, and
    // Preprocess fills it for the sentence. ExtractFeatures reads the result, so the order
    // matters.
    extractor.RequestWorkspaces(&registry);
    WorkspaceSet workspaces;
    workspaces.Reset(registry);
    extractor.Preprocess(&workspaces, &sentence_);
    std::vector<std::vector<FeatureValue>> values;
    // The sentence has tokens 0 to 4, so -1 and 5 probe one position beyond each end. The value
    // for focus f is at index f + 1.
    for (int focus = -1; focus <= 5; ++focus) {
      FeatureVector result;
      extractor.ExtractFeatures(workspaces, sentence_, focus, &result);
      std::vector<FeatureValue> at;
      for (int i = 0; i < result.size(); ++i) at.push_back(result.value(i));
      values.push_back(at);
    }
    return values;
  }

  segmenter_model::SegmenterModelBytes model_;
  segmenter::ScopedModelProviderRegistrar registrar_;
  TaskContext context_;
  Sentence sentence_;  // a b ' ' 中 x
};

TEST_F(SegmentationFeaturesTest, CharValues) {
  std::vector<int> domains;
  const auto values = Values("char", &domains);
  // N + 3 = 6 ids: 0 to 2 for listed characters, 3 for a break, 4 for unlisted and 5 for outside.
  EXPECT_THAT(domains, ElementsAre(6));
  // focus -1, then a, b, space (break: N), 中, x (unlisted: N+1), outside.
  EXPECT_THAT(values, ElementsAre(ElementsAre(5), ElementsAre(0), ElementsAre(1),
                                  ElementsAre(3), ElementsAre(2), ElementsAre(4),
                                  ElementsAre(5)));
}

TEST_F(SegmentationFeaturesTest, BigramValues) {
  std::vector<int> domains;
  const auto values = Values("char-bigram offset(-1).char-bigram", &domains);
  // M + 2 = 4 ids: 0 and 1 for listed bigrams, 2 for unlisted pairs and 3 where no pair starts.
  // The second column is the first one shifted by one focus.
  EXPECT_THAT(domains, ElementsAre(4, 4));
  // Pairs: ab (0), "b " (M), " 中" (M), 中x (M); the last token and outside
  // give M+1.
  EXPECT_THAT(values, ElementsAre(ElementsAre(3, 3), ElementsAre(0, 3),
                                  ElementsAre(2, 0), ElementsAre(2, 2),
                                  ElementsAre(2, 2), ElementsAre(3, 2),
                                  ElementsAre(3, 3)));
}

TEST_F(SegmentationFeaturesTest, HashedCharValues) {
  std::vector<int> domains;
  const auto values = Values("hashed-char(char_id_dimension=5)", &domains);
  // With dimension 5, hashes fill ids 0 to 3 and the last id, 4, is kept for positions outside the
  // sentence.
  EXPECT_THAT(domains, ElementsAre(5));
  EXPECT_THAT(values.front(), ElementsAre(4));
  EXPECT_THAT(values.back(), ElementsAre(4));
  const std::string chars[] = {"a", "b", " ", "\xE4\xB8\xAD", "x"};
  for (int i = 0; i < 5; ++i) {
    // The hash runs over the character's UTF-8 bytes, so 中 hashes three bytes, and is reduced
    // modulo dimension - 1 so that it cannot collide with the outside id.
    EXPECT_THAT(values[i + 1],
                ElementsAre(utils::Hash32(chars[i].data(), chars[i].size(),
                                          0xBEEF) % 4));
  }
}

TEST_F(SegmentationFeaturesTest, ParserFormsAddARootValue) {
  ParserState state(&sentence_, nullptr);
  ParserFeatureExtractor extractor;
  // On this fresh state input(k) reads token k, so the list covers the root, a position past the
  // end, the last token and an ordinary one.
  ASSERT_TRUE(extractor.Parse(
      "input(-1).char input(5).char input(4).char-bigram "
      "input(-1).char-bigram input(3).char"));
  ASSERT_TRUE(extractor.Setup(&context_));
  ASSERT_TRUE(extractor.Init(&context_));
  // One more id than the sentence form, for the root: 6 + 1 for characters and 4 + 1 for bigrams.
  EXPECT_EQ(extractor.feature_type(0)->GetDomainSize(), 7);
  EXPECT_EQ(extractor.feature_type(2)->GetDomainSize(), 5);
  WorkspaceRegistry registry;
  extractor.RequestWorkspaces(&registry);
  WorkspaceSet workspaces;
  workspaces.Reset(registry);
  extractor.Preprocess(&workspaces, &state);
  FeatureVector result;
  extractor.ExtractFeatures(workspaces, state, &result);
  std::vector<FeatureValue> values;
  for (int i = 0; i < result.size(); ++i) values.push_back(result.value(i));
  // Root: W = N+3 (char), M+2 (bigram); outside and the last pair: the
  // sentence form's values.
  EXPECT_THAT(values, ElementsAre(6, 5, 3, 4, 2));
}

TEST_F(SegmentationFeaturesTest, InitFailsWithoutAProviderOrWithATinyHashDimension) {
  struct Case {
    const char* fml;
    bool with_provider;
    const char* message;
  };
  const Case kCases[] = {
      {"char", false, "No segmentation model provider for char"},
      {"char-bigram", false, "No segmentation model provider for char-bigram"},
      {"hashed-char(char_id_dimension=1)", true,
       "char_id_dimension must be at least 2"},
  };
  for (const Case& c : kCases) {
    // The empty context lacks the provider parameter, while the copied fixture context has it, so
    // the third case can only fail on its dimension. A dimension of 1 would leave no ids for the
    // hash.
    TaskContext context = c.with_provider ? context_ : TaskContext();
    SentenceExtractor extractor;
    // Parse and Setup must succeed, which ties the failure and its message to Init.
    ASSERT_TRUE(extractor.Parse(c.fml));
    ASSERT_TRUE(extractor.Setup(&context));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(extractor.Init(&context)) << c.fml;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
