// How a language's own text writes its words: a table a package may carry
// per language ("word_cases_en.tsv"), made from the text its models learnt
// from. For each word, the times that text writes it in small letters, with
// a capital first letter and in capitals inside a sentence of mixed case
// (never as a sentence's first word), and how the language's dictionary
// writes it. The rules of names and words in capitals read it: a word the
// language writes in capitals ("IT", "WHO", "GNU") is an acronym even where
// its small letters spell an everyday word, and a capitalised word of a
// title is a name where the language writes it with its capital inside a
// sentence ("Linux"), a word where it writes it small ("Version").
//
// The table is text: the header line kWordCasesHeader, then one line a
// word, "word\tsmall\tcapitalised\tcapitals\tforms", the word in small
// letters, three counts and the dictionary's forms: any of "s" (small
// letters), "c" (a capital first letter) and "u" (capitals), or "-" for
// none. Lines may end in "\r\n". A package without the table keeps the
// rules that do without it.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CASES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CASES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"

namespace translating {
namespace native_app {
namespace mergeddict {

inline constexpr char kWordCasesFilePrefix[] = "word_cases_";
inline constexpr char kWordCasesFileSuffix[] = ".tsv";
inline constexpr char kWordCasesHeader[] = "word-cases 1";
// The largest table a package may carry (about twenty times the demo's):
// a larger one is refused before it is read.
inline constexpr size_t kMaxWordCasesBytes = size_t{32} << 20;

// What the table says of one word.
struct WordCase {
  // Inside sentences of the language's text.
  uint32_t small = 0;
  uint32_t capitalised = 0;
  uint32_t capitals = 0;
  // The dictionary's forms.
  bool listed_small = false;
  bool listed_capitalised = false;
  bool listed_capitals = false;
};

class WordCases {
 public:
  // Reads a table (its lines in any order); InvalidArgument names the
  // first bad line, or says the table is too large or lists a word twice.
  static absl::StatusOr<WordCases> Parse(absl::string_view text);

  // The word's entry (`lower`: the word in small letters), or null.
  const WordCase* Find(absl::string_view lower) const;

  // Whether the language writes the word (in small letters) in capitals
  // inside a sentence: its dictionary does and lists no small form, or its
  // text does more often than otherwise. Null for a word the table does not
  // hold.
  absl::optional<bool> WrittenInCapitals(absl::string_view lower) const;

  // Whether the word (in small letters) is written small alone: its
  // dictionary lists it in small letters and never in capitals, and its text
  // writes it inside sentences but never in capitals ("last", "library";
  // not "ram", which the dictionary also lists as "RAM", nor "gnome", which
  // the text once writes "GNOME", nor a form the dictionary does not list,
  // "cups"). Such a word in capitals is an everyday word, a usage text's
  // placeholder, more likely than a name. Null for a word the table does
  // not hold.
  absl::optional<bool> WrittenSmallAlone(absl::string_view lower) const;

  // Whether the language writes the word (in small letters) with a capital
  // inside a sentence (first letter or all): its text more than twice as
  // often as in small letters; without the word in its text, its
  // dictionary with a capital ("Python", a name and a snake: a word that
  // rare is more likely the name). Null for a word the table does not
  // hold.
  absl::optional<bool> WrittenCapitalised(absl::string_view lower) const;

  size_t size() const { return entries_.size(); }
  // The times the text writes any word small inside a sentence: the sum of
  // the `small` counts.
  uint64_t small_total() const { return small_total_; }

 private:
  // The words, one after another, and their entries in the order of the
  // words: a few bytes a word more than the table's text.
  struct Entry {
    uint32_t at;
    uint32_t length;
    WordCase word;
  };
  absl::string_view WordOf(const Entry& entry) const {
    return absl::string_view(words_).substr(entry.at, entry.length);
  }

  std::string words_;
  std::vector<Entry> entries_;
  uint64_t small_total_ = 0;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CASES_H_
