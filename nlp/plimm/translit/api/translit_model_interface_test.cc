/*
 * Exercises the base class that cuts text into pieces for an engine, and the registry that makes
 * engines by name. A recording engine wraps each piece it is asked for in angle brackets, so the
 * output tells its answers from those of rapid-response rules, and its log shows the order of the
 * calls. A model must be loaded before it transliterates, since Load is where bad rules are
 * reported. The registry tests share one process-wide registry: an engine registered at namespace
 * scope is looked up, repeated and swapped, and scoped registrations undo themselves when they
 * end.
 */
#include "nlp/plimm/translit/api/translit_model_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// Answers each piece in angle brackets and records what it was asked.
class RecordingModel : public TranslitModelInterface {
 public:
  // With accepts_whole_text set and no rules, the base hands over the text uncut; with the default
  // it cuts the text first.
  RecordingModel(absl::string_view language, const TranslitModelConfig& config,
                 absl::string_view rapid_response, int top_k, absl::string_view service,
                 bool accepts_whole_text = false)
      : TranslitModelInterface(language, config, rapid_response, top_k, service,
                               accepts_whole_text) {}

  std::string ApplyModel(absl::string_view piece) const override {
    calls.emplace_back(piece);
    return absl::StrCat("<", piece, ">");
  }

  // These open up fields of the base so that tests can see what a creator passed on.
  const std::string& language() const { return language_; }
  const TranslitModelConfig& config() const { return config_; }
  const std::string& service() const { return service_; }

  // Mutable because ApplyModel is const. It holds copies, since a piece is only a view of text
  // owned elsewhere.
  mutable std::vector<std::string> calls;
};

// Serializes the pairs in the order given and keeps repeated sources, which a map would lose; the
// test of a source given twice depends on that.
std::string Rules(const std::vector<std::pair<std::string, std::string>>& rules) {
  TransliterateRapidResponseRules message;
  for (const auto& [source, target] : rules) {
    TransliterateRapidResponseRule* rule = message.add_rule();
    rule->set_source(source);
    rule->set_target(target);
  }
  return message.SerializeAsString();
}

// Text is cut at each space and newline, the separators are kept, and empty pieces count: "  x"
// has the pieces "", "" and "x" and gives "<> <> <x>". A rule answers only a piece it equals as a
// whole, so with ab -> AB the text "ab abc ab" asks the engine for "abc" alone.
TEST(TranslitModelInterfaceTest, PiecesAndRules) {
  const std::string ab = Rules({{"ab", "AB"}});
  const struct {
    const char* what;
    // Passed as accepts_whole_text. It matters only while `rules` is empty: any rule bytes force
    // the cutting, even bytes that yield no rule, because rules are matched against pieces.
    bool whole;
    std::string rules;
    std::string text;
    std::string output;
    // The pieces that must reach ApplyModel, in order. Pieces answered by a rule are absent, so
    // "ab" with a rule for it expects no call.
    std::vector<std::string> calls;
  } cases[] = {
      {"whole text without rules", true, "", "a b\nc", "<a b\nc>", {"a b\nc"}},
      {"whole text with rules", true, ab, "a b\nc", "<a> <b>\n<c>", {"a", "b", "c"}},
      {"empty pieces", false, "", "  x", "<> <> <x>", {"", "", "x"}},
      {"separators at both ends", false, "", "\nx ", "<>\n<x> <>", {"", "x", ""}},
      {"a tab does not separate", false, "", "a\tb", "<a\tb>", {"a\tb"}},
      {"nor a carriage return", false, "", "a\r\nb", "<a\r>\n<b>", {"a\r", "b"}},
      {"empty text", false, "", "", "<>", {""}},
      {"whole pieces only", false, ab, "ab abc ab", "AB <abc> AB", {"abc"}},
      {"a rule for the first piece", true, ab, "ab cd", "AB <cd>", {"cd"}},
      {"not for the whole text", true, ab, "ab", "AB", {}},
      {"a rule for empty pieces", false, Rules({{"", "_"}}), " a  ", "_ <a> _ _", {"a"}},
      {"rules that hold no rule still split", true, std::string("\x10\x01", 2), "a b",
       "<a> <b>", {"a", "b"}},
  };
  for (const auto& c : cases) {
    // The rows share the checks below, so a failure needs the row's name to be traced.
    SCOPED_TRACE(c.what);
    // A new model for each row, so that `calls` starts empty.
    RecordingModel model("xx", {}, c.rules, 1, "", c.whole);
    ASSERT_TRUE(model.Load().ok());
    EXPECT_EQ(model.GetTransliteration(c.text), c.output);
    EXPECT_THAT(model.calls, ElementsAreArray(c.calls));
  }
}

