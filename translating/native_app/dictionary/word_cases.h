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
// letters, three counts (decimal digits) and the dictionary's forms: any of "s" (small
// letters), "c" (a capital first letter) and "u" (capitals), or "-" for
// none. Lines may end in "\r\n"; empty lines are skipped. A table lists
// some word: one without any is refused, as a table whose writer lost its
// text. A package without the table keeps the rules that do without it.
//
// The package may also carry the table's prebuilt index (the same name
// with ".idx"), which is read in place instead of the text: checking it is
// a pass over its words, without the text's lines to read. All numbers are
// little-endian:
//
//   8 bytes   kWordCaseIndexMagic
//   u32       n, the number of words (at least one)
//   u32       w, the bytes of all words
//   u32 [n]   the end of each word in the words (word i starts where word
//             i - 1 ends, word 0 at 0): ends strictly increasing, the last
//             one w
//   u32 [3n]  the counts of each word: small, capitalised, capitals
//   u8 [n]    the forms of each word: small 1, capitalised 2, capitals 4
//   w bytes   the words, in strictly increasing byte order
//
// and nothing after them: 17 bytes a word besides its letters, at most 8
// more than its line of text. Reading the text makes the same index in
// memory, of that size and nothing else a word (the lines' order costs 4
// bytes more a word while it is put right); both are searched alike.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CASES_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CASES_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "translating/native_app/dictionary/word_table_parts.h"

namespace translating {
namespace native_app {
namespace mergeddict {

inline constexpr char kWordCasesFilePrefix[] = "word_cases_";
inline constexpr char kWordCasesFileSuffix[] = ".tsv";
inline constexpr char kWordCaseIndexFileSuffix[] = ".idx";
inline constexpr char kWordCasesHeader[] = "word-cases 1";
inline constexpr char kWordCaseIndexMagic[] = "wcasidx1";  // its 8 bytes, no NUL
// The largest table a package may carry (about twenty times the demo's),
// and the largest index: a larger one is refused before it is read. The
// index of a table of that size takes at most 1.8 times its bytes (a line
// takes at least 9 bytes and its end besides its word, an index 17).
inline constexpr size_t kMaxWordCasesBytes = size_t{32} << 20;
inline constexpr size_t kMaxWordCaseIndexBytes = 2 * kMaxWordCasesBytes;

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
  // first bad line, or says the table is too large or lists no word. Keeps
  // the table's index, not its text.
  static absl::StatusOr<WordCases> Parse(absl::string_view text);

  // Reads an index in place: the handle is kept while the cases live.
  // InvalidArgument says what is wrong with it.
  static absl::StatusOr<WordCases> ReadIndex(
      std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> index);

  // The word's entry (`lower`: the word in small letters), or null.
  absl::optional<WordCase> Find(absl::string_view lower) const;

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

  size_t size() const { return words_.size(); }
  // The times the text writes any word small inside a sentence: the sum of
  // the `small` counts.
  uint64_t small_total() const { return small_total_; }

  // The index the cases are read from (as a package carries it).
  absl::string_view index() const {
    return absl::string_view(index_->data(), index_->length());
  }

 private:
  WordCases() = default;
  // The cases over an index whose layout is right (ReadIndex checks it).
  static WordCases View(std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> index);

  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> index_;
  SortedWords words_;
  const uint8_t* counts_ = nullptr;  // 3n little-endian u32, unaligned
  const uint8_t* forms_ = nullptr;
  uint64_t small_total_ = 0;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_WORD_CASES_H_
