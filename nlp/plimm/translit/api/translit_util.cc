/*
 * Joins path pieces, and counts the letters a romanizer left in another script to word an error
 * about them.
 */
#include "nlp/plimm/translit/api/translit_util.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"

namespace translit {
namespace api {

std::string JoinPath(std::initializer_list<absl::string_view> pieces) {
  std::string path;
  for (absl::string_view piece : pieces) {
    if (piece.empty()) continue;
    // Slashes are trimmed on both sides of the joint before one is put back. A path of just "/" is
    // trimmed to nothing and regains its slash, so "/" and "b" give "/b".
    if (!path.empty()) {
      while (absl::EndsWith(path, "/")) path.pop_back();
      while (absl::ConsumePrefix(&piece, "/")) {
      }
      path += '/';
    }
    path.append(piece.data(), piece.size());
  }
  return path;
}

int UnromanizedLetters(absl::string_view romanized) {
  int letters = 0;
  for (size_t pos = 0; pos < romanized.size();) {
    char32 c = 0;
    // The loop advances by the length DecodeStrict returns, so that must be at least 1 even for
    // ill-formed bytes, or the loop would not end.
    pos += UniLib::DecodeStrict(romanized.data() + pos, static_cast<int>(romanized.size() - pos),
                                &c);
    if (!UnicodeProps::IsLetter(c)) continue;
    const UnicodeScript script = UnicodeProps::GetScriptNum(c);
    // Common and Inherited characters belong to no single script, so they are no sign of a failed
    // romanization.
    if (script != UScript_Latin && script != UScript_Common && script != UScript_Inherited) {
      ++letters;
    }
  }
  return letters;
}

std::string UnromanizedLettersError(absl::string_view language, absl::string_view romanized) {
  const int left = UnromanizedLetters(romanized);
  if (left == 0) return "";
  return absl::StrCat("The romanizer of ", language, " left ", left,
                      left == 1 ? " letter" : " letters", " of the text unromanized.");
}

}  // namespace api
}  // namespace translit