// The text has 400000 bytes in 200001 pieces. Copying the remaining text after each piece would
// move about 40 GB, so a cutter has to walk the text once.
TEST(TranslitModelInterfaceTest, LongTextsAreCutInOnePass) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 200000; ++i) {
    // One digit per word, with a newline after every seventh: the text starts "0\n1 2 " and the
    // expected output "<0>\n<1> <2> ".
    const std::string word = std::to_string(i % 10);
    absl::StrAppend(&text, word, i % 7 == 0 ? "\n" : " ");
    absl::StrAppend(&expected, "<", word, ">", i % 7 == 0 ? "\n" : " ");
  }
  expected += "<>";  // after the trailing separator
  RecordingModel model("xx", {}, "", 1, "");
  ASSERT_TRUE(model.Load().ok());
  EXPECT_EQ(model.GetTransliteration(text), expected);
  // 200000 words and the empty piece after the last separator.
  EXPECT_EQ(model.calls.size(), 200001u);
}

// Bad rules do not stop the construction of a model; they surface as an internal error from Load.
// A repeated source is refused even when both rules have the same target, as the two "ab" -> "1"
// rules show.
TEST(TranslitModelInterfaceTest, BadRulesFailTheLoad) {
  const struct {
    const char* what;
    std::string rules;
    const char* ending;
  } cases[] = {
      {"bytes that do not parse", "\xff\xff", "Failed to parse rapid response rules proto"},
      {"a source that is not UTF-8", Rules({{"a\xff", "b"}}),
       "Failed to parse rapid response rules proto"},
      {"a target that is not UTF-8", Rules({{"a", "\xc3"}}),
       "Failed to parse rapid response rules proto"},
      {"a source given twice", Rules({{"x", "y"}, {"ab", "1"}, {"ab", "1"}}),
       "Duplication of source: ab"},
  };
  for (const auto& c : cases) {
    RecordingModel model("xx", {}, c.rules, 1, "");
    const absl::Status status = model.Load();
    EXPECT_EQ(status.code(), absl::StatusCode::kInternal) << c.what;
    // Only the start, the source file and the end of the message are compared, so the line number
    // and the condition text in between may change.
    EXPECT_THAT(std::string(status.message()),
                AllOf(StartsWith("RET_CHECK failure ("), HasSubstr("translit_rapid_response.cc:")))
        << c.what;
    EXPECT_THAT(std::string(status.message()), EndsWith(c.ending)) << c.what;
  }
}

