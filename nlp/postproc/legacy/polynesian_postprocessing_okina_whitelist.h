// Embedded lists of words that begin with an ʻokina (U+02BB).

#ifndef NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_OKINA_WHITELIST_H_
#define NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_OKINA_WHITELIST_H_

#include <set>

#include "absl/strings/string_view.h"

namespace nlp {
namespace legacy_postproc {

// Words separated by spaces and line feeds.
extern const char kHawaiianOkinaInitialWords[];
extern const char kSamoanOkinaInitialWords[];

// A new set of the words of the zero-terminated text (pieces that are
// empty or white space skipped); the views point into the text.
std::set<absl::string_view>* InitializeWhitelist(const char* text);

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POLYNESIAN_POSTPROCESSING_OKINA_WHITELIST_H_
