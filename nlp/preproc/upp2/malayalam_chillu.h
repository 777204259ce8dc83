// Malayalam chillu letters written in the older three-character form
// (consonant, virama, zero-width joiner) rewritten into the atomic chillu
// characters U+0D7A..U+0D7E, with an offset record kept up to date so that
// positions in the rewritten text can be carried back to the input.
#ifndef NLP_PREPROC_UPP2_MALAYALAM_CHILLU_H_
#define NLP_PREPROC_UPP2_MALAYALAM_CHILLU_H_

#include <string>

#include "absl/strings/string_view.h"
#include "utf8_normalization/offset_map.h"

namespace nlp {

// Rewrites `text` in place; `offsets` may be null. The text must be
// structurally valid UTF-8 (a programming error otherwise: callers make it
// valid first).
void NormalizeMalayalamChilluEncoding(std::string* text, OffsetMap* offsets);

// Replaces every occurrence of `pattern` (not empty) in `text`, left to
// right, resuming after each one. With `offsets`, the edits of the pass (a
// kept run before each occurrence, the replacement inserted, the occurrence
// deleted, the rest kept) are composed onto it. Nothing changes when the
// pattern does not occur.
void GlobalReplaceWithOffsetMap(absl::string_view pattern,
                                absl::string_view replacement,
                                std::string* text, OffsetMap* offsets);

}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_MALAYALAM_CHILLU_H_
