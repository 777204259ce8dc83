// The romanize program as a person runs it: each language romanized by the
// engine the built-in configuration selects for it, with the model files the
// build puts beside the program, its usage on --help and clear refusals.
#include <string>

#include <gtest/gtest.h>

#include "tools/testing/command.h"
#include "tools/testing/temp_dir.h"

namespace {

using tools::CommandOutcome;

// Runs romanize with `arguments` (shell words) and `input` on standard input.
CommandOutcome Romanize(const std::string& arguments, const std::string& input = "") {
  return tools::RunCommand("env -u GLOG_minloglevel -u GLOG_v " ROMANIZE_PATH " " + arguments,
                           input);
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
      // The HMM decoder over the Korean and Chinese data sets the build
      // makes.
      {"ko 한국어", "", "hangugeo\n"},
      {"zh 银行", "", "yínháng\n"},
      // The ICU rules: a romanization the configuration does not list.
      {"ru Привет 'Доброе утро'", "", "Privet\nDobroye utro\n"},
      // Lines of standard input without TEXT arguments.
      {"ru", "Привет\nмир\n", "Privet\nmir\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments, c.input);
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
      // The HMM romanizer without its model where it is told to look.
      {"--model-dir='" + empty.path().string() + "/none' ko 안녕", 1, "",
       "romanize: the romanizer of 'ko' reads model files: none at "},
      {"en hello", 1, "", "romanize: no romanizer for 'en': Translit tag 'en' is not configured."},
      // A finite-state romanizer without a model beside the program.
      {"el Καλημέρα", 1, "", "romanize: the romanizer of 'el' reads model files: none at "},
      // A model directory without the model.
      {"--model-dir='" + empty.path().string() + "' ja 東京", 1, "", "romanize: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome outcome = Romanize(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
