// Helpers shared by the transliteration API and its engines.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_UTIL_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_UTIL_H_

#include <initializer_list>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace translit {
namespace api {

// `status` with `context` added: same code, the message followed by "; "
// and the context, or the context alone when the message is empty. OK stays
// OK.
absl::Status AnnotateStatus(const absl::Status& status, absl::string_view context);

// The internal error of a failed check: "RET_CHECK failure (" file ":" line
// ") " condition " " explanation.
absl::Status RetCheckFailure(absl::string_view file, int line, absl::string_view condition,
                             absl::string_view explanation);

// The non-empty pieces joined with exactly one "/" between two of them,
// whatever slashes they end or begin with ("/a/", "/b" -> "/a/b"); the
// first piece keeps its leading slashes and the last its trailing ones.
std::string JoinPath(std::initializer_list<absl::string_view> pieces);

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_UTIL_H_
