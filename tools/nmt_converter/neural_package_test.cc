#include "tools/nmt_converter/neural_package.h"

#include <fstream>
#include <sstream>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/model_package/model_package_writer.h"

namespace tools {
namespace {

const char kNmtModelDir[] = NMT_MODEL_DIR;

// The package directories made from the checked-in weights are the ones
// pinned beside them (package.sha256, written by nmt_package_files when the
// model was trained): the conversion is deterministic and any change to it,
// or to the weights, shows here.
TEST(NeuralPackageTest, CheckedInWeightsGiveThePinnedFiles) {
  auto files = NeuralPackageFiles(kNmtModelDir);
  ASSERT_TRUE(files.ok()) << files.status();
  std::ostringstream got;
  for (const auto& [name, bytes] : *files) got << Sha256Hex(bytes) << "  " << name << "\n";
  std::ifstream in(std::string(kNmtModelDir) + "/package.sha256");
  std::ostringstream pinned;
  pinned << in.rdbuf();
  EXPECT_EQ(got.str(), pinned.str());
}

TEST(NeuralPackageTest, EachDirectionStartsWithItsTargetLanguagesWord) {
  auto weights = TransformerWeights::Read(kNmtModelDir);
  ASSERT_TRUE(weights.ok()) << weights.status();
  for (auto [source, target] : {std::pair{"en", "es"}, std::pair{"es", "en"}}) {
    SCOPED_TRACE(source);
    auto spec = NeuralModelSpec(*weights, source, target);
    ASSERT_TRUE(spec.ok()) << spec.status();
    EXPECT_THAT(spec->source_languages(), ::testing::ElementsAre(source));
    EXPECT_THAT(spec->target_languages(), ::testing::ElementsAre(target));
    const auto& params = spec->hybrid_model_params();
    EXPECT_TRUE(params.transformer());
    EXPECT_EQ(params.method_files().at("encode"), kEncoderFile);
    EXPECT_EQ(params.method_files().at("decode_step"), kDecoderFile);
    const auto& beam = params.decoder_params().beam_search_params();
    EXPECT_EQ(beam.beam_size(), kPackageBeamSize);
    EXPECT_EQ(beam.start_id(), *weights->Config(std::string("start_") + target));
    EXPECT_EQ(beam.eos_id(), *weights->Config("eos_id"));
    EXPECT_EQ(beam.coverage_weight(), 0.0f);
  }
  EXPECT_FALSE(NeuralModelSpec(*weights, "en", "fr").ok());
}

}  // namespace
}  // namespace tools
