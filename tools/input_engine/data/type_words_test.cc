// The type_words program as a person runs it over the data sets this build
// made: one line a word with its first candidates and the next words, from
// arguments or standard input, its usage on --help and clear refusals.
#include <string>

#include "gtest/gtest.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"
#include "tools/testing/command.h"
#include "tools/testing/temp_dir.h"

// Its own namespace: the folder's tests build as one unit.
namespace i18n_input::engine::hmm::data_sets::type_words {
namespace {

using tools::CommandOutcome;

// Runs type_words with `arguments` (shell words) and `input` on standard
// input.
CommandOutcome TypeWords(const std::string& arguments, const std::string& input = "") {
  return tools::RunCommand("env -u GLOG_minloglevel -u GLOG_v " TYPE_WORDS_PATH " " + arguments,
                           input);
}

std::string DataDir(const std::string& engine) { return "--data-dir='" + EngineDir(engine) + "'"; }

TEST(TypeWordsTest, OneLineAWord) {
  const struct {
    std::string arguments;
    const char* input;
    const char* out;
  } kCases[] = {
      // A completion, a correction, a word typed right (the corrections are
      // other words) and what follows each.
      {DataDir(kEnglishEngine) + " becau teh thank", "",
       "becau: because, beau, beat | because: of, he, you\n"
       "teh: the, ten, she | the: king, children, son\n"
       "thank: thanks, think, thanksgiving | thank: you, God, my\n"},
      // Lines of standard input without WORD arguments; the folder may end
      // with a slash.
      // A word typed without its accent.
      {DataDir(kSpanishEngine) + "/", "gracia\ncsaa\ntambien\n",
       "gracia: gracias, grecia, tracia | gracia: de, en, y\n"
       "csaa: casa, cada, esta | casa: de, del, en\n"
       "tambien: también, cambien | tambien: la, es, lo\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = TypeWords(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    // A normal run logs nothing.
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(TypeWordsTest, UsageAndRefusals) {
  tools::TempDir empty("type_words_test");
  const struct {
    std::string arguments;
    int status;
    const char* out;  // a piece of standard output
    const char* err;  // a piece of standard error
  } kCases[] = {
      {"--help", 0, "usage: type_words --data-dir=DIR [WORD...]", ""},
      {"becau", 2, "", "usage: type_words"},
      {"--data=x becau", 2, "", "type_words: unknown option --data=x"},
      {"--data-dir='" + empty.path().string() + "' becau", 1, "",
       "type_words: no data set in "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = TypeWords(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets::type_words
