// The word classes of a package's target words: which words are nouns, of
// which gender and number, which are adjectives (participles among them)
// and which are finite verb forms. The agreement after the phrase-based
// search (spanish_agreement.h) reads them instead of guessing from endings.
//
// The table is a text file of the package ("word_classes_" + the target
// language's package code + ".tsv"): the line "word-classes 1", then one
// line a word and class, a tab between them:
//
//   casa<TAB>n f sg        a noun: gender "m", "f" or "mf" (either), number
//   casas<TAB>n f pl       "sg" or "pl"; a feminine singular stressed on its
//   agua<TAB>n f sg el     opening "a" adds "el" (it takes "el", "un")
//   blanco<TAB>adj         an adjective or participle
//   juego<TAB>v            a finite verb form
//
// A word may have several lines ("juego" a noun and a verb form; "lunes"
// singular and plural), one after the other: the lines are in the byte
// order of their words, so that the table is read in one pass and searched
// in place. Words are lower-case UTF-8, without spaces. The file comes with
// a downloaded package: any other content is refused with the line it was
// found on.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CLASSES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CLASSES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

inline constexpr char kWordClassesFilePrefix[] = "word_classes_";
inline constexpr char kWordClassesFileSuffix[] = ".tsv";
inline constexpr char kWordClassesHeader[] = "word-classes 1";

// What the table says of one word.
struct WordClass {
  bool noun = false;
  // Of a noun: the genders and numbers it was found in (both of one pair
  // for "mf" or a noun found in both numbers).
  bool masculine = false;
  bool feminine = false;
  bool singular = false;
  bool plural = false;
  // A feminine singular noun that takes "el" and "un" ("agua").
  bool takes_el = false;
  bool adjective = false;
  bool verb = false;
};

class WordClasses {
 public:
  // Reads a table; InvalidArgument names the first bad line.
  static absl::StatusOr<WordClasses> Parse(absl::string_view text);

  // The word's classes, or null for a word the table does not hold.
  const WordClass* Find(absl::string_view word) const;

  // The number of words.
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t offset;  // of the word in text_
    uint32_t length;
    WordClass word;
  };
  absl::string_view WordOf(const Entry& entry) const {
    return absl::string_view(text_).substr(entry.offset, entry.length);
  }

  std::string text_;
  std::vector<Entry> entries_;  // in the order of their words
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CLASSES_H_
