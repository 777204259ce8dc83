// One-line text forms of segments, tokens and their annotations for log
// and error messages (the lite messages carry no printer of their own):
//   raw: "a" surface: "a" annotations { type: META_TOKEN }
// Strings are quoted with C escapes; fields appear in field-number order
// and only when set.
#ifndef NLP_COMMON_SEGMENT_DEBUG_STRING_H_
#define NLP_COMMON_SEGMENT_DEBUG_STRING_H_

#include <string>

#include "nlp/common/segment.pb.h"

namespace nlp {

std::string DebugString(const TokenAnnotation& annotation);
std::string DebugString(const Token& token);
std::string DebugString(const SegmentAnnotation& annotation);
std::string DebugString(const Segment& segment);

}  // namespace nlp

#endif  // NLP_COMMON_SEGMENT_DEBUG_STRING_H_
