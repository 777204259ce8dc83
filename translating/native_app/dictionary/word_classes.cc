#include "translating/native_app/dictionary/word_classes.h"

#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "util/utf8/unilib.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Applies the class text of one line ("n f sg el", "adj", "v") to `word`;
// false for a text of no known form.
bool ApplyClass(absl::string_view text, WordClass* word) {
  if (text == "adj") {
    word->adjective = true;
    return true;
  }
  if (text == "v") {
    word->verb = true;
    return true;
  }
  const std::vector<absl::string_view> fields = absl::StrSplit(text, ' ');
  if (fields.size() < 3 || fields.size() > 4 || fields[0] != "n") return false;
  WordClass noun;
  if (fields[1] == "m" || fields[1] == "mf") noun.masculine = true;
  if (fields[1] == "f" || fields[1] == "mf") noun.feminine = true;
  if (fields[2] == "sg") noun.singular = true;
  if (fields[2] == "pl") noun.plural = true;
  if (!(noun.masculine || noun.feminine) || !(noun.singular || noun.plural)) return false;
  if (fields.size() == 4) {
    // Only a feminine singular takes "el" for its stressed "a".
    if (fields[3] != "el" || fields[1] != "f" || fields[2] != "sg") return false;
    word->takes_el = true;
  }
  word->noun = true;
  word->masculine = word->masculine || noun.masculine;
  word->feminine = word->feminine || noun.feminine;
  word->singular = word->singular || noun.singular;
  word->plural = word->plural || noun.plural;
  return true;
}

// A word as the agreement sees it: lower-case, no spaces or control
// characters, well-formed UTF-8.
bool IsTableWord(absl::string_view word) {
  if (word.empty() || !UniLib::IsStructurallyValid(word)) return false;
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && (u <= 0x20 || u == 0x7f || absl::ascii_isupper(c))) return false;
  }
  return true;
}

}  // namespace

absl::StatusOr<WordClasses> WordClasses::Parse(absl::string_view text) {
  std::vector<absl::string_view> lines = absl::StrSplit(text, '\n');
  // The last line ends with its line break.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty() || lines[0] != kWordClassesHeader) {
    return absl::InvalidArgumentError(
        absl::StrCat("word classes: the first line is not \"", kWordClassesHeader, "\""));
  }
  WordClasses classes;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<absl::string_view> fields = absl::StrSplit(lines[i], '\t');
    if (fields.size() != 2 || !IsTableWord(fields[0]) ||
        !ApplyClass(fields[1], &classes.words_[fields[0]])) {
      return absl::InvalidArgumentError(
          absl::StrCat("word classes: line ", i + 1, " is no word and class"));
    }
  }
  return classes;
}

const WordClass* WordClasses::Find(absl::string_view word) const {
  const auto found = words_.find(word);
  return found == words_.end() ? nullptr : &found->second;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
