/*
 * Checks the engine through its public interface: it is created by its registered name, loaded
 * from a path or a file map, and asked for transliterations. The fixture serializes two toy rule
 * sets, which tests write under a temporary directory in the package layouts the engine accepts,
 * or wrap in a file handle. Failures are checked by status code and by the end of the message, and
 * must leave the engine without a decoder.
 */
#include "nlp/plimm/translit/fst/fst_translit_model.h"

#include <fst/fstlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "nlp/plimm/translit/fst/fst_model_options.pb.h"
#include "speech/portable/fst/compact/fst_log_capture.h"
#include "tools/fst_romanizer/toy_cascade.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Pair;
using tolvane::device::mt::embedded::ResourceMap;
using tolvane::device::mt::embedded::StringFileHandle;

std::string FstBytes(const fst::StdVectorFst& f) {
  std::ostringstream out;
  f.Write(out, fst::FstWriteOptions("test"));
  return out.str();
}

// An empty list of names still gives a file that parses, which is how the "no FST models" case is
// made.
std::string Options(const std::vector<std::string>& names, bool whitespace_after_digits) {
  FstTranslitModelOptions options;
  for (const std::string& name : names) options.add_model_filenames(name);
  options.set_whitespace_after_digits(whitespace_after_digits);
  return options.SerializeAsString();
}

// Going through the registry means the tests also need the engine's registration to be linked in.
// top_k is 2, so the top-k checks see at most two strings.
std::unique_ptr<TranslitModelInterface> Create(const TranslitModelConfig& config,
                                               const std::string& rapid_response = "") {
  return TranslitModelInterfaceRegisterer::CreateByName(
      "FSTTranslitModel", "ru", config, rapid_response, /*top_k=*/2, "translate_ondevice");
}

class FstTranslitModelTest : public ::testing::Test {
 protected:
  // Both sets are stored from romanized towards native text: Latin to Cyrillic, and Cyrillic to
  // Greek.
  void SetUp() override {
    latin_ = FstBytes(tools::RuleFst(tools::LatinToCyrillicRules()));
    greek_ = FstBytes(tools::RuleFst(tools::CyrillicToGreekRules()));
  }
  // Creates the parent directories first, so a name such as "options/a.fst" sets up its own
  // package directory.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    tools::WriteFile(path, bytes);
    return path;
  }

  tools::TempDir dir_{"fst_translit_model"};
  std::string latin_, greek_;
};

TEST_F(FstTranslitModelTest, LoadsFromEveryKindOfModelPath) {
  Write("file/toy.bin", latin_);
  Write("plain/model.fst", latin_);
  Write("options/a.fst", latin_);
  Write("options/b.fst", greek_);
  // The names are in stored order, so b.fst reads the Greek input first and a.fst finishes in
  // Latin. For "12βατ" that gives бат, then bat, and the flag adds the space after 12.
  Write("options/fst_model_options.pb", Options({"a.fst", "b.fst"}, true));
  struct Case {
    std::string path;  // relative to the temporary directory
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"file/toy.bin", "шах мат", "shakh mat"},  // a file, whatever its name
      {"plain", "шах", "shakh"},                 // a directory with model.fst
      {"plain/model.fst", "шах", "shakh"},
      {"options", "12βατ", "12 bat"},  // two stages; a space after digits
  };
  for (const Case& c : cases) {
    // The map is left empty, so the model can only come from the path.
    std::unique_ptr<TranslitModelInterface> model = Create({(dir_.path() / c.path).string(), {}});
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->Load().ok()) << c.path;
    EXPECT_EQ(model->GetTransliteration(c.text), c.expected) << c.path;
  }
}

TEST_F(FstTranslitModelTest, LoadsFromTheFileMapAndKeepsTheHandle) {
  Write("fst_model_options.pb", Options({"missing.fst"}, true));  // ignored on this road
  auto handle = std::make_shared<StringFileHandle>(latin_);
  ResourceMap files = {{"model.fst", handle}};
  std::unique_ptr<TranslitModelInterface> model = Create({"", files});
  ASSERT_TRUE(model->Load().ok());
  // Drops this test's own map, which would otherwise hold a fourth reference and upset the count
  // below.
  files.clear();
  EXPECT_EQ(handle.use_count(), 3);  // this test, the configuration and the engine
  // No space follows the 12, since the file map brings no options with it.
  EXPECT_EQ(model->GetTransliteration("12шах"), "12shakh");
  EXPECT_THAT(model->GetTopKTransliterations("шах мат"),
              ElementsAre(Pair("shakh mat", 0.0f), Pair("shah mat", 1.0f)));
}

