#include "tools/testing/command.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace tools {

CommandOutcome RunCommand(const std::string& command, const std::string& input) {
  TempDir dir("command");
  WriteFile(dir.path() / "in", input);
  // The command runs in a subshell of its own, so that its redirections,
  // variables and `cd` stay inside.
  const std::string line = "( " + command + " ) < '" + (dir.path() / "in").string() + "' > '" +
                           (dir.path() / "out").string() + "' 2> '" +
                           (dir.path() / "err").string() + "'";
  const int status = std::system(line.c_str());
  CommandOutcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadFile(dir.path() / "out");
  outcome.err = ReadFile(dir.path() / "err");
  return outcome;
}

}  // namespace tools
