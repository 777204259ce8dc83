// What a package's word tables (word_classes.h, word_cases.h) have in
// common: the lines of their text, and the words of their index, searched
// in place: the words one after another in strictly increasing byte order,
// and the end of each in them as a little-endian u32 (word i starts where
// word i - 1 ends, word 0 at 0). An index holds its words' data in the same
// order, so that a word's place is the place of its data.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_WORD_TABLE_PARTS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_WORD_TABLE_PARTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// An index starts with its header: its 8-byte magic, the number of its
// words and the bytes of its words (u32 each).
inline constexpr size_t kWordIndexMagicSize = 8;
inline constexpr size_t kWordIndexHeaderSize = kWordIndexMagicSize + 8;

// What an index's header says: the number of its words and the bytes of
// its words.
struct WordIndexHeader {
  size_t count = 0;
  size_t words_size = 0;
};

// The header of the index of `length` bytes at `data`, which starts with
// `magic` (kWordIndexMagicSize bytes), holds at most `max_bytes` and
// `bytes_per_word` bytes beside each word (its end and its data), and whose
// length is the one its header gives; or InvalidArgument with the first
// fault ("it has 9 bytes, more than the 8 an index may have", "it does not
// start with its header", "it has 40 bytes, not the 41 its header gives"),
// for the index to prefix. Reads only the header's bytes.
absl::StatusOr<WordIndexHeader> ReadWordIndexHeader(const char* data, size_t length,
                                                    const char* magic, size_t max_bytes,
                                                    size_t bytes_per_word);

// The lines of a table's text, one after another, without their ends
// ("\n" or "\r\n").
class TableLines {
 public:
  explicit TableLines(absl::string_view text) : text_(text) {}
  // The next line; false after the last.
  bool Next(absl::string_view* line) {
    if (at_ >= text_.size()) return false;
    const void* const newline = std::memchr(text_.data() + at_, '\n', text_.size() - at_);
    const size_t end =
        newline == nullptr ? text_.size() : static_cast<const char*>(newline) - text_.data();
    *line = text_.substr(at_, end - at_);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    at_ = end + 1;
    return true;
  }
  // The text after the lines read.
  absl::string_view rest() const { return text_.substr(std::min(at_, text_.size())); }

 private:
  absl::string_view text_;
  size_t at_ = 0;
};

class SortedWords {
 public:
  SortedWords() = default;
  // Over `count` ends (unaligned) and the words they end. Only Check reads
  // beyond the layout before it has said the words are well formed.
  SortedWords(const uint8_t* ends, size_t count, const char* words)
      : ends_(ends), size_(count), words_(words) {}

  // Whether the words are as above, within `words_size` bytes that the last
  // one ends: OK, or InvalidArgument with the first fault ("word 2 ends
  // outside the words", "word 3 is out of the order of the words", "its
  // words do not end where its header says"), for the index to prefix.
  // Reads only the ends and those bytes.
  absl::Status Check(size_t words_size) const;

  size_t size() const { return size_; }
  absl::string_view WordAt(size_t i) const;
  // The place of `word`, or size() for a word not held.
  size_t Find(absl::string_view word) const;

 private:
  const uint8_t* ends_ = nullptr;
  size_t size_ = 0;
  const char* words_ = nullptr;
};

// A word as a table's lines and an index's words are compared, each with
// the one before: with its first 8 bytes (fewer followed by zeros) as a
// big-endian number, whose order is the words' when the numbers differ.
// Most words differ from the one before in their numbers: one comparison of
// them costs less than a call of memcmp.
struct OrderedWord {
  OrderedWord() = default;
  // `word` ends at or before `limit`, which may be read up to.
  OrderedWord(absl::string_view word, const char* limit)
      : word(word), first(FirstOf(word, limit)) {}

  // The number of `word`, which ends at or before `limit`.
  static uint64_t FirstOf(absl::string_view word, const char* limit) {
    uint64_t bytes = 0;
    if (limit - word.data() >= 8) {
      std::memcpy(&bytes, word.data(), 8);
    } else {
      std::memcpy(&bytes, word.data(), word.size());
    }
    return NumberOf(bytes, word.size());
  }

  // The number of a word of `size` bytes whose first 8 are `bytes` as read
  // from memory (those after a shorter word's end are left out).
  static uint64_t NumberOf(uint64_t bytes, size_t size) {
    bytes = __builtin_bswap64(bytes);  // little-endian, as everywhere here
    return size >= 8 ? bytes : bytes & ~(~uint64_t{0} >> (8 * size));
  }

  absl::string_view word;
  uint64_t first = 0;
};

// Below, equal to or above 0 as `a` comes before `b`, is `b`, or comes
// after it, for words whose first 8 bytes are the same; both end at or
// before `limit`.
int CompareAfterFirst(absl::string_view a, absl::string_view b, const char* limit);

// Below, equal to or above 0 as `a` comes before `b`, is `b`, or comes
// after it; both end at or before `limit`.
inline int Compare(const OrderedWord& a, const OrderedWord& b, const char* limit) {
  if (a.first != b.first) return a.first < b.first ? -1 : 1;
  return CompareAfterFirst(a.word, b.word, limit);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_WORD_TABLE_PARTS_H_
