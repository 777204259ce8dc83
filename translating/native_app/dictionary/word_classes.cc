#include "translating/native_app/dictionary/word_classes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/strip.h"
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
  bool takes_el = false;
  if (absl::ConsumeSuffix(&text, " el")) takes_el = true;
  bool masculine = false;
  bool feminine = false;
  if (absl::ConsumePrefix(&text, "n mf ")) {
    masculine = feminine = true;
  } else if (absl::ConsumePrefix(&text, "n m ")) {
    masculine = true;
  } else if (absl::ConsumePrefix(&text, "n f ")) {
    feminine = true;
  } else {
    return false;
  }
  if (text != "sg" && text != "pl") return false;
  const bool plural = text == "pl";
  // Only a feminine singular takes "el" for its stressed "a".
  if (takes_el && (masculine || plural)) return false;
  word->noun = true;
  word->masculine = word->masculine || masculine;
  word->feminine = word->feminine || feminine;
  word->singular = word->singular || !plural;
  word->plural = word->plural || plural;
  word->takes_el = word->takes_el || takes_el;
  return true;
}

// The word that starts `line` and ends at its tab, where it is one as the
// agreement sees it: lower-case, no spaces or control characters,
// well-formed UTF-8. Empty for none (no tab, a byte no word has).
absl::string_view WordBeforeTab(absl::string_view line) {
  bool ascii = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto u = static_cast<unsigned char>(line[i]);
    if (u == '\t') {
      const absl::string_view word = line.substr(0, i);
      return ascii || UniLib::IsStructurallyValid(word) ? word : absl::string_view();
    }
    if (u >= 0x80) {
      ascii = false;
    } else if (u <= 0x20 || u == 0x7f || (u >= 'A' && u <= 'Z')) {
      return absl::string_view();
    }
  }
  return absl::string_view();
}

}  // namespace

absl::StatusOr<WordClasses> WordClasses::Parse(absl::string_view text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    return absl::InvalidArgumentError("word classes: the table is too large");
  }
  const absl::string_view header = kWordClassesHeader;
  if (!absl::StartsWith(text, header) ||
      (text.size() > header.size() && text[header.size()] != '\n')) {
    return absl::InvalidArgumentError(
        absl::StrCat("word classes: the first line is not \"", header, "\""));
  }
  WordClasses classes;
  classes.text_ = std::string(text);
  const absl::string_view all = classes.text_;
  size_t at = std::min(all.size(), header.size() + 1);
  for (size_t line = 2; at < all.size(); ++line) {
    const void* const newline = std::memchr(all.data() + at, '\n', all.size() - at);
    const size_t end =
        newline == nullptr ? all.size() : static_cast<const char*>(newline) - all.data();
    const absl::string_view content = all.substr(at, end - at);
    const absl::string_view word = WordBeforeTab(content);
    const absl::string_view rest = content.substr(std::min(content.size(), word.size() + 1));
    const auto bad = [line](absl::string_view what) {
      return absl::InvalidArgumentError(absl::StrCat("word classes: line ", line, " ", what));
    };
    // The class texts hold no tab (ApplyClass).
    if (word.empty()) return bad("is no word and class");
    const bool same = !classes.entries_.empty() && classes.WordOf(classes.entries_.back()) == word;
    if (!same && !classes.entries_.empty() && classes.WordOf(classes.entries_.back()) > word) {
      return bad("is out of the order of the words");
    }
    if (!same) {
      classes.entries_.push_back(
          {static_cast<uint32_t>(at), static_cast<uint32_t>(word.size()), WordClass()});
    }
    if (!ApplyClass(rest, &classes.entries_.back().word)) return bad("is no word and class");
    at = end + 1;
  }
  return classes;
}

const WordClass* WordClasses::Find(absl::string_view word) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), word,
      [this](const Entry& entry, absl::string_view w) { return WordOf(entry) < w; });
  return found == entries_.end() || WordOf(*found) != word ? nullptr : &found->word;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
