// Every example of the README, run as it is written there in a fresh home
// directory (so the default data roots start empty), in the order it is
// written: each command's standard output is what the README shows below
// it, and, as the README says of a normal run, nothing goes to standard
// error but the one warning it names. An example is an indented line "$ <command>"; the lines after it
// with the same indentation, up to the next command or the block's end, are
// its output. scripts/run runs with SKIP_SETUP=1, and build/ stands for
// this build's directory.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testing/command.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace {

struct Example {
  int line = 0;
  std::string command;
  std::string output;
};

// `err` without the lines of the one warning the README allows a normal
// run (a neural model's load).
std::string WithoutAllowedWarning(const std::string& err) {
  std::istringstream in(err);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("W", 0) == 0 &&
        line.find("] Option 'split_hierarchically' is ignored.") != std::string::npos) {
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

std::vector<Example> Examples(const std::string& readme) {
  std::vector<Example> examples;
  std::istringstream in(readme);
  std::string indent;  // of the current example; empty outside one
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const size_t text = line.find_first_not_of(' ');
    const bool command = text != std::string::npos && text >= 4 && line.compare(text, 2, "$ ") == 0;
    if (command) {
      indent = line.substr(0, text);
      examples.push_back({number, line.substr(text + 2), ""});
    } else if (!indent.empty() && text == indent.size()) {
      examples.back().output += line.substr(text) + "\n";
    } else {
      indent.clear();
    }
  }
  return examples;
}

// `text` as one word of a shell command.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `command` with each "build/" that starts a word or an option's value
// ("--model-dir=build/...") pointing into this build.
std::string InThisBuild(std::string command) {
  const std::string build = std::string(BUILD_DIR) + "/";
  for (size_t at = 0; (at = command.find("build/", at)) != std::string::npos;) {
    if (at == 0 || command[at - 1] == ' ' || command[at - 1] == '=') {
      command.replace(at, 6, build);
      at += build.size();
    } else {
      at += 6;
    }
  }
  return command;
}

TEST(ReadmeTest, EveryExamplePrintsWhatTheReadmeShows) {
  const std::vector<Example> examples = Examples(tools::ReadFile(SOURCE_DIR "/README.md"));
  ASSERT_FALSE(examples.empty()) << "no \"$ \" examples found in the README";
  tools::TempDir home("readme_test");
  for (const Example& example : examples) {
    SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
    const tools::CommandOutcome outcome = tools::RunCommand(
        "cd '" SOURCE_DIR "' && env -u TRANSLATION_APP_DATA -u TRANSLATION_APP_RESOURCES "
        "-u GLOG_minloglevel -u GLOG_v -u GLOG_vmodule -u DEMO_VARIANT HOME='" +
        home.path().string() + "' BUILD_DIR='" BUILD_DIR "' SKIP_SETUP=1 bash -c " +
        ShellQuoted(InThisBuild(example.command)));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, example.output);
    EXPECT_EQ(WithoutAllowedWarning(outcome.err), "");
  }
}

}  // namespace
