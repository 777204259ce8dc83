/*
 * Runs the tagger on small models serialized in memory: a working one, two with altered networks,
 * and a series with one part broken in each. The Tagger fixture writes a model image, builds a
 * tagger over it and keeps the construction log, so a test can check validity, the logged reason
 * and the tags left in a sentence.
 */
#include "nlp/brell/components/postags/mobile/simple_pos_tagger.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "tools/reordering_model/reordering_model_writer.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tools::reordering_model::LinearNetwork;
using tools::reordering_model::NounsFirstByTagModel;
using tools::reordering_model::ReorderingModel;

// The tagger of a model image, with the log of its construction.
struct Tagger {
  explicit Tagger(const ReorderingModel& model)
      : buffer(ModelBuffer::Copy(
            tools::reordering_model::WriteReorderingModel(model))),
        context("tagger-test", buffer->bytes()) {
    // Only one stderr capture can be active at a time, so this one ends with the construction and
    // leaves tests free to start their own.
    testing::internal::CaptureStderr();
    tagger = std::make_unique<SimplePOSTagger>(&context);
    log = testing::internal::GetCapturedStderr();
  }

  // Declaration order matters: the context is built over the buffer's bytes and the tagger from
  // the context. Destruction runs in reverse, so the bytes go after both of their users.
  std::shared_ptr<const ModelBuffer> buffer;
  ScopedInMemoryModel context;
  std::unique_ptr<SimplePOSTagger> tagger;
  std::string log;
};

Sentence Words(const std::vector<std::string>& words) {
  Sentence sentence;
  for (const std::string& word : words) sentence.add_token()->set_word(word);
  return sentence;
}

std::vector<std::string> Tags(const Sentence& sentence) {
  std::vector<std::string> tags;
  for (const Token& token : sentence.token()) {
    // The dash separates a token that was not tagged from one whose tag is set.
    tags.push_back(token.has_tag() ? token.tag() : "-");
  }
  return tags;
}

TEST(SimplePOSTaggerTest, TagsEveryToken) {
  Tagger tagger(NounsFirstByTagModel());
  ASSERT_TRUE(tagger.tagger->IsValid()) << tagger.log;
  Sentence sentence = Words({"big", "red", "car", "old"});
  tagger.tagger->Analyze(&sentence);
  // The two words ending in d come out as JJ, the others as NN.
  EXPECT_THAT(Tags(sentence), ElementsAre("NN", "JJ", "NN", "JJ"));
  Sentence empty;
  tagger.tagger->Analyze(&empty);
  EXPECT_EQ(empty.token_size(), 0);
}

TEST(SimplePOSTaggerTest, TiesAndClassesWithoutATag) {
  // Equal scores: the tag listed first.
  ReorderingModel tie = NounsFirstByTagModel();
  // With no weights and the same constant for both classes, each token ties at 1.0 and class 0,
  // NN, is kept.
  tie.pos_network = LinearNetwork({{257, 1, 1, {}}}, {}, {1.0f, 1.0f})
                        .SerializeAsString();
  Tagger tied(tie);
  ASSERT_TRUE(tied.tagger->IsValid()) << tied.log;
  Sentence sentence = Words({"red", "car"});
  tied.tagger->Analyze(&sentence);
  EXPECT_THAT(Tags(sentence), ElementsAre("NN", "NN"));

  // Three classes for two tags: the first token whose best class has no
  // tag ends the tagging.
  ReorderingModel extra_class = NounsFirstByTagModel();
  tools::reordering_model::EmbeddingSpace last{257, 1, 1,
                                               std::vector<float>(257, 0.0f)};
  // Only the row of 'r' is nonzero. Weighted by 2 for the third class, it scores 2 there against
  // the constant 0.5 of class 0, so "car" picks class 2.
  last.values['r'] = 1.0f;
  extra_class.pos_network =
      LinearNetwork({last}, {0.0f, 0.0f, 2.0f}, {0.5f, 0.0f, 0.0f})
          .SerializeAsString();
  Tagger extra(extra_class);
  // A surplus class does not make the tagger invalid; it matters only once that class wins for a
  // token.
  ASSERT_TRUE(extra.tagger->IsValid()) << extra.log;
  Sentence three = Words({"car", "far", "cat"});
  testing::internal::CaptureStderr();
  extra.tagger->Analyze(&three);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Invalid POS tag index 2 not in [0, 2)"));
  // "cat" stays untagged too, because Analyze returns at the first token and does not go on to
  // later ones.
  EXPECT_THAT(Tags(three), ElementsAre("-", "-", "-"));
}

