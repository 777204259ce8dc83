// Helpers shared by the transliteration API and its engines.
#ifndef NLP_PLIMM_TRANSLIT_API_TRANSLIT_UTIL_H_
#define NLP_PLIMM_TRANSLIT_API_TRANSLIT_UTIL_H_

#include <initializer_list>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "util/status/status_util.h"

namespace translit {
namespace api {

using ::util::AnnotateStatus;
using ::util::RetCheckFailure;

// The non-empty pieces joined with exactly one "/" between two of them,
// whatever slashes they end or begin with ("/a/", "/b" -> "/a/b"); the
// first piece keeps its leading slashes and the last its trailing ones.
std::string JoinPath(std::initializer_list<absl::string_view> pieces);

// The letters of a romanization that are not in Latin script (nor marks or
// characters common to all scripts): letters its romanizer left unromanized
// ("서울" of "서울 seoul", "北" of "北jīng"). A romanization that holds any
// has failed on them. Ill-formed bytes count as no letter.
int UnromanizedLetters(absl::string_view romanized);

// What a caller is told of a romanization that the romanizer of `language`
// left letters in (UnromanizedLetters): "The romanizer of ko left 2 letters
// of the text unromanized."; empty when it left none. The engine's
// responses (transliteration_errors) and the romanize program say the same.
std::string UnromanizedLettersError(absl::string_view language, absl::string_view romanized);

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_TRANSLIT_UTIL_H_
