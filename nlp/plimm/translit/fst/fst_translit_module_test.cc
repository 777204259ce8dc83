/*
 * Tests the module-backed romanizer through the real shared module and a toy cascade. One test
 * checks that a model folder and an in-memory file map give the same answers; the other checks the
 * status and the answers after a failed Load.
 */
#include "nlp/plimm/translit/fst/fst_translit_module.h"

#include <fst/fstlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "tools/fst_romanizer/toy_cascade.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Pair;
using tolvane::device::mt::embedded::StringFileHandle;

// Serializes the toy cascade to a string, so the same bytes can be written to disk or wrapped in a
// file handle.
std::string LatinFst() {
  std::ostringstream out;
  tools::RuleFst(tools::LatinToCyrillicRules()).Write(out, fst::FstWriteOptions("test"));
  return out.str();
}

// The engine as the program gets it: the registered name, the module
// loaded from beside this test.
std::unique_ptr<TranslitModelInterface> Create(const TranslitModelConfig& config,
                                               const std::string& rapid_response = "") {
  return TranslitModelInterfaceRegisterer::CreateByName(
      "FSTTranslitModel", "ru", config, rapid_response, /*top_k=*/2, "translate_ondevice");
}

TEST(ModuleFstTranslitModelTest, TheModulesEngineRomanizesFromAFolderOrTheFileMap) {
  tools::TempDir dir("fst_translit_module");
  tools::WriteFile(dir.path() / "model.fst", LatinFst());
  TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source("мат");
  rule->set_target("MAT");
  // An empty model_path goes with the file map, a non-empty one with an empty map.
  const TranslitModelConfig configs[] = {
      {dir.path().string(), {}},
      // A map of several files: the module finds its file by name.
      {"",
       {{"notes.txt", std::make_shared<StringFileHandle>("x")},
        {"model.fst", std::make_shared<StringFileHandle>(LatinFst())},
        {"other.fst", std::make_shared<StringFileHandle>("y")}}},
  };
  for (const TranslitModelConfig& config : configs) {
    std::unique_ptr<TranslitModelInterface> model = Create(config, rules.SerializeAsString());
    // The engine's own library registers the same name, so the type shows that the loader
    // answered.
    ASSERT_NE(dynamic_cast<ModuleFstTranslitModel*>(model.get()), nullptr);
    const absl::Status loaded = model->Load();
    ASSERT_TRUE(loaded.ok()) << loaded;
    EXPECT_EQ(model->GetTransliteration("12шах"), "12shakh") << config.model_path;
    // The rule replaces "мат" with "MAT" while "шах" still goes through the cascade.
    EXPECT_EQ(model->GetTransliteration("шах мат"), "shakh MAT") << config.model_path;
    // The rule does not show here: both candidates carry the cascade's "mat", ordered by cost, 0
    // before 1.
    EXPECT_THAT(model->GetTopKTransliterations("шах мат"),
                ElementsAre(Pair("shakh mat", 0.0f), Pair("shah mat", 1.0f)));
  }
}

TEST(ModuleFstTranslitModelTest, LoadFailuresComeBackAndLeaveNoEngine) {
  tools::TempDir dir("fst_translit_module");
  // Only the model folder is missing here, so the error comes from the engine inside a module that
  // did load.
  const TranslitModelConfig missing_model{(dir.path() / "missing").string(), {}};
  std::unique_ptr<TranslitModelInterface> model = Create(missing_model);
  absl::Status status = model->Load();
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal) << status;
  EXPECT_THAT(std::string(status.message()), EndsWith("Failed to load FST decoder"));
  EXPECT_EQ(model->ApplyModel("шах"), "");

  // With a valid model in place, the absent module is the one cause left for the next failure.
  tools::WriteFile(dir.path() / "model.fst", LatinFst());
  // Built directly, because the registered factory chooses the module path itself.
  ModuleFstTranslitModel no_module("ru", {dir.path().string(), {}}, "", 2, "translate_ondevice",
                                   (dir.path() / "no-module.so").string());
  status = no_module.Load();
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_THAT(std::string(status.message()), HasSubstr("no-module.so"));
  EXPECT_TRUE(no_module.GetTopKTransliterations("шах").empty());
}

}  // namespace
}  // namespace api
}  // namespace translit
