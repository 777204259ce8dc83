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
// order of their words, so that the table is read in one pass. Lines end
// with "\n" or "\r\n". Words are lower-case UTF-8, without spaces. The file
// comes with a downloaded package: any other content is refused with the
// line it was found on.
//
// The package may also carry the table's prebuilt index (the same name
// with ".idx"), which is read in place instead of the text: checking it is
// a pass over its words, without the text's lines to read. All numbers are
// little-endian:
//
//   8 bytes   kWordClassIndexMagic
//   u32       n, the number of words
//   u32       w, the bytes of all words
//   u32 [n]   the end of each word in the words (word i starts where word
//             i - 1 ends, word 0 at 0): ends strictly increasing, the last
//             one w
//   u8 [n]    the classes of each word (WordClassBits)
//   w bytes   the words, in strictly increasing byte order
//
// and nothing after them. Reading the text makes the same index in memory:
// both are searched alike.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CLASSES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CLASSES_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/word_table_parts.h"
#include "tolvane/device/mt/embedded/file_handle.h"

namespace translating {
namespace native_app {
namespace mergeddict {

inline constexpr char kWordClassesFilePrefix[] = "word_classes_";
inline constexpr char kWordClassesFileSuffix[] = ".tsv";
inline constexpr char kWordClassIndexFileSuffix[] = ".idx";
inline constexpr char kWordClassesHeader[] = "word-classes 1";
inline constexpr char kWordClassIndexMagic[] = "wcindex1";  // its 8 bytes, no NUL
// The largest table, and the largest index, a package may carry: 25 times
// the demo's table. A larger one is refused before it is read.
inline constexpr size_t kMaxWordClassesBytes = size_t{16} << 20;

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

// The classes of a word as the index stores them: one bit a member of
// WordClass, in the order of its members (noun 1, masculine 2, ... verb
// 128).
uint8_t WordClassBits(const WordClass& word);

class WordClasses {
 public:
  // Reads a table; InvalidArgument names the first bad line (or the size).
  // Keeps the table's index, not its text.
  static absl::StatusOr<WordClasses> Parse(absl::string_view text);

  // Reads an index in place: the handle is kept while the classes live.
  // InvalidArgument says what is wrong with it.
  static absl::StatusOr<WordClasses> ReadIndex(
      std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> index);

  // The word's classes, or null for a word the table does not hold.
  const WordClass* Find(absl::string_view word) const;

  // The number of words.
  size_t size() const { return words_.size(); }

  // The index the classes are read from (as a package carries it).
  absl::string_view index() const {
    return absl::string_view(index_->data(), index_->length());
  }

 private:
  WordClasses() = default;
  // The classes over an index whose layout is right (ReadIndex checks it).
  static WordClasses View(std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> index);

  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> index_;
  SortedWords words_;
  const uint8_t* bits_ = nullptr;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CLASSES_H_
