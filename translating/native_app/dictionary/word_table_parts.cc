#include "translating/native_app/dictionary/word_table_parts.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "translating/native_app/dictionary/mergeddictformat.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Below, equal to or above 0 as `a` comes before `b` in byte order, is `b`,
// or comes after it; both end at or before `limit`. Compares 8 bytes at a
// time where both have them before `limit`.
int CompareBytes(absl::string_view a, absl::string_view b, const char* limit) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common;) {
    if (limit - (a.data() + i) >= 8 && limit - (b.data() + i) >= 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x == y) {
        i += 8;
        continue;
      }
      // The first byte that differs: the lowest of the little-endian
      // numbers, as everywhere here.
      i += static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
      if (i >= common) break;
    } else if (a[i] == b[i]) {
      ++i;
      continue;
    }
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

int CompareAfterFirst(absl::string_view a, absl::string_view b, const char* limit) {
  // One of 8 bytes or fewer is the other's start (and zeros).
  if (a.size() <= 8 || b.size() <= 8) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  return CompareBytes(a.substr(8), b.substr(8), limit);
}

namespace {

// The number of the word of `size` bytes at `word`, of which fewer than 8
// bytes are left before `limit` (OrderedWord::FirstOf).
__attribute__((noinline)) uint64_t FirstOfLast(const char* word, size_t size, const char* limit) {
  return OrderedWord::FirstOf(absl::string_view(word, size), limit);
}

// Whether the word of `size` bytes at `word` comes after the one of
// `previous_size` bytes at `previous`, whose first 8 bytes are the same.
__attribute__((noinline)) bool AfterSameFirst(const char* previous, size_t previous_size,
                                              const char* word, size_t size,
                                              const char* limit) {
  if (previous_size <= 8 || size <= 8) return previous_size < size;
  return CompareBytes(absl::string_view(previous + 8, previous_size - 8),
                      absl::string_view(word + 8, size - 8), limit) < 0;
}

}  // namespace

absl::StatusOr<WordIndexHeader> ReadWordIndexHeader(const char* data, size_t length,
                                                    const char* magic, size_t max_bytes,
                                                    size_t bytes_per_word) {
  if (length > max_bytes) {
    return absl::InvalidArgumentError(
        absl::StrCat("it has ", length, " bytes, more than the ", max_bytes, " an index may have"));
  }
  if (length < kWordIndexHeaderSize || std::memcmp(data, magic, kWordIndexMagicSize) != 0) {
    return absl::InvalidArgumentError("it does not start with its header");
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  WordIndexHeader header;
  header.count = Read32(bytes + kWordIndexMagicSize);
  header.words_size = Read32(bytes + kWordIndexMagicSize + 4);
  const uint64_t expected =
      kWordIndexHeaderSize + uint64_t{bytes_per_word} * header.count + header.words_size;
  if (length != expected) {
    return absl::InvalidArgumentError(
        absl::StrCat("it has ", length, " bytes, not the ", expected, " its header gives"));
  }
  return header;
}

absl::Status SortedWords::Check(size_t words_size) const {
  // A pass over the ends, each word compared with the one before by its
  // number (OrderedWord): the usual case in a few registers, the rest out
  // of line.
  const char* const words = words_;
  const char* const words_end = words + words_size;
  const uint8_t* const ends_end = ends_ + 4 * size_;
  // The word before (none before the first: an empty one, which comes
  // before any word) and its number.
  size_t previous_start = 0;
  uint64_t previous_first = 0;
  size_t start = 0;
  for (const uint8_t* at = ends_; at != ends_end; at += 4) {
    const size_t end = Read32(at);
    // After the word's start and within the words, in one comparison: an
    // end at or before the start wraps around.
    if (end - start - 1 >= words_size - start) {
      return absl::InvalidArgumentError(
          absl::StrCat("word ", (at - ends_) / 4 + 1, " ends outside the words"));
    }
    const size_t size = end - start;
    uint64_t first;
    if (__builtin_expect(words_size - start >= 8, 1)) {
      std::memcpy(&first, words + start, 8);
      first = OrderedWord::NumberOf(first, size);
    } else {
      first = FirstOfLast(words + start, size, words_end);
    }
    if (__builtin_expect(first <= previous_first, 0) &&
        (first < previous_first || !AfterSameFirst(words + previous_start, start - previous_start,
                                                   words + start, size, words_end))) {
      return absl::InvalidArgumentError(
          absl::StrCat("word ", (at - ends_) / 4 + 1, " is out of the order of the words"));
    }
    previous_first = first;
    previous_start = start;
    start = end;
  }
  if (start != words_size) {
    return absl::InvalidArgumentError("its words do not end where its header says");
  }
  return absl::OkStatus();
}

absl::string_view SortedWords::WordAt(size_t i) const {
  const uint32_t start = i == 0 ? 0 : Read32(ends_ + 4 * (i - 1));
  return absl::string_view(words_ + start, Read32(ends_ + 4 * i) - start);
}

size_t SortedWords::Find(absl::string_view word) const {
  size_t low = 0;
  size_t high = size_;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (WordAt(middle) < word) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low == size_ || WordAt(low) != word ? size_ : low;
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