// The rule's target is in capitals to tell it apart from the model's own "mat". GetTransliteration
// applies the rule to its word and leaves шах to the model; the top-k call goes straight to the
// decoder and returns "mat".
TEST_F(FstTranslitModelTest, RapidResponseRulesComeFirstExceptInTopK) {
  TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source("мат");
  rule->set_target("MAT");
  std::unique_ptr<TranslitModelInterface> model = Create(
      {"", {{"model.fst", std::make_shared<StringFileHandle>(latin_)}}}, rules.SerializeAsString());
  ASSERT_TRUE(model->Load().ok());
  EXPECT_EQ(model->GetTransliteration("шах мат"), "shakh MAT");
  EXPECT_EQ(model->GetTopKTransliterations("мат").front().first, "mat");
}

TEST_F(FstTranslitModelTest, ReportsWhyAModelDoesNotLoad) {
  Write("empty_options/fst_model_options.pb", Options({}, true));
  // Each of these bytes has its continuation bit set, so the first field tag never ends and
  // parsing fails.
  Write("bad_options/fst_model_options.pb", "\xff\xff\xff");
  // \xc3 opens a two-byte UTF-8 sequence, but "(" cannot continue it, so the name is not valid
  // UTF-8 and the options are refused as unparsable.
  Write("utf8_options/fst_model_options.pb", Options({"\xc3(.fst"}, false));
  Write("empty_fst/model.fst", FstBytes(fst::StdVectorFst()));
  // The target of this name does exist, as the next line writes it, and is a good model. The
  // refusal therefore comes from the ".." and not from a missing file.
  Write("escaping_options/fst_model_options.pb", Options({"../file/toy.bin"}, false));
  Write("file/toy.bin", latin_);
  // The first stage is present and only the second is missing: one absent file fails the whole
  // cascade, and the message names that file.
  Write("lists_missing/fst_model_options.pb", Options({"a.fst", "gone.fst"}, false));
  Write("lists_missing/a.fst", latin_);
  const std::string root = dir_.path().string();
  struct Case {
    TranslitModelConfig config;
    absl::StatusCode code;
    std::string message_end;
  };
  // The decoder's message comes first and the engine's note follows after "; ", so matching the
  // end covers both. The first two rows expect the same path, as "model.fst" is appended to
  // "/missing" but not added again to "/missing/model.fst".
  const std::vector<Case> cases = {
      {{root + "/missing", {}},
       absl::StatusCode::kInternal,
       "Could not read FST file: " + root + "/missing/model.fst; Failed to load FST decoder"},
      {{root + "/missing/model.fst", {}},
       absl::StatusCode::kInternal,
       "Could not read FST file: " + root + "/missing/model.fst; Failed to load FST decoder"},
      {{root + "/empty_options", {}},
       absl::StatusCode::kUnavailable,
       "No FST models found in options!"},
      {{root + "/bad_options", {}}, absl::StatusCode::kInvalidArgument, "fst_model_options.pb"},
      {{root + "/utf8_options", {}}, absl::StatusCode::kInvalidArgument, "fst_model_options.pb"},
      {{root + "/escaping_options", {}},
       absl::StatusCode::kInvalidArgument,
       "outside the model directory: " + root + "/escaping_options/fst_model_options.pb"},
      {{root + "/empty_fst", {}},
       absl::StatusCode::kInternal,
       "Could not load empty FST.; Failed to load FST decoder"},
      {{root + "/lists_missing", {}},
       absl::StatusCode::kInternal,
       "Could not read FST file: " + root + "/lists_missing/gone.fst; Failed to load FST decoder"},
      {{"", {}}, absl::StatusCode::kInternal, "Failed to find resource: model.fst"},
      {{"", {{"model.fst", std::make_shared<StringFileHandle>("not an fst")}}},
       absl::StatusCode::kInternal,
       "Could not read FST input stream.; Failed to load FST decoder from the given input "
       "stream"},
      {{"", {{"model.fst", std::make_shared<StringFileHandle>(FstBytes(fst::StdVectorFst()))}}},
       absl::StatusCode::kInternal,
       "Could not load empty FST.; Failed to load FST decoder from the given input stream"},
  };
  for (const Case& c : cases) {
    speech::FstLogCapture quiet;
    std::unique_ptr<TranslitModelInterface> model = Create(c.config);
    const absl::Status status = model->Load();
    EXPECT_EQ(status.code(), c.code) << c.config.model_path << " " << status;
    // Only the end is compared, so text placed before it, such as a source location, does not
    // matter.
    EXPECT_THAT(std::string(status.message()), EndsWith(c.message_end)) << c.config.model_path;
    // The cast holds because Create asks for this very class by name. The null decoder shows that
    // a failed load publishes nothing.
    EXPECT_EQ(static_cast<FSTTranslitModel*>(model.get())->decoder(), nullptr);
  }
}

}  // namespace
}  // namespace api
}  // namespace translit
