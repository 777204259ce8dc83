// Runs a to-do of registered preprocessing components over a text and
// prints the surface text of the result, one line:
//
//   run_todo SPEC_LIST TODO TEXT
//
// Exit status 0 with "surface: <text>", or 1 with the failing status. Used
// by a ctest to check that component registrations survive linking into a
// final program.
#include <iostream>
#include <string>
#include <vector>

#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: run_todo SPEC_LIST TODO TEXT\n";
    return 2;
  }
  nlp::ExtendedPreprocSpec spec;
  spec.preproc_spec = argv[1];
  auto preprocessor = nlp::ExtendedPreprocessor::Create(spec, false);
  if (!preprocessor.ok()) {
    std::cout << "error: " << preprocessor.status() << "\n";
    return 1;
  }
  std::vector<nlp::Segment> segments;
  const absl::Status status = (*preprocessor)->PreprocessUsingText(
      nlp::ExtendedPreprocOptions(), argv[2], argv[3], &segments);
  if (!status.ok()) {
    std::cout << "error: " << status << "\n";
    return 1;
  }
  std::cout << "surface: " << nlp::PreprocUtilities::GetSurfaceText(segments)
            << "\n";
  return 0;
}
