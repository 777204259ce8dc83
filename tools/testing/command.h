// Shell commands run by tests of whole programs and scripts.
#ifndef TOOLS_TESTING_COMMAND_H_
#define TOOLS_TESTING_COMMAND_H_

#include <string>

namespace tools {

struct CommandOutcome {
  int status = -1;  // the exit status; -1 when the command did not exit
  std::string out;  // what it wrote to standard output
  std::string err;  // and to standard error
};

// Runs `command` with the shell (`sh -c`), `input` on its standard input.
CommandOutcome RunCommand(const std::string& command, const std::string& input = "");

}  // namespace tools

#endif  // TOOLS_TESTING_COMMAND_H_
