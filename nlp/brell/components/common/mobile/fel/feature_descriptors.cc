/*
 * Writes trees of feature functions as text: ToFELFunction writes one function, ToFEL follows what
 * is nested below it, and the DebugString methods return the result. The writers append, so
 * earlier content of the output stays.
 */
#include "nlp/brell/components/common/mobile/fel/feature_descriptors.h"

#include "nlp/brell/components/common/mobile/lite_strings.h"

namespace nlp_brell {
namespace mobile {

void ToFELFunction(const FeatureFunctionDescriptor& function,
                   std::string* output) {
  LiteStrAppend(output, function.type());
  // An argument of 0 is left out, and without parameters the parentheses go too: "offset" with -1
  // gives "offset(-1)", "word-byte" with 0 just "word-byte".
  if (function.argument() == 0 && function.parameter_size() == 0) return;
  LiteStrAppend(output, "(");
  bool first = true;
  if (function.argument() != 0) {
    LiteStrAppend(output, std::to_string(function.argument()));
    first = false;
  }
  for (int i = 0; i < function.parameter_size(); ++i) {
    if (!first) LiteStrAppend(output, ",");
    first = false;
    const Parameter& parameter = function.parameter(i);
    LiteStrAppend(output, parameter.name(), "=\"", parameter.value(), "\"");
  }
  LiteStrAppend(output, ")");
}

void ToFEL(const FeatureFunctionDescriptor& function, std::string* output) {
  ToFELFunction(function, output);
  const FeatureFunctionDescriptor* current = &function;
  // A chain of single children is joined with dots, as in "offset(-1).capitalization". The first
  // function with several children ends the chain, and they go into braces, each written
  // recursively.
  while (current->feature_size() == 1) {
    current = &current->feature(0);
    LiteStrAppend(output, ".");
    ToFELFunction(*current, output);
  }
  if (current->feature_size() > 1) {
    LiteStrAppend(output, " { ");
    for (int i = 0; i < current->feature_size(); ++i) {
      if (i > 0) LiteStrAppend(output, " ");
      ToFEL(current->feature(i), output);
    }
    LiteStrAppend(output, " } ");
  }
}

void ToFEL(const FeatureExtractorDescriptor& extractor, std::string* output) {
  for (int i = 0; i < extractor.feature_size(); ++i) {
    ToFEL(extractor.feature(i), output);
    LiteStrAppend(output, "\n");
  }
}

std::string FeatureFunctionDescriptor::DebugString() const {
  std::string text;
  ToFEL(*this, &text);
  return text;
}

std::string FeatureExtractorDescriptor::DebugString() const {
  std::string text;
  ToFEL(*this, &text);
  return text;
}

}  // namespace mobile
}  // namespace nlp_brell