TEST(SimplePOSTaggerTest, ModelsWithoutAUsableTaggerTagNothing) {
  // Each case copies the working model and spoils one part, so the logged message shows which
  // loading step rejected it.
  ReorderingModel no_tags = NounsFirstByTagModel();
  no_tags.tag_map.clear();
  ReorderingModel bad_tags = NounsFirstByTagModel();
  bad_tags.tag_map = "two\n";
  ReorderingModel no_network = NounsFirstByTagModel();
  no_network.pos_network.clear();
  ReorderingModel garbage_network = NounsFirstByTagModel();
  // Both bytes have the varint continuation bit set, so the first field tag never ends and the
  // parse fails.
  garbage_network.pos_network = "\xff\xff";
  ReorderingModel bad_shape = NounsFirstByTagModel();
  {
    auto proto = LinearNetwork({{257, 1, 1, {}}}, {}, {0.5f, 0.0f});
    // The message still parses, but a row count of 5 contradicts its two classes, so the failure
    // comes from the parameter check instead.
    proto.mutable_softmax()->set_rows(5);
    bad_shape.pos_network = proto.SerializeAsString();
  }
  ReorderingModel two_slots = NounsFirstByTagModel();
  two_slots.pos_network =
      LinearNetwork({{257, 1, 2, {}}}, {}, {0.5f, 0.0f}).SerializeAsString();
  ReorderingModel bad_feature = NounsFirstByTagModel();
  bad_feature.parameters[0].second = "no-such-feature";
  ReorderingModel narrow = NounsFirstByTagModel();
  // The feature has 257 values, but the table only rows 0 to 99. Already the byte 'd', 100, would
  // fall outside, so the mismatch has to be found at construction.
  narrow.pos_network =
      LinearNetwork({{100, 1, 1, {}}}, {}, {0.5f, 0.0f}).SerializeAsString();
  const struct {
    const char* name;
    ReorderingModel model;
    const char* message;
  } kCases[] = {
      {"no tag map", no_tags, "Unable to find tag-map TaskInput bytes"},
      {"tag map does not parse", bad_tags, "Unable to parse term frequency map"},
      {"no network", no_network, "Unable to find pos-network TaskInput bytes"},
      {"network does not parse", garbage_network,
       "Unable to parse EmbeddingNetworkProto for pos-network"},
      {"network of bad shape", bad_shape,
       "Unable to create EmbeddingNetworkParamsFromProto for simple pos tagger"},
      {"more slots than features", two_slots,
       "POS tagger space 0 has 1 feature types, its network 2"},
      {"unknown feature", bad_feature,
       "Unable to initialize POS taggers feature extractors"},
      {"feature values past the embedding", narrow,
       "has 257 values for an embedding of 100 rows"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Tagger tagger(c.model);
    EXPECT_FALSE(tagger.tagger->IsValid());
    EXPECT_THAT(tagger.log, HasSubstr(c.message));
    Sentence sentence = Words({"red", "car"});
    // Covers both ways of being unusable: the first five cases stop before an implementation
    // exists, the last three leave one that is invalid.
    tagger.tagger->Analyze(&sentence);
    EXPECT_THAT(Tags(sentence), ElementsAre("-", "-"));
  }
  testing::internal::CaptureStderr();
  SimplePOSTagger null_context(nullptr);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("null context"));
  EXPECT_FALSE(null_context.IsValid());
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