TEST(TranslitModelInterfaceTest, TopKAndInfo) {
  RecordingModel model("xx", {}, Rules({{"a", "A"}}), 1, "");
  ASSERT_TRUE(model.Load().ok());
  // The base offers a single candidate with score 0, built like GetTransliteration: the rule
  // answers "a" and the engine "b".
  EXPECT_THAT(model.GetTopKTransliterations("a b"), ElementsAre(Pair("A <b>", 0.0f)));
  EXPECT_EQ(model.Info(), "Model with top_k=1");
  // This model is never loaded, so Info must not depend on Load.
  EXPECT_EQ(RecordingModel("xx", {}, "", 7, "").Info(), "Model with top_k=7");
  // Filled beforehand to show that a piece without a rule leaves the output untouched.
  std::string out = "kept";
  EXPECT_FALSE(model.ApplyRapidResponse("b", &out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(model.ApplyRapidResponse("a", &out));
  EXPECT_EQ(out, "A");
}

TEST(TranslitModelInterfaceTest, GetFilePath) {
  tools::TempDir temp("translit_file_path");
  const std::string dir = temp.path().string();
  tools::WriteFile(temp.path() / "model.fst", "fst");
  tools::WriteFile(temp.path() / "other.bin", "x");

  const struct {
    std::string model_path;
    const char* file_name;
    std::string path;
  } found[] = {
      {dir + "/other.bin", "model.fst", dir + "/other.bin"},  // a file is the model
      {dir, "model.fst", dir + "/model.fst"},
      {dir + "/", "/model.fst", dir + "/model.fst"},
      {"file://" + dir, "model.fst", "file://" + dir + "/model.fst"},
  };
  for (const auto& c : found) {
    absl::StatusOr<std::string> path = TranslitModelInterface::GetFilePath(c.model_path, c.file_name);
    ASSERT_TRUE(path.ok()) << c.model_path << ": " << path.status();
    EXPECT_EQ(*path, c.path);
  }

  // One directory that exists without the file and one that does not exist at all; both must give
  // the same kind of error.
  for (const std::string& model_path : {dir, dir + "/missing"}) {
    absl::StatusOr<std::string> path = TranslitModelInterface::GetFilePath(model_path, "data.bin");
    // The expected code and message come from the same existence check at run time, so the test
    // does not depend on the file system's wording, only on the hint added after it.
    const absl::Status expected =
        translating::offline::vaultra::FileUtils::GetInstance().Exists(model_path + "/data.bin");
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(path.status().code(), expected.code());
    EXPECT_EQ(path.status().message(),
              absl::StrCat(expected.message(), "; Couldn't access model file from: '", model_path,
                           "'. This path should either be a model file or a directory "
                           "containing the file 'data.bin'."));
  }
}

// ------------------------------------------------------------------ registry

class RegisteredTestModel : public RecordingModel {
 public:
  // Takes just the five arguments a creator is given, so accepts_whole_text stays false.
  RegisteredTestModel(absl::string_view language, const TranslitModelConfig& config,
                      absl::string_view rapid_response, int top_k, absl::string_view service)
      : RecordingModel(language, config, rapid_response, top_k, service) {}
};
// The engine is registered under its class name, which the tests below look up as a string.
REGISTER_TRANSLIT_MODEL(RegisteredTestModel);

// Marks the language with "other " so that a test can tell which creator made an engine: "hi"
// comes from RegisteredTestModel, "other hi" from here.
std::unique_ptr<TranslitModelInterface> MakeRecording(absl::string_view language,
                                                      const TranslitModelConfig& config,
                                                      absl::string_view rapid_response,
                                                      int top_k, absl::string_view service) {
  return std::make_unique<RecordingModel>(absl::StrCat("other ", language), config,
                                          rapid_response, top_k, service);
}

// The language the engine registered under `name` is made with, or "none".
std::string CreatedLanguage(absl::string_view name) {
  std::unique_ptr<TranslitModelInterface> engine =
      TranslitModelInterfaceRegisterer::CreateByName(name, "hi", {}, "", 1, "s");
  // The cast holds only for names whose creators make a RecordingModel, so pass no other engine's
  // name.
  return engine == nullptr ? "none" : static_cast<RecordingModel&>(*engine).language();
}

TEST(TranslitModelRegistryTest, EnginesAreCreatedByName) {
  EXPECT_TRUE(TranslitModelInterfaceRegisterer::IsRegistered("RegisteredTestModel"));
  EXPECT_THAT(TranslitModelInterfaceRegisterer::RegisteredNames(),
              ::testing::Contains("RegisteredTestModel"));
  TranslitModelConfig config;
  config.model_path = "/models/hi";
  // The language, path and service all differ, so arguments passed on in the wrong order would
  // show below.
  std::unique_ptr<TranslitModelInterface> engine = TranslitModelInterfaceRegisterer::CreateByName(
      "RegisteredTestModel", "hi", config, "", 3, "translate_ondevice");
  ASSERT_NE(engine, nullptr);
  const auto& model = static_cast<RecordingModel&>(*engine);
  EXPECT_EQ(model.language(), "hi");
  EXPECT_EQ(model.config().model_path, "/models/hi");
  EXPECT_EQ(model.service(), "translate_ondevice");
  EXPECT_EQ(model.Info(), "Model with top_k=3");

  // Unknown names are found missing, not fatal.
  EXPECT_FALSE(TranslitModelInterfaceRegisterer::IsRegistered("NoSuchTranslitModel"));
  EXPECT_EQ(CreatedLanguage("NoSuchTranslitModel"), "none");
}

TEST(TranslitModelRegistryTest, ARepeatedNameKeepsItsFirstEngine) {
  // Must exist before the repeated registrations, whose errors it collects.
  tools::LogCapture log;
  // Again from the same file: silently dropped.
  TranslitModelInterfaceRegisterer again("RegisteredTestModel", &MakeRecording, __FILE__);
  EXPECT_EQ(CreatedLanguage("RegisteredTestModel"), "hi");
  // Checked before the next registration, which does log an error.
  EXPECT_TRUE(log.Texts(google::GLOG_ERROR).empty());

  // From another file: dropped too, with an error naming both files.
  TranslitModelInterfaceRegisterer other("RegisteredTestModel", &MakeRecording, "elsewhere.cc");
  EXPECT_EQ(CreatedLanguage("RegisteredTestModel"), "hi");
  EXPECT_THAT(log.Texts(google::GLOG_ERROR),
              ElementsAre(AllOf(HasSubstr("\"RegisteredTestModel\""), HasSubstr(__FILE__),
                                HasSubstr("elsewhere.cc"))));
}

TEST(TranslitModelRegistryTest, ScopedRegistrationsComeAndGo) {
  {
    // Unlike an ordinary repeated registration, a scoped one replaces the creator of a name
    // already taken.
    TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting swap("RegisteredTestModel",
                                                                        &MakeRecording);
    EXPECT_EQ(CreatedLanguage("RegisteredTestModel"), "other hi");
    TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting added("ScopedTestModel",
                                                                         &MakeRecording);
    EXPECT_EQ(CreatedLanguage("ScopedTestModel"), "other hi");
  }
  // Leaving the block brings back the earlier creator of a swapped name and removes a name that
  // was new.
  EXPECT_EQ(CreatedLanguage("RegisteredTestModel"), "hi");
  EXPECT_FALSE(TranslitModelInterfaceRegisterer::IsRegistered("ScopedTestModel"));

  // A creator that makes nothing gives no engine.
  TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting empty(
      "EmptyTestModel",
      [](absl::string_view, const TranslitModelConfig&, absl::string_view, int,
         absl::string_view) { return std::unique_ptr<TranslitModelInterface>(); });
  EXPECT_EQ(CreatedLanguage("EmptyTestModel"), "none");
}

}  // namespace
}  // namespace api
}  // namespace translit
