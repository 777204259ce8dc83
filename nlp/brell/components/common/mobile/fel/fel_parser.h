// Parser of the feature-extraction language (FEL).
//
// A text is a sequence of features; a feature is
//   type [ "(" parameter { "," parameter } ")" ] [ ":" name ]
//        [ "{" feature* "}" | "." feature ]
// where a parameter is a number (the positional argument) or
// name "=" value (a name, number or quoted string). "#" starts a comment
// that runs to the end of the line. a.b.c is the tree a { b { c } }.

#ifndef NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEL_PARSER_H_
#define NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEL_PARSER_H_

#include <string>

#include "nlp/brell/components/common/mobile/fel/feature_descriptors.h"

namespace nlp_brell {
namespace mobile {

class FELParser {
 public:
  // Appends the features of `source` to `result`. On the first error logs
  // it with its line, position and the text up to the offending item, and
  // returns false.
  bool Parse(const std::string& source, FeatureExtractorDescriptor* result);

 private:
  enum ItemTypes { END = 0, NAME = -1, NUMBER = -2, STRING = -3 };

  void Initialize(const std::string& source);
  // The byte at the current position; outside the text logs
  // "Unsafe char read" and gives 0.
  char CurrentChar() const;
  bool AtEnd() const { return current_ >= source_.size(); }
  void Next();
  bool NextItem();
  bool ParseFeature(FeatureFunctionDescriptor* result);
  bool ParseParameter(FeatureFunctionDescriptor* result);
  void ReportError(const std::string& message);

  std::string source_;
  size_t current_ = 0;
  int line_number_ = 1;
  size_t line_start_ = 0;
  size_t item_start_ = 0;
  int item_line_number_ = 1;
  int item_type_ = END;
  std::string item_text_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_COMMON_MOBILE_FEL_FEL_PARSER_H_
