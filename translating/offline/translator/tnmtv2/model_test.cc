#include "translating/offline/translator/tnmtv2/model.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tolvane/device/inference/scheduler.h"
#include "tools/pipeline/nmt_test_pipelines.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "tools/tflite/nmt_test_models.h"
#include "translating/offline/translator/tnmtv2/register_tflite_driver.h"

namespace translating {
namespace offline {
namespace translator {
namespace tnmtv2 {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::tolvane::device::inference::Scheduler;
using ::tolvane::device::mt::embedded::Batch;
using ::tolvane::device::mt::embedded::DecodedSequence;
using ::tolvane::device::mt::embedded::ResourceMap;
using ::tolvane::device::mt::embedded::StringFileHandle;

// Source words 0 to 3 are embedded as 1.0, 0.25, 0.5 and 0.75; the decoder
// searches the worked-example bigram table (start 3, end 0) with two
// hypotheses per row, so every row finishes [1 end] (-0.5 - 0.2) and
// [2 1 end] (-1.0 - 0.3 - 0.2) after three steps. A hypothesis attends to
// its row's encodings plus the row's padding count plus the sum of the
// words it was fed (3, then 1 or 2, ...).
tools::RuntimeTestModel TestModel() {
  tools::RuntimeTestModel m;
  m.bigram = tools::WorkedExampleBigram();
  m.source_weights = {1.0f, 0.25f, 0.5f, 0.75f};
  return m;
}

TEST(RuntimeModelTest, TranslatesABatchToTheWorkedExample) {
  struct Case {
    const char* name;
    bool from_directory;
    bool keep_source_order;
  };
  // With the source order flag off the batch reverses the ids but the last
  // and the decoder puts the attention back: the output is the same.
  const Case cases[] = {{"handles", false, true},
                        {"handles, reversed source", false, false},
                        {"directory", true, true},
                        {"directory, reversed source", true, false}};
  RegisterTfliteDriver(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::RuntimeTestModel m = TestModel();
    auto spec = m.Spec();
    spec.mutable_model_params()->set_keep_source_order(c.keep_source_order);
    tools::TempDir dir("tnmtv2_model_test");
    ResourceMap handles;
    for (const auto& [name, bytes] : m.Files()) {
      const std::string contents(bytes.begin(), bytes.end());
      handles[name] = std::make_shared<StringFileHandle>(contents);
      tools::WriteFile(dir.path() / name, contents);
    }
    absl::StatusOr<std::unique_ptr<Model>> model =
        c.from_directory ? Model::Create(std::make_shared<Scheduler>(), spec, dir.path().string())
                         : Model::Create(std::make_shared<Scheduler>(), spec, handles);
    ASSERT_TRUE(model.ok()) << model.status();
    base::MTModel* runner = model->get();

    Batch batch(4, 2, /*reverse_source=*/!c.keep_source_order, /*time_major=*/true);
    ASSERT_TRUE(batch.AddSequence({"b", "c", "d", "."}, {1, 2, 3, 0}));
    ASSERT_TRUE(batch.AddSequence({"c", "."}, {2, 0}));
    std::vector<std::vector<DecodedSequence>> out;
    ASSERT_TRUE(runner->Run(batch, &out).ok());

    ASSERT_THAT(out, SizeIs(2));
    // Row 0: encodings 0.25 0.5 0.75 1.0, no padding.
    ASSERT_THAT(out[0], SizeIs(2));
    EXPECT_THAT(out[0][0].ids, ElementsAre(1, 0));
    EXPECT_FLOAT_EQ(out[0][0].score, -0.7f);
    EXPECT_THAT(out[0][0].atten_probs, ElementsAre(ElementsAre(3.25f, 3.5f, 3.75f, 4.0f),
                                                   ElementsAre(4.25f, 4.5f, 4.75f, 5.0f)));
    EXPECT_THAT(out[0][1].ids, ElementsAre(2, 1, 0));
    EXPECT_FLOAT_EQ(out[0][1].score, -1.5f);
    EXPECT_THAT(out[0][1].atten_probs, ElementsAre(ElementsAre(3.25f, 3.5f, 3.75f, 4.0f),
                                                   ElementsAre(5.25f, 5.5f, 5.75f, 6.0f),
                                                   ElementsAre(6.25f, 6.5f, 6.75f, 7.0f)));
    // Row 1: encodings 0.5 1.0 plus its two padding positions.
    ASSERT_THAT(out[1], SizeIs(2));
    EXPECT_THAT(out[1][0].ids, ElementsAre(1, 0));
    EXPECT_THAT(out[1][0].atten_probs,
                ElementsAre(ElementsAre(5.5f, 6.0f), ElementsAre(6.5f, 7.0f)));
    EXPECT_THAT(out[1][1].ids, ElementsAre(2, 1, 0));
    EXPECT_THAT(out[1][1].atten_probs, ElementsAre(ElementsAre(5.5f, 6.0f), ElementsAre(7.5f, 8.0f),
                                                   ElementsAre(8.5f, 9.0f)));

    // A second batch on the same runner replaces the output.
    Batch one(4, 2, !c.keep_source_order, true);
    ASSERT_TRUE(one.AddSequence({"c", "."}, {2, 0}));
    ASSERT_TRUE(runner->Run(one, &out).ok());
    ASSERT_THAT(out, SizeIs(1));
    EXPECT_THAT(out[0][0].atten_probs,
                ElementsAre(ElementsAre(5.5f, 6.0f), ElementsAre(6.5f, 7.0f)));
  }
}

TEST(RuntimeModelTest, CreationErrorsPassThrough) {
  RegisterTfliteDriver(1);
  const tools::RuntimeTestModel m = TestModel();
  auto no_batch = m.Spec();
  no_batch.mutable_model_params()->set_max_batch_size(0);
  auto missing = Model::Create(std::make_shared<Scheduler>(), m.Spec(), "/nonexistent");
  EXPECT_EQ(missing.status().code(), absl::StatusCode::kNotFound) << missing.status();
  auto refused = Model::Create(std::make_shared<Scheduler>(), no_batch, "/nonexistent");
  EXPECT_EQ(refused.status().code(), absl::StatusCode::kInvalidArgument) << refused.status();
}

}  // namespace
}  // namespace tnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
