// The romanize program as a person runs it: each language romanized by the
// engine the built-in configuration selects for it, with the model files the
// build puts beside the program, its usage on --help and clear refusals.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs romanize with `arguments` (shell words) and `input` on standard input.
Outcome Romanize(const std::string& arguments, const std::string& input = "") {
  tools::TempDir dir("romanize_test");
  tools::WriteFile(dir.path() / "in", input);
  const std::string command = "env -u GLOG_minloglevel -u GLOG_v " ROMANIZE_PATH " " + arguments +
                              " < '" + (dir.path() / "in").string() + "' > '" +
                              (dir.path() / "out").string() + "' 2> '" +
                              (dir.path() / "err").string() + "'";
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = tools::ReadFile(dir.path() / "out");
  outcome.err = tools::ReadFile(dir.path() / "err");
  return outcome;
}

TEST(RomanizeTest, EachLanguageGoesToItsConfiguredEngine) {
  const struct {
    const char* arguments;
    const char* input;
    const char* romanized;
  } kCases[] = {
      // The Japanese engine reads the kanji as Japanese, not as Chinese.
      {"ja 東京都に行きました", "", "toukyoutoniikimasita\n"},
      // A finite-state model, through the engine's module.
      {"hi नमस्ते", "", "namaste\n"},
      // The ICU rules: a romanization the configuration does not list.
      {"ru Привет 'Доброе утро'", "", "Privet\nDobroye utro\n"},
      // Lines of standard input without TEXT arguments.
      {"ru", "Привет\nмир\n", "Privet\nmir\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Romanize(c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.romanized);
    // A normal run logs nothing.
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(RomanizeTest, UsageAndRefusals) {
  tools::TempDir empty("romanize_test_models");
  const struct {
    std::string arguments;
    int status;
    const char* out;  // a piece of standard output
    const char* err;  // a piece of standard error
  } kCases[] = {
      {"--help", 0, "usage: romanize [--model-dir=DIR] LANGUAGE [TEXT...]", ""},
      {"", 2, "", "usage: romanize"},
      {"--modeldir=x ja", 2, "", "romanize: unknown option --modeldir=x"},
      // Configured for an engine this program does not carry yet.
      {"ko 안녕", 1, "",
       "romanize: no romanizer for 'ko': Transliteration model: 'HMMTranslitModel' is not "
       "supported."},
      {"en hello", 1, "", "romanize: no romanizer for 'en': Translit tag 'en' is not configured."},
      // A finite-state romanizer without a model beside the program.
      {"el Καλημέρα", 1, "", "romanize: the romanizer of 'el' reads model files: none at "},
      // A model directory without the model.
      {"--model-dir='" + empty.path().string() + "' ja 東京", 1, "", "romanize: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Romanize(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
