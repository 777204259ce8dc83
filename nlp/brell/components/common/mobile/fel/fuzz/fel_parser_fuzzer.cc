// Fuzzes the feature-extraction language parser and its text form: any text
// parses or fails with a message, and a parsed tree prints.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nlp/brell/components/common/mobile/fel/fel_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlp_brell::mobile::FeatureExtractorDescriptor descriptor;
  if (nlp_brell::mobile::FELParser().Parse(text, &descriptor)) {
    std::string printed;
    nlp_brell::mobile::ToFEL(descriptor, &printed);
  }
  return 0;
}
