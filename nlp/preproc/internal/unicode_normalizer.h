// Folds the many Unicode forms of one text to one, for use as a lookup key
// (never shown to a user as such): Japanese kana with separate voicing marks
// are composed; compatibility characters (presentation forms, fullwidth and
// halfwidth forms, mathematical letters), native digits and native
// punctuation become their plain equivalents; marks without meaning for
// matching (diacritics, vowel marks, joiners) are dropped.
//
// Two passes over the code points: first pairs of characters through the
// two-character map (voiced kana, halfwidth kana with their marks, two
// Ethiopic wordspaces), then every character through the one-character map.
// A replacement made by the first pass is only looked up in the second, and
// one made by the second is not looked up again.
//
// Never fails: every byte that starts no valid UTF-8 sequence becomes
// U+FFFD, which then passes through unchanged. The tables are built once,
// on first use, and only read afterwards; any number of threads may call.

#ifndef NLP_PREPROC_INTERNAL_UNICODE_NORMALIZER_H_
#define NLP_PREPROC_INTERNAL_UNICODE_NORMALIZER_H_

#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "util/utf8/unilib.h"

namespace nlp {

class UnicodeNormalizer {
 public:
  using CharMap = absl::flat_hash_map<char32, std::string>;
  using TwoCharMap = absl::flat_hash_map<std::string, std::string>;

  static std::string NormalizeString(absl::string_view s);

  // The one-character map (code point to replacement; an empty replacement
  // deletes the character) and the two-character map (a string of exactly
  // two characters to its replacement).
  static const CharMap& GetMap();
  static const TwoCharMap& GetTwoCharMap();
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_UNICODE_NORMALIZER_H_
