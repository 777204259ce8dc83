#include "util/logging/command_line.h"

#include <cstdlib>

#include <glog/logging.h>

namespace util_logging {

void InitCommandLineLogging(const char* argv0) {
  google::InitGoogleLogging(argv0);
  FLAGS_logtostderr = true;
  // glog has read its GLOG_* variables into its flags by now.
  const char* minloglevel = std::getenv("GLOG_minloglevel");
  const bool asked_for_level = minloglevel != nullptr && *minloglevel != '\0';
  const bool verbose = FLAGS_v > 0 || !FLAGS_vmodule.empty();
  if (!asked_for_level && !verbose) FLAGS_minloglevel = google::GLOG_WARNING;
}

}  // namespace util_logging
