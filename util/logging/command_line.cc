/*
 * Sets up glog for command-line programs and repairs ill-formed UTF-8 in the text they are given.
 * The two functions share no state.
 */
#include "util/logging/command_line.h"

#include <cstdlib>

#include <glog/logging.h>

#include "util/utf8/unilib.h"

namespace util_logging {

void InitCommandLineLogging(const char* argv0) {
  google::InitGoogleLogging(argv0);
  // Set after the initialisation, so it overrides what the environment chose.
  FLAGS_logtostderr = true;
  // glog has read its GLOG_* variables into its flags by now.
  const char* minloglevel = std::getenv("GLOG_minloglevel");
  const bool asked_for_level = minloglevel != nullptr && *minloglevel != '\0';
  const bool verbose = FLAGS_v > 0 || !FLAGS_vmodule.empty();
  if (!asked_for_level && !verbose) FLAGS_minloglevel = google::GLOG_WARNING;
}

std::string WellFormedText(absl::string_view program, absl::string_view where,
                           absl::string_view text, std::ostream& warnings) {
  int replaced = 0;
  std::string out;
  if (UniLib::IsStructurallyValid(text)) {
    out.assign(text.data(), text.size());
  } else {
    const absl::string_view kReplacement("\xEF\xBF\xBD", 3);  // U+FFFD
    for (size_t pos = 0; pos < text.size();) {
      char32 c = 0;
      // The loop moves on by n, so it relies on n being at least 1.
      const int n =
          UniLib::DecodeStrict(text.data() + pos, static_cast<int>(text.size() - pos), &c);
      const absl::string_view character = text.substr(pos, n);
      // A maximal ill-formed subpart decodes as U+FFFD too, in other bytes.
      if (c == UniLib::kReplacementChar && character != kReplacement) {
        out.append(kReplacement.data(), kReplacement.size());
        ++replaced;
      } else {
        out.append(character.data(), character.size());
      }
      pos += n;
    }
  }
  if (replaced > 0) {
    warnings << program << ": warning: " << where << " is not valid UTF-8: " << replaced
             << (replaced == 1 ? " byte sequence" : " byte sequences")
             << " replaced by U+FFFD\n";
  }
  return out;
}

}  // namespace util_logging
